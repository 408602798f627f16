/*
 * Computes where things go in the info strip and the geocaching page, along with arrow outlines
 * and short texts, without drawing. The arrow functions rotate integer offsets around an origin
 * and also return the bounds of the result, widened for the pen. ComputeInfoLayout fills up to two
 * text rows from left to right, measuring texts through the caller's function, then places the
 * large value and the guide arrow beside them. ComputeGeoCachingLayout sets the page's frame
 * first, and the button and found mark are then fitted around its ring.
 */
#include "views/ViewGeometry.h"

#include <algorithm>

#include "geo/Geo.h"
#include "geo/Utm.h"
#include "settings/OptionWords.h"

namespace qf {

namespace {

// One rotated term: product / 10000, cut to 16 bits as the fixed-point
// drawing code has always done it.
int Term(int a, int trig) { return static_cast<std::int16_t>(static_cast<std::int64_t>(a) * trig / 10000); }

// A point at distance r from origin in screen direction angle (y grows down).
ScreenPoint Polar(ScreenPoint origin, int r, int angle) {
  return {origin.x + Term(r, CosDeg(angle)), origin.y - Term(r, SinDeg(angle))};
}

// The box starts out as the first point, so count must be at least 1. It is then widened by grow
// on each side to take in the pen.
ScreenRect BoundsOf(const ScreenPoint* points, int count, int grow) {
  ScreenRect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 1; i < count; ++i) {
    r.left = std::min(r.left, points[i].x);
    r.top = std::min(r.top, points[i].y);
    r.right = std::max(r.right, points[i].x);
    r.bottom = std::max(r.bottom, points[i].y);
  }
  r.left -= grow;
  r.top -= grow;
  r.right += grow;
  r.bottom += grow;
  return r;
}

ScreenRect RowRect(int left, int right, int top, int rowHeight) { return {left, top, right, top + rowHeight}; }

}  // namespace

// Brings the angle into 0 to 719, not 0 to 359: -30 becomes 330, 450 stays 450 and 720 becomes 0.
int ReduceArrowAngle(int angle) {
  while (angle < 0) angle += 360;
  return angle % 720;
}

// Here u runs along the arrow and v a quarter turn counter-clockwise from it. Angle 0 points right
// and 90 points up; the y part is subtracted because y grows downwards on screen.
ScreenPoint RotateArrowPoint(ScreenPoint centre, int u, int v, int angle) {
  const int c = CosDeg(angle);
  const int s = SinDeg(angle);
  return {centre.x + Term(u, c) - Term(v, s), centre.y - (Term(u, s) + Term(v, c))};
}

DestinationArrowShape DestinationArrowGeometry(ScreenPoint centre, int size, int angle, int shift, bool slow,
                                               int penWidth) {
  const int s = size;
  const int c = shift;
  const int a = ReduceArrowAngle(angle);
  DestinationArrowShape shape;
  // For size 60, shift 0 and angle 0 the offsets along the axis are -60 for the back corners (30
  // to either side), 12 for the tip, -30 for the middle and -45 for the notch. The shift moves all
  // of them along the axis, so it turns with the arrow.
  shape.backLeft = RotateArrowPoint(centre, c - s, s / 2, a);
  shape.backRight = RotateArrowPoint(centre, c - s, -s / 2, a);
  shape.tip = RotateArrowPoint(centre, c + s / 5, 0, a);
  shape.middle = RotateArrowPoint(centre, c - s / 2, 0, a);
  shape.notch = RotateArrowPoint(centre, c - 3 * s / 4, 0, a);
  shape.slow = slow;
  // The disc lies behind the tip by twice the distance from middle to notch. With the numbers
  // above that is 12 - 2 * 15 = -18, with a radius of 10.
  shape.discCentre = {shape.tip.x + 2 * (shape.notch.x - shape.middle.x),
                      shape.tip.y + 2 * (shape.notch.y - shape.middle.y)};
  shape.discRadius = s / 6;
  const ScreenPoint all[] = {shape.backLeft, shape.tip, shape.middle, shape.notch, shape.backRight};
  // Half the pen is rounded up, so a pen of 3 widens the box by 2.
  shape.bounds = BoundsOf(all, 5, (penWidth + 1) / 2);
  return shape;
}

