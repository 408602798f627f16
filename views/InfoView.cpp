/*
 * Paints the info rows in three steps: CollectInputs gathers the fix, the guide state and the
 * settings into one plain structure, Layout turns that into positioned texts, and Paint draws the
 * result into an off-screen image that is copied to the window at once. The row font is cached and
 * shared by Layout and Paint, so measured and drawn widths agree.
 */
#include "views/InfoView.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include "gps/GpsFix.h"
#include "gps/GpsPort.h"
#include "pois/CacheList.h"
#include "pois/Manager.h"
#include "views/AppFrame.h"
#include "views/PositionUpdate.h"
#include "views/QtArrowPen.h"
#include "views/QtViewPaint.h"

namespace qf {

InfoView::InfoView(QWidget* owner) : QtView(owner) {}

InfoView::~InfoView() = default;

WString InfoView::GetName() const { return u"Small Info View"; }

void InfoView::Invalidate(bool /*erase*/) { QtView::Invalidate(false); }

void InfoView::Activate() {}

void InfoView::Deactivate() {}

// The reference stays valid until a call with a changed width or scale replaces the font. The
// first call makes one because the pointer is still empty.
const QFont& InfoView::SmallFont(int scale) {
  // Kept for the run; a rotation (another width) or another scale makes a new one.
  if (!smallFont_ || fontScreenWidth_ != width || fontScale_ != scale) {
    smallFont_ = std::make_unique<QFont>(ViewFont(InfoSmallFontHeight(scale), false));
    fontScreenWidth_ = width;
    fontScale_ = scale;
  }
  return *smallFont_;
}

// Reads the global state in one go, so the layout and the drawing of one paint work from the same
// values.
InfoInputs InfoView::CollectInputs() const {
  AppFrame& frame = AppFrame::Instance();
  InfoInputs in;
  in.width = width;
  in.height = height;
  in.scale = frame.scale;
  in.x0 = originX;
  in.y0 = originY;
  in.cfg1 = frame.words.cfg1();
  in.cfg4 = frame.words.cfg4();
  in.cfg5 = frame.words.cfg5();
  in.cfg6 = frame.words.cfg6();
  in.format = CurrentFormatSettings();
  in.geoCachingShown = frame.IsViewShown(frame.geoCachingView);
  const GpsPort* port = CurrentGpsPort();
  in.portExists = port != nullptr;
  // Without a port the course is 0; portExists tells that apart from a real course of 0.
  in.smoothedCourse = port ? port->SmoothedCourse() : 0;
  in.recording = ActiveCacheList() != nullptr;
  in.fix = CurrentFix();
  const GuideState& guide = CurrentGuide();
  in.destinationChosen = guide.known && Manager::Instance().HasDestination();
  in.destinationDistance = guide.distance;
  in.heightDifference = guide.heightDifference;
  in.arrowAngle = guide.arrowAngle;
  return in;
}

// The layout code gets text widths through the callback and so needs no Qt fonts itself. The
// metrics must come from the font Paint uses for the rows.
InfoLayout InfoView::Layout(const InfoInputs& inputs) {
  const QFontMetrics metrics(SmallFont(inputs.scale));
  return ComputeInfoLayout(inputs, [&](WStringView text) { return metrics.horizontalAdvance(ToQString(text)); });
}

void InfoView::Paint(const ViewRect& /*update*/, QWidget* /*owner*/) {
  if (!dc || width <= 0 || height <= 0) return;
  const InfoInputs inputs = CollectInputs();
  const InfoLayout layout = Layout(inputs);

  // Off screen first, so that the repaint after every fix does not flicker.
  QImage buffer(width, height, QImage::Format_RGB32);
  buffer.fill(Qt::white);
  {
    // The inner block ends this painter before the buffer is copied to the window below.
    QPainter p(&buffer);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(SmallFont(inputs.scale));
    rowCursor = originY;
    rowHeight = layout.rowHeight;
    for (const InfoItem& item : layout.items) {
      const QRect r = ToQRect(item.rect);
      const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
      const QString text = ToQString(item.text);
      if (item.style == InfoItemStyle::kPlain) {
        p.setPen(Qt::black);
      } else {
        // An opaque text background: only the text's own cell is filled.
        const QColor back = item.style == InfoItemStyle::kRecording ? QColor(255, 0, 0) : QColor(0, 128, 0);
        // boundingRect measures with the font set on the painter, so the row font has to be set
        // before this loop.
        p.fillRect(p.boundingRect(r, flags, text), back);
        p.setPen(Qt::white);
      }
      p.drawText(r, flags, text);
    }
    rowCursor = originY + layout.rowsHeight;

    if (layout.largeShown) {
      QRect large = ToQRect(layout.largeRect);
      p.setPen(Qt::black);
      if (!layout.largeUnit.empty()) {
        // The unit small at the bottom right, the number left of it.
        p.setFont(ViewFont(9 * inputs.scale, false));
        const QString unit = ToQString(layout.largeUnit);
        p.drawText(large, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip, unit);
        // Must come before the next setFont, as the unit's width is taken from the font now set.
        // With the right edge at 300, a unit 20 wide and scale 2, the number ends at 278.
        large.setRight(large.right() - p.fontMetrics().horizontalAdvance(unit) - inputs.scale);
      }
      p.setFont(ViewFont(layout.largeFontHeight, true));
      p.drawText(large, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                 ToQString(layout.largeText));
    }
    if (layout.arrowShown) {
      p.setRenderHint(QPainter::Antialiasing, true);
      DestinationArrow arrow(inputs.scale);
      arrow.DrawArrow(p, layout.arrowCentre, layout.arrowSize, layout.arrowAngle, layout.arrowSize / 2,
                      layout.arrowSlow);
    }
  }
  dc->drawImage(0, 0, buffer);
}

}  // namespace qf
