#pragma once
// The info rows across the top of the main window: position, altitude,
// satellites, speed or course in a large font, the recording badge, the
// distance and height difference to the destination and, while the
// destination guide is on, the solid arrow pointing to the destination.

#include <memory>

#include "views/QtView.h"
#include "views/ViewGeometry.h"

class QFont;

namespace qf {

class InfoView : public QtView {
 public:
  explicit InfoView(QWidget* owner);
  ~InfoView() override;

  WString GetName() const override;
  // Never erases: the paint covers every pixel.
  void Invalidate(bool erase) override;
  void Activate() override;
  void Deactivate() override;
  void Paint(const ViewRect& update, QWidget* owner) override;

  // What the rows show now: the current fix, the guide, the frame's words.
  InfoInputs CollectInputs() const;
  // The rows of the given inputs, measured with the row font.
  InfoLayout Layout(const InfoInputs& inputs);

  int originX = 0;
  int originY = 0;
  int rowCursor = 0;
  int rowHeight = 18;

 private:
  const QFont& SmallFont(int scale);

  std::unique_ptr<QFont> smallFont_;
  int fontScreenWidth_ = -1;
  int fontScale_ = 0;
};

}  // namespace qf