// Builds a closed outline that begins and ends at the tip and goes around the shaft. A length of
// 150 gives a shaft 20 wide that starts 50 behind the tip, and head edges 88 long at 25 degrees to
// either side. These end about 80 behind the tip, so the head is swept back past the start of the
// shaft.
DirectionArrowShape DirectionArrowGeometry(ScreenPoint tip, int length, int angle, int penWidth) {
  const int a = ReduceArrowAngle(angle);
  const int back = a + 180;
  const int halfWidth = length / 15;
  const int wing = static_cast<int>(length / 1.7);
  const ScreenPoint shaftEnd = Polar(tip, length, back);
  const ScreenPoint shaftStart = Polar(tip, length / 3, back);
  // The + side lies a quarter turn counter-clockwise from the backward axis.
  auto side = [&](ScreenPoint p, int sign) { return Polar(p, sign * halfWidth, back + 90); };
  DirectionArrowShape shape;
  shape.points[0] = tip;
  shape.points[1] = Polar(tip, wing, back - 25);
  shape.points[2] = side(shaftStart, -1);
  shape.points[3] = side(shaftEnd, -1);
  shape.points[4] = side(shaftEnd, +1);
  shape.points[5] = side(shaftStart, +1);
  shape.points[6] = Polar(tip, wing, back + 25);
  shape.points[7] = tip;
  shape.bounds = BoundsOf(shape.points, 8, penWidth / 2);
  return shape;
}

WString AltitudeText(std::int32_t altitudeCm, const FormatSettings& format) {
  if (UnitsOf(format) == DistanceUnits::kMetric) return WFormat("H %dm", altitudeCm / 100);
  // Units other than metric are shown in feet, counted as 30 cm each: 3000 cm gives 100. The
  // integer division drops the fraction.
  return WFormat("H %dft", altitudeCm / 30);
}

WString SatellitesText(int used, int visible) {
  if (used == 0 && visible == 0) return u"S -/-";
  if (visible == 0) return WFormat("S %d/-", used);
  if (used == 0) return WFormat("S -/%d", visible);
  return WFormat("S %d/%d", used, visible);
}

WString CourseText(std::int32_t courseMrad) { return WFormat("%d\xC2\xB0", CourseToHeading(courseMrad)); }

// One slow speed is enough: both have to reach the threshold for the result to be false.
bool BelowMotionThreshold(std::int32_t currentSpeed, std::int32_t fixSpeed, int thresholdKmh) {
  return SpeedToKmh(currentSpeed) < thresholdKmh || SpeedToKmh(fixSpeed) < thresholdKmh;
}

