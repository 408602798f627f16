/*
 * Draws the satellites of the current fix as a sky plot with text and signal bars, and limits
 * repaints to what changed. Current takes a snapshot of the fix; Invalidate compares a new
 * snapshot with the ones kept for the text, the plot and the bars, and schedules only the
 * differing rectangles. Paint takes its own snapshot, draws it and stores it for the parts it
 * covered. Both work from ComputeSkyPlotLayout with the same inputs, so the rectangles they
 * compare and draw agree.
 */
#include "views/SatelliteView.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "geo/Geo.h"
#include "gps/GpsPort.h"
#include "platform/StringTable.h"
#include "views/AppFrame.h"
#include "views/QtViewPaint.h"

namespace qf {

namespace {

const QColor kViewAreaGrey(224, 224, 224);
const QColor kDiscPen(7, 0, 0);
const QColor kUsedFill(0, 223, 0);
const QColor kUnusedBar(150, 150, 150);
const QColor kMeter(0, 0, 170);

// Signals at or above this fill a bar (dB-Hz).
constexpr int kFullSignal = 50;
// The bars' panel beside the plot stays this high (times scale) on tall views.
constexpr int kMaxBarPanelHeight = 110;

int Scale() { return AppFrame::Instance().scale; }

// Paint and TextLineHeight both measure this font, which keeps the text rectangle the same in
// painting and in invalidating.
QFont TextFont(int scale) { return ViewFont(12 * scale, false); }

WString FixTypeText(int fixType) {
  if (fixType == 2 || fixType == 3) return fixType == 2 ? WString(u"2D") : WString(u"3D");
  const WString text = LoadString(40131);
  return text.empty() ? WString(u"No Fix") : text;
}

// The disc of a satellite; its outline tells the system: a circle for
// GPS (and the systems it carries), a square for GLONASS, a diamond for
// Galileo, a hexagon for BeiDou, a triangle for the others.
void DrawSatelliteShape(QPainter& p, SatSystem system, int x, int y, int r) {
  if (system == kSatGps || system == 0) {
    p.drawEllipse(QPoint(x, y), r, r);
    return;
  }
  if (system == kSatGlonass) {
    const double a = r * 0.9;
    p.drawRect(QRectF(x - a, y - a, 2 * a, 2 * a));
    return;
  }
  QPolygon shape;
  if (system == kSatGalileo) {
    shape << QPoint(x, y - r - r / 5) << QPoint(x + r + r / 5, y) << QPoint(x, y + r + r / 5)
          << QPoint(x - r - r / 5, y);
  } else if (system == kSatBeidou) {
    // 87/100 is close to half the square root of 3, which makes the hexagon nearly regular: r = 10
    // gives h = 8.
    const int h = r * 87 / 100;
    shape << QPoint(x - r, y) << QPoint(x - r / 2, y - h) << QPoint(x + r / 2, y - h) << QPoint(x + r, y)
          << QPoint(x + r / 2, y + h) << QPoint(x - r / 2, y + h);
  } else {
    shape << QPoint(x, y - r - r / 3) << QPoint(x + r + r / 6, y + r * 3 / 4) << QPoint(x - r - r / 6, y + r * 3 / 4);
  }
  p.drawPolygon(shape);
}

QString Number(int n) { return QString::number(n); }

}  // namespace

void SkyPlotLayout::Position(const SatInfo& sat, int* x, int* y) const {
  // The radius shrinks evenly from r0 at elevation 0 to nothing at 15708, the centre labelled 90°.
  // With r0 = 150, an elevation of 5236 gives 150 - 50 = 100, which is the middle ring of the same
  // layout.
  const int r = r0 - r0 * sat.elevation / 15708;
  // Whole degrees, shifted by half a turn; the signs in the next two lines undo the shift. Azimuth
  // 0 gives 31416 / 175 = 179, whose cosine is near -1, so the disc lands above the centre.
  // Azimuth 15708 gives 269 and lands to the right.
  const int k = (sat.azimuth + 31416) / 175;
  *x = cx - r * SinDeg(k) / 10000;
  *y = cy + r * CosDeg(k) / 10000;
}

SkyPlotLayout ComputeSkyPlotLayout(int w, int h, int scale, int textLineHeight) {
  SkyPlotLayout g;
  g.d = std::min(w, h);
  // The plot hugs the right edge, so a wide view has its free room in a column at the left. A tall
  // view has it above and below, as the plot is centred vertically.
  g.cx = w - g.d / 2;
  g.cy = h / 2;
  // For d = 360 the radii are 150, 100 and 50, and a disc's radius is 18.
  g.r0 = g.d * 15 / 36;
  g.r1 = g.d * 10 / 36;
  g.r2 = g.d * 5 / 36;
  g.rs = g.d / 20;
  g.text = {2, 2, 100, 2 + 4 * textLineHeight};
  // The labels reach 20 x scale beyond the outer ring; the pen a little more.
  const int reach = std::max(g.r0 + 20 * scale, g.r0 + g.rs + 2 * scale);
  // Clipped to the view, so that a paint of the whole view covers the rectangle and Paint can
  // record the plot as drawn.
  g.plot = {std::max(0, g.cx - reach - 30), std::max(0, g.cy - reach), std::min(w, g.cx + reach + 30),
            std::min(h, g.cy + reach)};
  const int leftRoom = g.cx - g.r0 - g.rs - 4 * scale;  // right edge of the free column
  const int below = g.cy + g.r0 + 20 * scale;           // top of the free strip
  // The column at the left is tried first, then the strip below; if neither fits, bars keeps its
  // zero width. At 240 x 320 and scale 1, leftRoom is 120 - 100 - 12 - 4 = 4, too narrow, but the
  // strip starts at 280 and its 40 pixels are enough.
  if (leftRoom - 2 >= 60 * scale && h - g.text.bottom - 6 * scale >= 40 * scale)
    g.bars = {2, std::max(g.text.bottom + 6 * scale, h - 2 - kMaxBarPanelHeight * scale), leftRoom, h - 2};
  else if (h - below >= 26 * scale)
    g.bars = {2, below, w - 2, h - 2};
  return g;
}

WString SatelliteView::GetName() const { return u"Visible Satellite View"; }

int SatelliteView::TextLineHeight() const { return QFontMetrics(TextFont(Scale())).height(); }

SkyPlotLayout SatelliteView::CurrentLayout() const {
  return ComputeSkyPlotLayout(width, height, Scale(), TextLineHeight());
}

SatelliteView::Picture SatelliteView::Current() {
  Picture p;
  const GpsFix& fix = CurrentFix();
  GpsPort* port = CurrentGpsPort();
  p.dopPresent = port != nullptr && port->Receiver().gsaSeen.load();
  p.pdop = fix.satellites.pdop;
  p.hdop = fix.satellites.hdop;
  p.vdop = fix.satellites.vdop;
  // Other modes fold to 0, so a change among them doesn't count as a change of the text.
  p.fixType = fix.position.fixMode == 2 || fix.position.fixMode == 3 ? fix.position.fixMode : 0;
  const int count = std::min<int>(fix.satellites.count, kMaxSatellites);
  for (int i = 0; i < count; ++i) {
    p.sats.push_back(fix.satellites.sats[i]);
    p.used.push_back(fix.usage.IsUsed(fix.satellites.sats[i]));
  }
  return p;
}

bool SatelliteView::Picture::SameText(const Picture& o) const {
  return dopPresent == o.dopPresent && pdop == o.pdop && hdop == o.hdop && vdop == o.vdop && fixType == o.fixType;
}

// The signal strength is left out because only the bars show it. Satellites are compared position
// by position, so the same ones in another order count as a change.
bool SatelliteView::Picture::SamePlot(const Picture& o) const {
  if (sats.size() != o.sats.size() || used != o.used) return false;
  for (std::size_t i = 0; i < sats.size(); ++i) {
    const SatInfo& a = sats[i];
    const SatInfo& b = o.sats[i];
    if (a.prn != b.prn || a.system != b.system || a.azimuth != b.azimuth || a.elevation != b.elevation) return false;
  }
  return true;
}

bool SatelliteView::Picture::SameBars(const Picture& o) const {
  if (sats.size() != o.sats.size() || used != o.used) return false;
  for (std::size_t i = 0; i < sats.size(); ++i)
    if (sats[i].prn != o.sats[i].prn || sats[i].snr != o.sats[i].snr) return false;
  return true;
}

void SatelliteView::Invalidate(bool erase) {
  if (window == nullptr) return;
  // Before the first paint there are no stored pictures to compare with.
  if (erase || !painted_) {
    QtView::Invalidate(erase);
    return;
  }
  const Picture now = Current();
  const SkyPlotLayout g = CurrentLayout();
  // update only schedules a paint. Paint reads the fix again when it runs and stores that picture,
  // which may be newer than the one compared here.
  if (!now.SameText(shownText_)) window->update(ToQRect(g.text));
  const bool bars = !now.SameBars(shownBars_);
  // Without a panel the bars sit beside the discs.
  if (!now.SamePlot(shownPlot_) || (bars && g.bars.Width() <= 0)) window->update(ToQRect(g.plot));
  if (bars && g.bars.Width() > 0) window->update(ToQRect(g.bars));
}

void SatelliteView::Paint(const ViewRect& update, QWidget* /*owner*/) {
  if (!dc || width <= 0 || height <= 0) return;
  QPainter& p = *dc;
  const int scale = Scale();
  const QFont font = TextFont(scale);
  const int lineHeight = QFontMetrics(font).height();
  const SkyPlotLayout g = ComputeSkyPlotLayout(width, height, scale, lineHeight);
  const Picture picture = Current();
  p.save();
  p.setClipRect(QRect(0, 0, width, height), Qt::IntersectClip);
  p.fillRect(QRect(update.left, update.top, update.Width(), update.Height()).intersected(QRect(0, 0, width, height)),
             kViewAreaGrey);
  p.setRenderHint(QPainter::Antialiasing, true);

  // The rings and the centre dot.
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  // The largest ring goes first: each circle is filled white and would cover a smaller one drawn
  // before it.
  for (int r : {g.r0, g.r1, g.r2}) p.drawEllipse(QPoint(g.cx, g.cy), r, r);
  p.setBrush(Qt::black);
  p.drawEllipse(QPoint(g.cx, g.cy), 1, 1);

  p.setFont(font);
  p.setPen(Qt::black);
  if (picture.dopPresent) {
    char line[32];
    int y = 2;
    for (const auto& [name, value] :
         {std::pair{"HDOP", picture.hdop}, std::pair{"VDOP", picture.vdop}, std::pair{"PDOP", picture.pdop}}) {
      // The values are in tenths, so 12 prints as 1.2.
      std::snprintf(line, sizeof line, "%s: %d.%d", name, value / 10, value % 10);
      p.drawText(QRect(2, y, 98, lineHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
      y += lineHeight;
    }
    p.drawText(QRect(2, y, 98, lineHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               ToQString(FixTypeText(picture.fixType)));
  }

  // The labels: north above the plot, the elevations below each ring.
  const int labelHeight = 20 * scale - 2;
  auto label = [&](int top, const QString& text, int flags) {
    p.drawText(QRect(g.cx - 30, top, 60, labelHeight), Qt::AlignHCenter | flags | Qt::TextSingleLine, text);
  };
  p.drawText(QRect(g.cx - 30, g.cy - g.r0 - 20, 60, 16), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("N"));
  label(g.cy + 3, QStringLiteral("90°"), Qt::AlignTop);
  label(g.cy + g.r2 + 2, QStringLiteral("60°"), Qt::AlignTop);
  label(g.cy + g.r1 + 2, QStringLiteral("30°"), Qt::AlignTop);
  label(g.cy + g.r0 + 2, QStringLiteral("0°"), Qt::AlignTop);

  // The satellites.
  const QFont numberFont = ViewFont(std::max(8, g.rs * 11 / 10), false);
  const bool meters = g.bars.Width() <= 0;
  for (std::size_t i = 0; i < picture.sats.size(); ++i) {
    const SatInfo& sat = picture.sats[i];
    int x = 0, y = 0;
    g.Position(sat, &x, &y);
    p.setPen(QPen(kDiscPen, 2 * scale));
    p.setBrush(picture.used[i] ? kUsedFill : QColor(Qt::white));
    DrawSatelliteShape(p, sat.system, x, y, g.rs);
    p.setFont(numberFont);
    p.drawText(QRect(x - 2 * g.rs, y - g.rs, 4 * g.rs, 2 * g.rs), Qt::AlignCenter | Qt::TextSingleLine,
               Number(sat.prn));
    if (meters) {
      // A small bar at the disc's right side, as high as the disc at full signal.
      const int full = 2 * g.rs;
      // Signals above kFullSignal are capped. With a disc radius of 18 the full height is 36, and
      // a signal of 25 gives 18.
      const int level = full * std::min<int>(sat.snr, kFullSignal) / kFullSignal;
      p.setPen(Qt::NoPen);
      p.setBrush(kMeter);
      p.drawRect(x + g.rs + 2 * scale, y + g.rs - level, 3 * scale, level);
    }
  }

  // The signal bars' panel: one bar per satellite, its number below it.
  if (!meters && !picture.sats.empty()) {
    const QFont small = ViewFont(9 * scale, false);
    const int numberHeight = QFontMetrics(small).height();
    const int n = static_cast<int>(picture.sats.size());
    // The satellites share the panel's width, up to 22 pixels each at scale 1. In a panel 236
    // wide, 12 satellites get 19 each, while 8 would get 29 and are held to 22. The lower bound of
    // 1 keeps the slot from vanishing when there are many.
    const int slot = std::max(1, std::min(g.bars.Width() / n, 22 * scale));
    const int barWidth = std::max(1, slot - 2 * scale);
    const int top = g.bars.top;
    const int bottom = g.bars.bottom - numberHeight;
    p.setFont(small);
    for (int i = 0; i < n; ++i) {
      const SatInfo& sat = picture.sats[static_cast<std::size_t>(i)];
      const int left = g.bars.left + i * slot;
      const int level = (bottom - top) * std::min<int>(sat.snr, kFullSignal) / kFullSignal;
      p.setPen(QPen(kDiscPen, 1));
      p.setBrush(picture.used[static_cast<std::size_t>(i)] ? kUsedFill : kUnusedBar);
      // With a pen set, a rectangle of no height would still leave a line, so a satellite without
      // signal shows only its number.
      if (level > 0) p.drawRect(left, bottom - level, barWidth, level);
      p.setPen(Qt::black);
      p.drawText(QRect(left - scale, bottom, slot + 2 * scale, numberHeight), Qt::AlignHCenter | Qt::AlignTop,
                 Number(sat.prn));
    }
  }
  p.restore();
  const QRect painted(update.left, update.top, update.Width(), update.Height());
  // A part is recorded only when the update covered all of it. Recording a partly painted one
  // would make Invalidate take its stale remainder for current.
  if (painted.contains(ToQRect(g.text))) shownText_ = picture;
  if (painted.contains(ToQRect(g.plot))) {
    shownPlot_ = picture;
    // Without a panel the bars are drawn beside the discs, so covering the plot covers them too.
    if (meters) shownBars_ = picture;
  }
  if (!meters && painted.contains(ToQRect(g.bars))) shownBars_ = picture;
  painted_ = true;
}

}  // namespace qf
