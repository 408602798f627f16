/*
 * Draws the rows of received sentences and runs the two controls over them, a horizontal scroll
 * bar and a stop button. Invalidate is the live path: it takes the port's log into the row table
 * and asks for repaints of the changed strips, while Paint only draws what the table already
 * holds. Freezing cuts this path at its start, so the rows stand still. The controls exist between
 * Activate and Deactivate, and the layout also works without them; the frozen state outlives them.
 */
#include "views/NmeaView.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "gps/GpsPort.h"
#include "platform/StringTable.h"
#include "views/AppFrame.h"
#include "views/QtViewPaint.h"

namespace qf {

namespace {

const QColor kRowGrey(224, 224, 224);
const QColor kBadRow(255, 200, 200);

int Scale() { return AppFrame::Instance().scale; }

// The caption names what a press will do, not the present state; the English words step in when
// the string table gives none.
QString ButtonText(bool frozen) {
  const unsigned id = frozen ? 40064 : 40065;
  const WString text = LoadString(id);
  return text.empty() ? QString(frozen ? "Continue" : "Stop") : ToQString(text);
}

}  // namespace

NmeaView::NmeaView(QWidget* owner) : QtView(owner) {}

NmeaView::~NmeaView() { Deactivate(); }

WString NmeaView::GetName() const { return u"NMEA Message View"; }

int NmeaView::RowHeight() const { return 16 * Scale(); }

int NmeaView::RowAreaHeight() const {
  return scrollBar_ != nullptr ? std::max(0, height - scrollBar_->height()) : height;
}

ViewRect NmeaView::RowRect(int row) const {
  // At position 50 in a view 240 wide, left is -50 * 240 / 100 = -120, half a view to the left.
  // Only the horizontal place depends on the scroll position.
  const int left = -scroll_ * width / 100;
  const int top = row * RowHeight();
  return ViewRect{left, top, left + width, top + RowHeight()};
}

void NmeaView::SetRect(const ViewRect& r) {
  QtView::SetRect(r);
  PlaceControls();
}

void NmeaView::PlaceControls() {
  const int scale = Scale();
  if (scrollBar_ != nullptr) {
    // The bar is placed first, since RowAreaHeight, which places the button, reads the bar's
    // height.
    const int h = scrollBar_->sizeHint().height();
    scrollBar_->setGeometry(0, height - h, width, h);
  }
  if (button_ != nullptr)
    button_->setGeometry(width - 80 * scale - 5, RowAreaHeight() - 20 * scale - 5, 80 * scale, 20 * scale);
}

void NmeaView::Activate() {
  if (window == nullptr) return;
  if (scrollBar_ == nullptr) {
    scrollBar_ = new QScrollBar(Qt::Horizontal, window);
    scrollBar_->setObjectName(QStringLiteral("NmeaScroll"));
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setRange(0, kScrollMaximum);
    scrollBar_->setPageStep(100);
    scrollBar_->setSingleStep(1);
    scrollBar_->setValue(0);
    QObject::connect(scrollBar_, &QScrollBar::valueChanged, window, [this](int value) {
      SetScrollPosition(value);
      if (onScrolled) onScrolled();
    });
    scrollBar_->show();
  }
  if (button_ == nullptr) {
    button_ = new QPushButton(ButtonText(frozen_), window);
    button_->setObjectName(QStringLiteral("NmeaButton"));
    button_->setProperty("controlId", kButtonId);
    // The keys stay with the view's window.
    button_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button_, &QPushButton::clicked, window, [this] { SetFrozen(!frozen_); });
    button_->show();
  }
  scroll_ = 0;
  PlaceControls();
  // The base class is called directly because this view's own Invalidate does nothing while
  // frozen, and the rows must appear even then.
  QtView::Invalidate(true);
}

void NmeaView::Deactivate() {
  const bool had = button_ != nullptr || scrollBar_ != nullptr;
  // Qt deletes children along with their window and a QPointer then reads null, so neither control
  // can be deleted twice.
  delete button_.data();
  delete scrollBar_.data();
  scroll_ = 0;
  if (had && window != nullptr) window->update();
}

void NmeaView::SetScrollPosition(int position) {
  const int clamped = std::clamp(position, 0, kScrollMaximum);
  // Moving the bar re-enters this method through valueChanged; the inner call stores the position,
  // and the outer one then finds nothing left to do.
  if (scrollBar_ != nullptr && scrollBar_->value() != clamped) scrollBar_->setValue(clamped);
  if (clamped == scroll_) return;
  scroll_ = clamped;
  if (window != nullptr) window->update(0, 0, width, RowAreaHeight());
}

void NmeaView::SetFrozen(bool frozen) {
  if (frozen == frozen_) return;
  frozen_ = frozen;
  if (button_ != nullptr) button_->setText(ButtonText(frozen_));
  // frozen_ must already be cleared here, or Invalidate would return at once and the rows would
  // not catch up.
  if (!frozen_) Invalidate(false);
  if (window != nullptr && !frozen_) window->setFocus();
}

bool NmeaView::OnKey(int key) {
  if (key == 9 || key == -9) {
    SetFrozen(key > 0);
    return true;
  }
  return false;
}

void NmeaView::TakeSentences() {
  GpsPort* port = CurrentGpsPort();
  if (port == nullptr) return;
  port->SetNmeaLogOn(true);
  // The log is taken even without a window, so the table stays current while there is nothing to
  // repaint.
  const std::vector<int> changed = rows_.Take(port->TakeNmeaLog());
  if (window == nullptr) return;
  for (int row : changed) {
    // The whole width: a row's text reaches beyond its rectangle.
    const ViewRect r = RowRect(row);
    window->update(0, r.top, width, r.Height());
  }
}

void NmeaView::Invalidate(bool erase) {
  if (frozen_) return;
  TakeSentences();
  if (erase) QtView::Invalidate(true);
}

void NmeaView::Paint(const ViewRect& update, QWidget* /*owner*/) {
  if (!dc || width <= 0 || height <= 0) return;
  GpsPort* port = CurrentGpsPort();
  if (port == nullptr) return;
  port->SetNmeaLogOn(true);
  QPainter& p = *dc;
  p.save();
  const int areaHeight = RowAreaHeight();
  p.setClipRect(QRect(0, 0, width, areaHeight), Qt::IntersectClip);
  if (scroll_ != paintedScroll_) p.fillRect(QRect(0, 0, width, areaHeight), kRowGrey);
  paintedScroll_ = scroll_;
  p.setFont(ViewFont(11 * Scale(), false));
  const int h = RowHeight();
  // With rows 16 high and an update from 40 to 64, drawing starts at row 40 / 16 = 2 and ends with
  // row 3, whose top of 48 is still above 64.
  const int first = std::max(0, update.top / h);
  for (int i = first; i < rows_.Count() && i * h < std::min(update.bottom, areaHeight); ++i) {
    const NmeaRow& row = rows_.Row(i);
    const ViewRect r = RowRect(i);
    // The whole strip: a long sentence runs on to the right of its row.
    const QColor fill = row.checksumOk ? kRowGrey : kBadRow;
    p.fillRect(QRect(0, r.top, width, h), kRowGrey);
    p.fillRect(QRect(r.left, r.top, r.Width(), h), fill);
    p.setPen(Qt::black);
    p.drawText(QRect(r.left + 2, r.top, 4 * width, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               ToQString(row.text));
  }
  p.restore();
}

}  // namespace qf
