#pragma once
// The screen used while searching a cache: the destination's name in large
// letters, a compass ring with the destination arrow, distance and height
// difference, and a toggle button between automatic and manual choice of
// the destination (the list panel).

#include <functional>
#include <memory>

#include "views/FoundDestination.h"
#include "views/QtArrowPen.h"
#include "views/QtView.h"
#include "views/ViewGeometry.h"

class QFont;
class QImage;
class QPainter;

namespace qf {

class GeoCachingView : public QtView {
 public:
  explicit GeoCachingView(QWidget* owner);
  ~GeoCachingView() override;

  WString GetName() const override;
  void SetRect(const ViewRect& r) override;
  // Only the parts that change with a fix: the name when the destination
  // text changed, the compass and the distance.
  void Invalidate(bool erase) override;
  void Activate() override;
  void Deactivate() override;
  void Paint(const ViewRect& update, QWidget* owner) override;
  bool OnTap(int x, int y) override;

  // Manual destination choice on or off; a user closing it hands the
  // Manager an empty destination for its current list.
  void ToggleListPanel(bool open, bool fromUser);
  bool ListPanelOpen() const { return listPanelOpen_; }
  // Edges included.
  bool HitButton(int x, int y) const { return buttonRect_.Contains(x, y); }

  // The layout for the current size (what Paint uses). Without a
  // destination name a window larger than the handheld's has the ring in
  // the middle in landscape too.
  GeoCachingLayout CurrentLayout() const;
  ScreenRect ButtonRect() const;
  const WString& ShownName() const { return shownName_; }
  // The name's font size chosen by the last paint (0 before).
  int NameFontPixels() const { return namePixels_; }
  // Where a found destination's mark goes, and whether the last paint drew it.
  GeoCachingFoundMark FoundMarkRect() const;
  bool FoundMarkShown() const { return foundShown_; }

  // The menu-bar button 40321 shows image 17 (open) or 18 (closed).
  std::function<void(bool open)> onListPanelChanged;
  // A tap on the name: the description of the roadbook list's selected
  // point (true when one was opened).
  std::function<bool()> onNameTap;

 private:
  void InvalidateRect(const ScreenRect& r);
  // Whether the destination (named, guide on) is a found cache.
  bool DestinationFound();
  void PaintFoundMark(QPainter& p, const GeoCachingLayout& g);

  ScreenRect buttonRect_;
  DestinationArrow arrow_;
  bool resetFonts_ = true;
  WString shownName_;
  bool listPanelOpen_ = false;
  int namePixels_ = 0;
  ScreenRect paintedCompass_;  // where the last paint drew the ring
  FoundDestination found_;
  bool foundShown_ = false;
  std::unique_ptr<QFont> distanceFont_;
  std::unique_ptr<QFont> nameFont_;
  std::unique_ptr<QImage> button_;
  std::unique_ptr<QImage> foundSymbol_;
};

}  // namespace qf
