/*
 * Plots the altitude of a track against the distance along it and marks where the current position
 * falls on it. Paint does the work in a fixed order: it refreshes the scene, derives the
 * statistics, then sets the plot area and the altitude range. XOfDistance and YOfAltitude read
 * those members, so they give usable pixels only after these steps. Invalidate compares the
 * current position with the one last painted to spare needless redraws.
 */
#include "views/ProfileView.h"

#include <QPainter>
#include <QPolygon>
#include <cmath>

#include "geo/Formats.h"
#include "gps/GpsFix.h"
#include "gps/GpsPort.h"
#include "platform/StringTable.h"
#include "views/PositionUpdate.h"
#include "views/QtViewPaint.h"

namespace qf {

namespace {

const QColor kBackground(224, 224, 224);
const QColor kPlotFill(255, 255, 255);
const QColor kProfileColour(0, 0, 160);
const QColor kPositionColour(0, 110, 0);

constexpr unsigned kNoTrackText = 41503;
constexpr unsigned kFiguresText = 41504;

WString HeightText(std::int64_t cm) { return FormatHeight(static_cast<std::int32_t>(std::llround(cm / 100.0))); }

}  // namespace

ProfileView::ProfileView(QWidget* owner) : QtView(owner) {}
ProfileView::~ProfileView() = default;

WString ProfileView::GetName() const { return u"Profile View"; }

// Distance 0 falls on the left edge and the full length on the last pixel inside. With left 50,
// width 201 and a length of 10000, 2500 metres give 50 + 0.25 * 200 = 100. A length of 0 is
// replaced by 1 to avoid dividing by zero.
int ProfileView::XOfDistance(double metres) const {
  const double length = stats_.length > 0 ? stats_.length : 1;
  return plotArea_.left + static_cast<int>(std::lround(metres / length * (plotArea_.Width() - 1)));
}

// Screen rows count downwards, so low_ lands on the bottom pixel row and high_ on the top one.
// Paint keeps the two at least 1000 apart, so the span is not zero.
int ProfileView::YOfAltitude(std::int32_t cm) const {
  const double span = high_ - low_;
  return plotArea_.bottom - 1 - static_cast<int>(std::lround((cm - low_) / span * (plotArea_.Height() - 1)));
}

void ProfileView::Invalidate(bool erase) {
  // The position is formed the same way as in Paint, so like is compared with like. A change of
  // track alone does not pass this test; it shows at the next paint.
  if (!erase && GuideFixOf(CurrentFix(), CurrentGpsPort()).position == paintedPosition_) return;
  QtView::Invalidate(erase);
}

void ProfileView::Paint(const ViewRect& /*update*/, QWidget* /*owner*/) {
  if (!dc || width <= 0 || height <= 0) return;
  QPainter& p = *dc;
  const GuideFix fix = GuideFixOf(CurrentFix(), CurrentGpsPort());
  // Noted before the early return for a missing profile, so that the plain message is not redrawn
  // for an unchanged position either.
  paintedPosition_ = fix.position;
  scene_.Refresh(trackTour ? trackTour() : nullptr);
  const std::vector<TrackSample>& track = scene_.Track();
  stats_ = ProfileStatsOf(track);
  p.save();
  p.setClipRect(QRect(0, 0, width, height), Qt::IntersectClip);
  p.fillRect(QRect(0, 0, width, height), kBackground);
  const QFont font = ViewFont(11 * scale, false);
  p.setFont(font);
  p.setPen(Qt::black);
  const int line = QFontMetrics(font).height();
  if (!stats_.haveAltitude || track.size() < 2) {
    // No figures are shown with the message, so those of an earlier track must not linger.
    figures_.clear();
    p.drawText(QRect(0, 0, width, height), Qt::AlignCenter | Qt::TextWordWrap, ToQString(LoadString(kNoTrackText)));
    p.restore();
    return;
  }

  // The figures above the plot.
  figures_ = LoadString(kFiguresText);
  for (const WString& value :
       {HeightText(stats_.minAltitude), HeightText(stats_.maxAltitude), HeightText(stats_.ascent)}) {
    // Each round replaces the first marker still left, so the values go in as lowest, highest,
    // ascent. A text with fewer markers ends the loop early.
    const std::size_t at = figures_.find(u"%s");
    if (at == WString::npos) break;
    figures_.replace(at, 2, value);
  }
  p.drawText(QRect(4 * scale, 2 * scale, width - 8 * scale, line), Qt::AlignLeft | Qt::AlignVCenter,
             ToQString(figures_));

  // Room for the altitude labels on the left and the distance below.
  const int labelWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("00000ft")) + 4 * scale;
  plotArea_ = ScreenRect{labelWidth, line + 6 * scale, width - 6 * scale, height - line - 6 * scale};
  if (plotArea_.Width() < 10 || plotArea_.Height() < 10) {
    p.restore();
    return;
  }
  // A flat track still gets a band of 10 m to be drawn in; a twentieth of
  // the span above and below keeps the line off the frame.
  const std::int32_t span = std::max(stats_.maxAltitude - stats_.minAltitude, 1000);
  // For heights from 20000 to 20400 cm the span is raised to 1000, which gives low_ = 19950 and
  // high_ = 21050.
  low_ = stats_.minAltitude - span / 20;
  high_ = stats_.minAltitude + span + span / 20;
  p.fillRect(ToQRect(plotArea_), kPlotFill);
  p.setPen(QPen(Qt::darkGray, 1));
  // A one-pixel pen draws the right and bottom edges just outside the rectangle; taking one off
  // keeps the frame inside the plot area.
  p.drawRect(ToQRect(plotArea_).adjusted(0, 0, -1, -1));
  p.setPen(Qt::black);
  p.drawText(QRect(0, plotArea_.top - line / 2, labelWidth - 2 * scale, line), Qt::AlignRight | Qt::AlignVCenter,
             ToQString(HeightText(high_)));
  p.drawText(QRect(0, plotArea_.bottom - line / 2 - 1, labelWidth - 2 * scale, line), Qt::AlignRight | Qt::AlignVCenter,
             ToQString(HeightText(low_)));
  p.drawText(QRect(plotArea_.left, plotArea_.bottom + 2 * scale, plotArea_.Width(), line),
             Qt::AlignRight | Qt::AlignTop, ToQString(FormatDistance(u"%.2fuu", stats_.length)));

  // The profile: one line through the samples with a known altitude.
  QPolygon profile;
  // Samples without an altitude are left out, so the line runs straight across such a gap.
  for (const TrackSample& s : track)
    if (s.altitude != kTrackAltitudeUnknown) profile << QPoint(XOfDistance(s.distance), YOfAltitude(s.altitude));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(kProfileColour, 2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(profile);

  // The current position at the nearest track point.
  if (fix.position.lon != 0 || fix.position.lat != 0) {
    const int nearest = NearestSample(track, fix.position);
    if (nearest >= 0) {
      const TrackSample& s = track[static_cast<std::size_t>(nearest)];
      const int x = XOfDistance(s.distance);
      p.setPen(QPen(kPositionColour, scale, Qt::DashLine));
      p.drawLine(x, plotArea_.top, x, plotArea_.bottom - 1);
      // Without an altitude there is no height for the dot, and the dashed line alone marks the
      // place.
      if (s.altitude != kTrackAltitudeUnknown) {
        p.setPen(QPen(Qt::white, scale));
        p.setBrush(kPositionColour);
        p.drawEllipse(QPoint(x, YOfAltitude(s.altitude)), 5 * scale, 5 * scale);
      }
    }
  }
  p.restore();
}

}  // namespace qf
