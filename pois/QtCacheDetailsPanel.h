#pragma once
// The geocache details of the POI sheet's description page, for a point
// whose list keeps them: the header line above the description ("GC1234 ·
// Traditional · Regular · D 2 / T 3.5 · by Owner", the attributes, the
// user's last visit), the hint on its own — encoded (ROT13) until the user
// decodes it, a choice remembered per cache — and the latest logs after
// the description. The description is shown without the hint appended to
// it and stored with it again, so that the tour file keeps its text.

#include <QString>
#include <memory>
#include <optional>

#include "io/CacheDetails.h"
#include "platform/Text.h"
#include "pois/PointRef.h"
#include "tours/TourFormat.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace qf {

class QtCacheDetailsPanel {
 public:
  // Null when the point's list keeps no details for it.
  static std::unique_ptr<QtCacheDetailsPanel> For(const PointRef& ref, const TourPoint& point, QWidget* parent);
  ~QtCacheDetailsPanel();

  const CacheDetails& Details() const { return details_; }
  QLabel* Header() const { return header_; }
  // The hint row (null without a hint): its text and the decode control.
  QWidget* HintRow() const { return hintRow_; }
  QLabel* HintText() const { return hintText_; }
  QPushButton* DecodeButton() const { return decode_; }
  bool HintDecoded() const { return decoded_; }
  // The logs after the description (null without logs).
  QPlainTextEdit* Logs() const { return logs_; }

  // The stored description as the page shows it (without the hint tail),
  // and an edited one as it is stored again (the tail appended).
  WString Shown(WStringView stored);
  WString Stored(WStringView edited) const;

 private:
  QtCacheDetailsPanel(CacheDetails details, QWidget* parent, WStringView lastVisit);
  void ShowHint();

  CacheDetails details_;
  WString tail_;
  QLabel* header_ = nullptr;
  QWidget* hintRow_ = nullptr;
  QLabel* hintText_ = nullptr;
  QPushButton* decode_ = nullptr;
  QPlainTextEdit* logs_ = nullptr;
  bool decoded_ = false;
};

}  // namespace qf
