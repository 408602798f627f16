#pragma once
// What the info rows and the geocaching view draw, worked out without a
// painter: the row texts and their rectangles, the large value, the
// destination arrow's corner points and the geocaching view's layout. The
// views only turn these into pixels, so everything that decides what the
// user sees can be checked here.

#include <cstdint>
#include <functional>
#include <vector>

#include "geo/Formats.h"
#include "gps/GpsFix.h"
#include "platform/Text.h"

namespace qf {

struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  // Edges included, as the button hit test wants it.
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool Intersects(const ScreenRect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The height difference when the destination has no altitude.
inline constexpr std::int32_t kHeightUnknown = 2147483647;

// ---------------------------------------------------------------------------
// Arrows

// Angles of the arrows: whole degrees counter-clockwise from the screen's
// right. Negative angles are brought up by 360, then reduced modulo 720.
int ReduceArrowAngle(int angle);

// Local (u along, v across) to screen coordinates around centre, each
// product divided by 10000 and cut to 16 bits before the sum.
ScreenPoint RotateArrowPoint(ScreenPoint centre, int u, int v, int angle);

// The solid three-face arrow pointing to the destination.
struct DestinationArrowShape {
  ScreenPoint backLeft;   // P1
  ScreenPoint tip;        // T
  ScreenPoint middle;     // M
  ScreenPoint notch;      // N
  ScreenPoint backRight;  // P5
  bool slow = false;      // draw the standing-still disc
  ScreenPoint discCentre;
  int discRadius = 0;
  ScreenRect bounds;  // the five points, grown by (pen width + 1) / 2
};

// size s, c the shift of the arrow along its axis (the callers use s / 2).
DestinationArrowShape DestinationArrowGeometry(ScreenPoint centre, int size, int angle, int shift, bool slow,
                                               int penWidth);

// The outlined direction arrow: a closed polyline from the tip round the
// wings and the shaft back to the tip.
struct DirectionArrowShape {
  ScreenPoint points[8];
  ScreenRect bounds;  // grown by half the pen width
};

DirectionArrowShape DirectionArrowGeometry(ScreenPoint tip, int length, int angle, int penWidth);

// ---------------------------------------------------------------------------
// Texts shared by the info rows and the geocaching view

// "H %dm" with centimetres / 100, or "H %dft" with centimetres / 30 in
// imperial and nautical units.
WString AltitudeText(std::int32_t altitudeCm, const FormatSettings& format);
// "S used/visible" with "-" for a zero count.
WString SatellitesText(int used, int visible);
// The whole degrees the course shows: 0 ... 359.
WString CourseText(std::int32_t courseMrad);

// The motion-filter test of the arrows: true when either speed (cm/s) is
// below the threshold in km/h.
bool BelowMotionThreshold(std::int32_t currentSpeed, std::int32_t fixSpeed, int thresholdKmh);

// ---------------------------------------------------------------------------
// Info rows

// Everything the rows show, gathered by the view at paint time.
struct InfoInputs {
  int width = 0;  // of the view
  int height = 0;
  int scale = 1;
  int x0 = 0;  // origin of the drawing area
  int y0 = 0;
  std::uint32_t cfg1 = 0;
  std::uint32_t cfg4 = 0;
  std::uint32_t cfg5 = 0;
  std::uint32_t cfg6 = 0;
  FormatSettings format;
  bool geoCachingShown = false;
  bool portExists = false;
  bool recording = false;
  GpsFix fix;
  std::int32_t smoothedCourse = 0;  // the port's mean course, mrad
  bool destinationChosen = true;  // without one the rows show no distance and no arrow
  std::uint32_t destinationDistance = 0;
  std::int32_t heightDifference = kHeightUnknown;  // cm
  int arrowAngle = 0;
};

enum class InfoItemStyle {
  kPlain,        // black text, transparent background
  kRecording,    // white on red
  kDestination,  // white on dark green
};

struct InfoItem {
  InfoItemStyle style = InfoItemStyle::kPlain;
  WString text;
  ScreenRect rect;  // one row high; text left-aligned, vertically centred, not clipped
};

struct InfoLayout {
  int rowHeight = 0;
  int rowsHeight = 0;  // total height of the drawn rows
  std::vector<InfoItem> items;
  bool largeShown = false;
  WString largeText;
  WString largeUnit;        // the speed's unit, drawn small beside it ("km/h")
  int largeFontHeight = 0;  // pixels (the font's character height)
  ScreenRect largeRect;     // right-aligned, vertically centred
  bool arrowShown = false;
  ScreenPoint arrowCentre;
  int arrowSize = 0;
  int arrowAngle = 0;
  bool arrowSlow = false;
};

// The pixel width of a text in the small row font.
using TextMeasure = std::function<int(WStringView text)>;

// The small row font's character height.
inline int InfoSmallFontHeight(int scale) { return 13 * scale; }

InfoLayout ComputeInfoLayout(const InfoInputs& in, const TextMeasure& measure);

// ---------------------------------------------------------------------------
// Geocaching view

struct GeoCachingLayout {
  bool landscape = false;
  ScreenRect name;
  ScreenRect compass;  // bounding box of the ring
  ScreenRect distance;
  ScreenPoint ringCentre;
  int ringRadius = 0;
  ScreenPoint arrowCentre;
  int arrowSize = 0;
  int textUnit = 0;  // u: the distance font's character height
};

// centreRing: in landscape, the ring in the middle instead of at the right
// (nothing is shown left of it: no destination name). The view asks for it
// above the handheld's sizes, which keep their places.
GeoCachingLayout ComputeGeoCachingLayout(int width, int height, bool centreRing = false);

// The toggle button, its bitmap drawn at half size times scale, placed
// between the ring and the right edge with its bottom on the ring's.
ScreenRect GeoCachingButtonRect(const GeoCachingLayout& layout, int width, int bitmapWidth, int bitmapHeight,
                                int scale);

// Where a found destination's mark (the found symbol, the same size as the
// button) goes: above the button, its top on the ring's; with the button
// at the ring's bottom-left corner, at the top-left one. text is the room
// for a short word under the symbol, as wide as the free strip.
struct GeoCachingFoundMark {
  ScreenRect symbol;
  ScreenRect text;
};
GeoCachingFoundMark GeoCachingFoundMarkRect(const GeoCachingLayout& layout, int width, int bitmapWidth,
                                            int bitmapHeight, int scale);

// The name sizes tried from the largest down: -20u/k for k = 10, 15 ... 40.
inline constexpr int kNameFontSteps[] = {10, 15, 20, 25, 30, 35, 40};
int NameFontHeight(int textUnit, int step);
// The largest name size for which fits(height) holds, else the smallest.
int ChooseNameFontHeight(int textUnit, const std::function<bool(int height)>& fits);
// The destination text without its "Dest: " prefix (its first six characters).
WString DestinationNameOf(WStringView destinationText);

}  // namespace qf