InfoLayout ComputeInfoLayout(const InfoInputs& in, const TextMeasure& measure) {
  InfoLayout out;
  const int w = in.width;
  const int x0 = in.x0;
  const int scale = in.scale;
  const bool upper = (in.cfg1 & kCfg1UpperInfoRow) != 0;
  const bool lower = (in.cfg1 & kCfg1LowerInfoRow) != 0;
  const bool guide = (in.cfg4 & kCfg4DestinationGuide) != 0 && !in.geoCachingShown && in.destinationChosen;
  const bool courseMode = (in.cfg5 & kCfg5CourseOverGround) != 0;
  const bool motionFilter = (in.cfg6 & kCfg6MotionFilter) != 0;
  const int threshold = static_cast<int>(BitField(in.cfg6, 8, 7));
  const bool narrowView = w < 600;
  const GpsFix& fix = in.fix;
  const std::int32_t speed = fix.smoothedSpeed;
  // Before the first fix (and while the receiver is silent) there is no
  // position: dashes, as for the satellites, rather than 0°00.000'N and H 0m.
  const bool located = fix.smoothed.lat != 0 || fix.smoothed.lon != 0;
  auto altitudeText = [&] { return located ? AltitudeText(fix.smoothedAltitude, in.format) : WString(u"H -"); };
  out.rowHeight = 18 * scale;
  // The helper lambdas capture this by reference, so moving it on after the upper row makes the
  // same helpers write into the lower one.
  int row = in.y0;

  auto add = [&](InfoItemStyle style, WString text, int left, int right) {
    out.items.push_back({style, std::move(text), RowRect(left, right, row, out.rowHeight)});
  };
  // The distance to the destination, optionally with the height difference
  // one quarter further right; true when the height was drawn.
  auto destination = [&](int left, int right, bool withHeight) {
    add(InfoItemStyle::kDestination, FormatDistance(u" %.3fuu ", in.destinationDistance, in.format), left, right);
    // The result tells the lower row whether the slot one quarter further right is taken or still
    // free for the recording badge.
    if (!withHeight || in.heightDifference == kHeightUnknown) return false;
    add(InfoItemStyle::kDestination, FormatHeight(in.heightDifference / 100, in.format), left + w / 4, right + w / 4);
    return true;
  };
  auto badge = [&](int left, int right) {
    if (in.recording) add(InfoItemStyle::kRecording, u"Rec", left, right);
  };

  if (upper) {
    // In a narrow view the guide arrow stands at the left, centred on w / 12, so the texts begin
    // beyond the first sixth: at width 240 the arrow is centred on 20 and the text starts at 45.
    if (guide && narrowView) {
      add(InfoItemStyle::kPlain, altitudeText(), x0 + w / 6 + 5, x0 + w / 6 + 5 + w / 6);
    } else {
      const int start = x0 + scale * 10 + 4;
      int end = start;
      // A narrow view in course mode drops the coordinates, and the speed then begins near the
      // left edge because end is still start.
      if (!(courseMode && narrowView)) {
        if (!located) {
          WString none = u"-";
          end = start + measure(none);
          add(InfoItemStyle::kPlain, std::move(none), start, start + w / 3);
        } else if (in.cfg1 & kCfg1InfoRowUtm) {
          WString utm = FormatUtm(cUTM(fix.smoothed.lat, fix.smoothed.lon));
          end = start + measure(utm);
          add(InfoItemStyle::kPlain, std::move(utm), start, x0 + w);
        } else {
          WString lat = FormatLatitude(fix.smoothed.lat, 3, in.format);
          // The longitude follows the measured end of the latitude, not a fixed column, so a wider
          // font does not make them overlap.
          const int lonLeft = start + measure(lat) + 5;
          add(InfoItemStyle::kPlain, std::move(lat), start, start + w / 3);
          WString lon = FormatLongitude(fix.smoothed.lon, 3, in.format);
          end = lonLeft + measure(lon);
          add(InfoItemStyle::kPlain, std::move(lon), lonLeft, lonLeft + w / 3);
        }
      }
      // In course mode the large text shows the course, so the speed moves into this row, with its
      // unit.
      if (courseMode) {
        WString text = FormatSpeed(speed, true, in.format);
        const int left = end + 10;
        const int right = left + measure(text);
        add(InfoItemStyle::kPlain, std::move(text), left, right);
      }
    }
    row += out.rowHeight;
  }

  if (lower) {
    ScreenRect r{x0 + 5, 0, x0 + 5 + w / 4, 0};
    if (guide && narrowView) {
      r.left = x0 + w / 6 + 5;
      r.right = r.left + w / 6;
    } else {
      WString altitude = altitudeText();
      // The satellites follow one sixth further right; a long height in a
      // wide font ("H 1545m") pushes them on rather than under it.
      const int altitudeEnd = r.left + measure(altitude) + 3;
      add(InfoItemStyle::kPlain, std::move(altitude), r.left, r.right);
      r.left += w / 6;
      r.right += w / 6;
      // The slot is moved without changing its width. At width 240 with x0 = 0 it would start at
      // 45; an altitude text 50 wide ends at 58 with its gap, so the slot shifts by 13.
      if (r.left < altitudeEnd) {
        r.right += altitudeEnd - r.left;
        r.left = altitudeEnd;
      }
    }
    add(InfoItemStyle::kPlain, SatellitesText(fix.position.satsUsed, fix.satellites.count), r.left, r.right);
    r.left = r.right + w / 32;
    r.right = r.left + w / 4;
    // Below this width there is a single slot after the satellites: the distance takes it when
    // guiding, otherwise the badge.
    if (w < 320 * scale) {
      if (guide)
        destination(r.left, r.right, false);
      else
        badge(r.left, r.right);
    } else {
      // The second slot ends up w / 4 right of the first, exactly where the height difference
      // would go. At width 320 the first moves 20 to the left and the second 60 to the right, 80
      // apart.
      const int shiftRight = w / 4 - w / 16;
      const ScreenRect r2{r.left + shiftRight, 0, r.right + shiftRight, 0};
      r.left -= w / 16;
      r.right -= w / 16;
      if (!guide || !narrowView) {
        badge(r.left, r.right);
      } else if (!destination(r.left, r.right, true)) {
        badge(r2.left, r2.right);
      }
      // In a wide view the arrow sits in the middle, so the distance goes to the right of it.
      if (guide && !narrowView) destination(w / 2 + 40, w / 2 + w / 4 + 40, false);
    }
    row += out.rowHeight;
  }
  out.rowsHeight = row - in.y0;

  if (upper || lower) {
    int height = -41 * scale;
    // The value is still negative here and the shift rounds it down, so at scale 1 a single row
    // gives -21 and a font height of 21, against 41 for two rows.
    if (!(upper && lower)) height >>= 1;
    out.largeShown = true;
    out.largeFontHeight = -height;
    out.largeRect = {x0 + w - 62, in.y0, x0 + w - 2, in.y0 + in.height};
    if (courseMode) {
      // The smoothed course needs both the motion filter and a port; in the other cases the course
      // of the fix itself is shown.
      const std::int32_t course = motionFilter && in.portExists ? in.smoothedCourse : fix.position.course;
      out.largeText = CourseText(course);
    } else {
      out.largeText = FormatSpeed(speed, false, in.format);
      // The unit: what the text with the unit has after the number.
      const WString withUnit = FormatSpeed(speed, true, in.format);
      // The unit is split off if the longer text begins with the very same number and has more
      // than a separator after it: "12" and "12 km/h" give "km/h". Otherwise no unit is set.
      if (withUnit.size() > out.largeText.size() + 1 && withUnit.compare(0, out.largeText.size(), out.largeText) == 0)
        out.largeUnit = withUnit.substr(out.largeText.size() + 1);
    }
    if (guide) {
      out.arrowShown = true;
      // The limit matches narrowView, so the arrow lands in the space the rows have left free. Two
      // rows at scale 1 are 36 high, which gives an arrow of size 28.
      out.arrowCentre = {x0 + (w > 599 ? w / 2 : w / 12), in.y0 + out.rowsHeight / 2 - 2};
      out.arrowSize = out.rowsHeight * 8 / 10;
      out.arrowAngle = in.arrowAngle;
      out.arrowSlow =
          motionFilter && BelowMotionThreshold(speed, static_cast<std::int32_t>(fix.position.speed), threshold);
    }
  }
  return out;
}

