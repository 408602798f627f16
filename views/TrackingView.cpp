/*
 * Draws the plot with QPainter and turns taps and keys into zoom steps or a chosen point. A paint
 * refreshes the scene, centres the plot and then draws from back to front: track, destination
 * line, symbols, destination ring, position arrow, scale bar and buttons. It also records the
 * points it drew, with their pixels, and the position and course it used. OnTap searches the
 * former and Invalidate compares against the latter, so both depend on the last paint.
 */
#include "views/TrackingView.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "geo/Geo.h"
#include "gps/GpsFix.h"
#include "gps/GpsPort.h"
#include "pois/Manager.h"
#include "pois/QtSymbolImage.h"
#include "views/PositionUpdate.h"
#include "views/QtViewPaint.h"

namespace qf {

namespace {

const QColor kPlotBackground(224, 224, 224);
const QColor kTrackColour(0, 0, 160);
const QColor kDestinationColour(200, 0, 0);
const QColor kPositionColour(0, 110, 0);
constexpr int kVkUp = 38;
constexpr int kVkDown = 40;

bool HasDestination(const Manager& manager) {
  // A position of 0/0 counts as no destination, even when a tour is set.
  const TourPoint& d = manager.destinationPoint;
  return manager.destinationTour != nullptr && d.flags != Manager::NoPoint().flags && (d.lon != 0 || d.lat != 0);
}

}  // namespace

TrackingView::TrackingView(QWidget* owner) : QtView(owner) {}
TrackingView::~TrackingView() = default;

WString TrackingView::GetName() const { return u"Tracking View"; }

ScreenRect TrackingView::ZoomInButton() const {
  const int side = 24 * scale, gap = 4 * scale;
  return ScreenRect{width - gap - side, gap, width - gap, gap + side};
}

ScreenRect TrackingView::ZoomOutButton() const {
  // Derived from the other button so that the two stay aligned: at scale 1 and width 240 the upper
  // one spans 212,4 to 236,28 and this one starts at y 32.
  const ScreenRect in = ZoomInButton();
  const int gap = 4 * scale;
  return ScreenRect{in.left, in.bottom + gap, in.right, in.bottom + gap + in.Height()};
}

// The plot follows the receiver; without a position it shows the
// destination, else the first point of the lists.
void TrackingView::Centre() {
  const GuideFix fix = GuideFixOf(CurrentFix(), CurrentGpsPort());
  // The receiver's own position is kept here, not the fallback centre chosen below, because
  // Invalidate compares it with a new fix.
  paintedPosition_ = fix.position;
  paintedCourse_ = fix.smoothedCourse;
  GeoPoint centre = fix.position;
  // A position of 0/0 stands for no position yet. If there is neither a destination nor a list
  // point, the last sample of the track is used; failing that, the centre stays at 0/0.
  if (centre.lon == 0 && centre.lat == 0) {
    const Manager& manager = Manager::Instance();
    if (HasDestination(manager))
      centre = GeoPoint{manager.destinationPoint.lon, manager.destinationPoint.lat};
    else if (!scene_.Points().empty())
      centre = scene_.Points().front().position;
    else if (!scene_.Track().empty())
      centre = scene_.Track().back().position;
  }
  plot_.SetCentre(centre);
  plot_.SetViewport(width, height);
}

// Loads each symbol once per name, whatever the loader returned. The images are held by pointer in
// the map, so a returned reference stays valid while further symbols are added.
const QImage& TrackingView::SymbolOf(const std::string& name) {
  auto& image = symbols_[name];
  if (!image) image = std::make_unique<QImage>(SymbolImageNamed(name));
  return *image;
}

void TrackingView::Paint(const ViewRect& /*update*/, QWidget* /*owner*/) {
  if (!dc || width <= 0 || height <= 0) return;
  QPainter& p = *dc;
  // The refresh comes before Centre(), which may fall back on the scene's points or track.
  scene_.Refresh(trackTour ? trackTour() : nullptr);
  Centre();
  p.save();
  p.setClipRect(QRect(0, 0, width, height), Qt::IntersectClip);
  p.fillRect(QRect(0, 0, width, height), kPlotBackground);
  p.setRenderHint(QPainter::Antialiasing, true);

  // The track, one polyline per segment.
  const std::vector<TrackSample>& track = scene_.Track();
  if (track.size() > 1) {
    p.setPen(QPen(kTrackColour, 2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygon line;
    // Draws what has been collected and starts afresh. A segment of a single point has no line and
    // is dropped.
    auto flush = [&] {
      if (line.size() > 1) p.drawPolyline(line);
      line.clear();
    };
    for (const TrackSample& s : track) {
      // The flush has to precede the new point, or the line would bridge the gap between the
      // segments.
      if (s.segmentStart) flush();
      const PlotPoint at = plot_.Project(s.position);
      line << QPoint(at.x, at.y);
    }
    flush();
  }

  // The line to the destination, from the position: before the receiver
  // has one, the plot's middle is some point of the lists, not "here".
  const Manager& manager = Manager::Instance();
  const bool haveDestination = HasDestination(manager);
  const GuideFix fix = GuideFixOf(CurrentFix(), CurrentGpsPort());
  const bool located = fix.position.lon != 0 || fix.position.lat != 0;
  // Once there is a position, Centre() has put the plot's centre on it, so this is the pixel of
  // the receiver.
  const PlotPoint here = plot_.Project(plot_.Centre());
  PlotPoint destination;
  if (haveDestination) {
    destination = plot_.Project(GeoPoint{manager.destinationPoint.lon, manager.destinationPoint.lat});
    if (located) {
      p.setPen(QPen(kDestinationColour, scale, Qt::DashLine));
      p.drawLine(here.x, here.y, destination.x, destination.y);
    }
  }

  // The points with their symbols; those off the plot are skipped.
  drawn_.clear();
  drawnAt_.clear();
  // Points slightly outside the plot are still drawn, so that a symbol reaching over the edge is
  // cut off rather than vanishing as a whole.
  const int margin = 16 * scale;
  p.setRenderHint(QPainter::SmoothPixmapTransform, scale > 1);
  for (const ScenePoint& point : scene_.Points()) {
    const PlotPoint at = plot_.Project(point.position);
    if (!plot_.Inside(at, margin)) continue;
    const QImage& symbol = SymbolOf(point.drawnSymbol);
    const QSize size = symbol.size() * scale;
    p.drawImage(QRect(QPoint(at.x - size.width() / 2, at.y - size.height() / 2), size), symbol);
    // The two vectors are filled together: OnTap finds an index in drawnAt_ and uses it in drawn_.
    drawn_.push_back(point);
    drawnAt_.push_back(at);
  }
  if (haveDestination && plot_.Inside(destination, margin)) {
    p.setPen(QPen(kDestinationColour, 2 * scale));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPoint(destination.x, destination.y), 12 * scale, 12 * scale);
  }

  // The position: an arrow along the heading.
  if (located) {
    const int heading = CourseToDegrees(fix.smoothedCourse);
    p.save();
    p.translate(here.x, here.y);
    // The arrow is laid out pointing up, which is north, around the position. QPainter rotates
    // clockwise on screen, so a heading of 90 points it right, to the east.
    p.rotate(heading);
    QPainterPath arrow;
    const double s = scale;
    arrow.moveTo(0, -11 * s);
    arrow.lineTo(7 * s, 8 * s);
    arrow.lineTo(0, 4 * s);
    arrow.lineTo(-7 * s, 8 * s);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, scale));
    p.setBrush(kPositionColour);
    p.drawPath(arrow);
    p.restore();
  }
  p.setRenderHint(QPainter::Antialiasing, false);

