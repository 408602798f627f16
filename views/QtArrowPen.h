#pragma once
// The drawing objects for arrows: ArrowPen draws the outlined direction
// arrow, DestinationArrow the solid three-face arrow that points to the
// destination in the info rows and the geocaching view. Geometry comes from
// app/ViewGeometry.h; these classes only paint it.

#include <cstdint>

#include "views/ViewGeometry.h"

class QPainter;

namespace qf {

// 0x00RRGGBB
inline constexpr std::uint32_t Rgb(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

class ArrowPen {
 public:
  explicit ArrowPen(int scale);
  virtual ~ArrowPen();
  ArrowPen(const ArrowPen&) = delete;
  ArrowPen& operator=(const ArrowPen&) = delete;

  // The outlined arrow with its tip at point (shift and slow are for the
  // solid arrow).
  virtual void DrawArrow(QPainter& dc, ScreenPoint point, int length, int angle, int shift = 0, bool slow = false);
  virtual void SetPenWidth(int width);
  virtual void SetPenColour(std::uint32_t rgb);
  void SetSecondPenColour(std::uint32_t rgb);

  int PenWidth() const { return penWidth_; }
  int SecondPenWidth() const { return secondPenWidth_; }
  std::uint32_t PenColour() const { return penColour_; }
  std::uint32_t SecondPenColour() const { return secondPenColour_; }
  // The last arrow drawn, grown by the pen.
  const ScreenRect& Bounds() const { return bounds_; }

 protected:
  int penWidth_;
  int secondPenWidth_;
  std::uint32_t penColour_ = Rgb(128, 64, 0);
  std::uint32_t secondPenColour_ = Rgb(0, 0, 0);
  ScreenRect bounds_;
};

class DestinationArrow : public ArrowPen {
 public:
  using ArrowPen::ArrowPen;
  // Solid arrow around centre point, size length; slow adds the
  // standing-still disc in front of the tip's back.
  void DrawArrow(QPainter& dc, ScreenPoint point, int length, int angle, int shift = 0, bool slow = false) override;
};

}  // namespace qf