GeoCachingLayout ComputeGeoCachingLayout(int width, int height, bool centreRing) {
  const int w = width;
  const int h = height;
  GeoCachingLayout g;
  // The width must exceed the height by more than a tenth: 320 by 240 is landscape, while 260 by
  // 240 is not, as 264 is not below 260.
  g.landscape = h * 11 / 10 < w;
  if (g.landscape && centreRing) {
    g.ringCentre = {w / 2, h / 2};
    g.ringRadius = h / 4;
    g.compass = {w / 2 - h / 4, h / 4, w / 2 + h / 4, 3 * h / 4};
    g.name = {0, 0, std::max(0, g.compass.left - 10), h};
    g.arrowCentre = g.ringCentre;
    g.arrowSize = h * 35 / 100;
    g.textUnit = h / 9;
    g.distance = {w / 2 - h / 2, h - 2 * g.textUnit, w / 2 + h / 2, h};
  } else if (g.landscape) {
    // The ring stands at the right and the name gets the rest. At 320 by 240 the name ends at 130,
    // the ring's box spans 140 to 260 and the distance takes the bottom 52 pixels from x 80 on.
    g.name = {0, 0, w - 3 * h / 4 - 10, h};
    g.ringCentre = {w - h / 2, h / 2};
    g.ringRadius = h / 4;
    g.compass = {w - 3 * h / 4, h / 4, w - h / 4, 3 * h / 4};
    g.arrowCentre = g.ringCentre;
    g.arrowSize = h * 35 / 100;
    g.textUnit = h / 9;
    g.distance = {w - h, h - 2 * g.textUnit, w, h};
  } else {
    // The name ends where the ring's box begins: at 240 by 320 both are at y 100. The text unit is
    // then 200 / 6 = 33, and the distance starts at y 254.
    g.name = {0, 0, w, (h - w / 2) / 2};
    g.ringCentre = {w / 2, h / 2};
    g.ringRadius = w / 4;
    g.compass = {w / 2 - w / 4, h / 2 - w / 4, w / 2 + w / 4, h / 2 + w / 4};
    g.arrowCentre = g.ringCentre;
    g.arrowSize = w * 35 / 100;
    g.textUnit = (h - w / 2) / 6;
    g.distance = {0, h - 2 * g.textUnit, w, h};
  }
  return g;
}