  // The scale bar, bottom left.
  const ScaleBar bar = ChooseScaleBar(plot_.MetresPerPixel(), width / 3, UnitsOf(CurrentFormatSettings()));
  if (bar.pixels > 0) {
    const int x = 6 * scale, y = height - 6 * scale;
    p.setPen(QPen(Qt::black, 2 * scale));
    p.drawLine(x, y, x + bar.pixels, y);
    p.drawLine(x, y, x, y - 5 * scale);
    p.drawLine(x + bar.pixels, y, x + bar.pixels, y - 5 * scale);
    p.setFont(ViewFont(11 * scale, false));
    p.drawText(QRect(x, y - 20 * scale, width, 14 * scale), Qt::AlignLeft | Qt::AlignBottom, ToQString(bar.label));
  }

  // The zoom buttons.
  p.setFont(ViewFont(18 * scale, true));
  for (const auto& [button, sign] :
       {std::pair{ZoomInButton(), QStringLiteral("+")}, std::pair{ZoomOutButton(), QString(QChar(0x2212))}}) {
    p.setPen(QPen(Qt::black, scale));
    p.setBrush(QColor(255, 255, 255, 200));
    // The outline of a QRect falls one pixel beyond its right and bottom edges, hence the
    // shrinking by one.
    p.drawRect(ToQRect(button).adjusted(0, 0, -1, -1));
    p.drawText(ToQRect(button), Qt::AlignCenter, sign);
  }
  p.restore();
}

void TrackingView::Invalidate(bool erase) {
  if (!erase) {
    // The comparison is exact, so the smallest change of position or smoothed course leads to a
    // repaint.
    const GuideFix fix = GuideFixOf(CurrentFix(), CurrentGpsPort());
    if (fix.position == paintedPosition_ && fix.smoothedCourse == paintedCourse_) return;
  }
  QtView::Invalidate(erase);
}

bool TrackingView::OnTap(int x, int y) {
  bool zoomed = false;
  // The buttons are tested first and so win over points lying beneath them. A tap on a button
  // counts as handled even at the last zoom step, where nothing is repainted.
  if (ZoomInButton().Contains(x, y))
    zoomed = plot_.ZoomIn();
  else if (ZoomOutButton().Contains(x, y))
    zoomed = plot_.ZoomOut();
  else {
    const int index = NearestWithin(drawnAt_, x, y, 14 * scale);
    if (index < 0) return false;
    // The callback gets a reference into drawn_, which the next paint clears; what is needed for
    // longer must be copied.
    if (onPointTap) onPointTap(drawn_[static_cast<std::size_t>(index)]);
    return true;
  }
  // The erase flag is needed here: the fix has not moved, so a plain update would be dropped.
  if (zoomed) Invalidate(true);
  return true;
}

bool TrackingView::OnKey(int key) {
  bool zoomed = false;
  switch (key) {
    case kVkAdd:
    case kVkUp: zoomed = plot_.ZoomIn(); break;
    case kVkSubtract:
    case kVkDown: zoomed = plot_.ZoomOut(); break;
    default: return false;
  }
  if (zoomed) Invalidate(true);
  return true;
}

}  // namespace qf
