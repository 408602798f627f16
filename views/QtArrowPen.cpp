/*
 * Paints the arrows whose corner points ViewGeometry computes. Both DrawArrow methods fetch a
 * shape, paint it between save and restore so that the caller's pen and brush survive, and then
 * keep the shape's bounds. Bounds therefore describes the latest drawing and is an empty rectangle
 * before the first one. Pen settings take effect at the next draw.
 */
#include "views/QtArrowPen.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QPolygon>

namespace qf {

namespace {

QColor ColourOf(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

QPoint Q(ScreenPoint p) { return QPoint(p.x, p.y); }

// The mitred join keeps the arrow's corners pointed where a bevel or round join would blunt them.
QPen SolidPen(std::uint32_t rgb, int width) {
  QPen pen(ColourOf(rgb));
  pen.setWidth(width);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

}  // namespace

ArrowPen::ArrowPen(int scale) : penWidth_(scale), secondPenWidth_(3 * scale) {}

ArrowPen::~ArrowPen() = default;

void ArrowPen::SetPenWidth(int width) { penWidth_ = width; }
void ArrowPen::SetPenColour(std::uint32_t rgb) { penColour_ = rgb; }
void ArrowPen::SetSecondPenColour(std::uint32_t rgb) { secondPenColour_ = rgb; }

// The first and last points are both the tip, so the open polyline closes the outline without a
// fill.
void ArrowPen::DrawArrow(QPainter& dc, ScreenPoint point, int length, int angle, int /*shift*/, bool /*slow*/) {
  const DirectionArrowShape shape = DirectionArrowGeometry(point, length, angle, penWidth_);
  QPolygon line;
  for (const ScreenPoint& p : shape.points) line << Q(p);
  dc.save();
  dc.setPen(SolidPen(penColour_, penWidth_));
  dc.setBrush(Qt::NoBrush);
  dc.drawPolyline(line);
  dc.restore();
  bounds_ = shape.bounds;
}

void DestinationArrow::DrawArrow(QPainter& dc, ScreenPoint point, int length, int angle, int shift, bool slow) {
  const DestinationArrowShape a = DestinationArrowGeometry(point, length, angle, shift, slow, penWidth_);
  dc.save();
  dc.setPen(SolidPen(penColour_, penWidth_));
  // Three shades give the arrow its lit, shaded and underside faces.
  const QPoint upper[] = {Q(a.backLeft), Q(a.tip), Q(a.middle)};
  // This face shares the edge from middle to tip with the upper one; the tail fills the
  // quadrilateral behind them, with its notch cut into the back.
  const QPoint lower[] = {Q(a.backRight), Q(a.middle), Q(a.tip)};
  const QPoint tail[] = {Q(a.middle), Q(a.backLeft), Q(a.notch), Q(a.backRight)};
  dc.setBrush(QColor(0, 160, 0));
  dc.drawPolygon(upper, 3);
  dc.setBrush(QColor(0, 128, 0));
  dc.drawPolygon(lower, 3);
  dc.setBrush(QColor(0, 96, 0));
  dc.drawPolygon(tail, 4);
  // Painted last, or the faces would cover the disc.
  if (a.slow) {
    dc.setPen(SolidPen(Rgb(0, 0, 0), 2));
    dc.setBrush(Qt::black);
    dc.drawEllipse(Q(a.discCentre), a.discRadius, a.discRadius);
  }
  dc.restore();
  bounds_ = a.bounds;
}

}  // namespace qf