ScreenRect GeoCachingButtonRect(const GeoCachingLayout& layout, int width, int bitmapWidth, int bitmapHeight,
                                int scale) {
  const int bw = bitmapWidth * scale / 2;
  const int bh = bitmapHeight * scale / 2;
  const int ringRight = layout.compass.right;
  ScreenRect r;
  // Centred between the ring's box and the right edge: with the box ending at 260, a width of 320
  // and a button 24 wide, it starts at 278.
  r.left = ringRight + (width - bw - ringRight) / 2;
  r.bottom = layout.compass.bottom;
  // No room right of the ring (with its pen) in a small window: the
  // bottom-left corner of the ring's box instead, away from the ring.
  const int pen = 3 * scale;
  // The left edge is held at 0, so in a very small window the button can still reach into the
  // ring's box.
  if (r.left < ringRight + pen) r.left = std::max(0, layout.compass.left - pen - bw);
  r.right = r.left + bw;
  r.top = r.bottom - bh;
  return r;
}

GeoCachingFoundMark GeoCachingFoundMarkRect(const GeoCachingLayout& layout, int width, int bitmapWidth,
                                            int bitmapHeight, int scale) {
  // The mark uses the button's column and size but hangs from the top of the ring's box, while the
  // button stands on its bottom. Whatever moves the button to the other side therefore moves the
  // mark too.
  const ScreenRect button = GeoCachingButtonRect(layout, width, bitmapWidth, bitmapHeight, scale);
  const int pen = 3 * scale;
  GeoCachingFoundMark m;
  m.symbol = {button.left, layout.compass.top, button.right, layout.compass.top + (button.bottom - button.top)};
  const int textHeight = std::max(1, (button.bottom - button.top) / 2) + 2 * scale;
  // The side is read from where the button ended up, and the text gets the whole strip between the
  // ring and that edge of the window.
  const bool rightOfRing = button.left >= layout.compass.right;
  m.text.left = rightOfRing ? layout.compass.right + pen : 0;
  m.text.right = rightOfRing ? width : std::max(0, layout.compass.left - pen);
  m.text.top = m.symbol.bottom + scale;
  m.text.bottom = m.text.top + textHeight;
  return m;
}

// A larger step gives smaller text, and both divisions drop the fraction: a unit of 26 with step
// 10 gives 104, then 52. The step must not be zero.
int NameFontHeight(int textUnit, int step) { return (40 * textUnit / step) / 2; }

// Takes the first height that fits, in the order of the table. If none does, the height of the
// last step is returned, so the caller cannot take a fit for granted.
int ChooseNameFontHeight(int textUnit, const std::function<bool(int height)>& fits) {
  int height = 0;
  for (int step : kNameFontSteps) {
    height = NameFontHeight(textUnit, step);
    if (fits(height)) break;
  }
  return height;
}

WString DestinationNameOf(WStringView destinationText) {
  // The first six characters are cut off as a prefix without being checked; a text with nothing
  // after them gives an empty name.
  if (destinationText.size() <= 6) return {};
  return WString(destinationText.substr(6));
}

}  // namespace qf
