#pragma once
// Pictures of views for the widget tests: paint a view into an image of a
// given size, save it, and look at its pixels.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdlib>
#include <filesystem>

#include "support/TempDir.h"
#include "views/View.h"

namespace qf::testing {

// Paints the whole view into a white image of its size.
inline QImage PaintView(View& view, int w, int h) {
  view.SetRect(ViewRect{0, 0, w, h});
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    view.SetDC(&painter);
    view.Paint(ViewRect{0, 0, w, h}, nullptr);
    view.SetDC(nullptr);
  }
  return image;
}

// Saves into the test's temporary folder, and also into the folder named
// by QUILLFER_VIEW_PICTURES when that is set (to look at them afterwards).
inline bool SavePicture(const QImage& image, const TempDir& dir, const char* name) {
  const std::filesystem::path file = dir / (std::string(name) + ".png");
  bool ok = image.save(QString::fromStdString(file.string()), "PNG");
  if (const char* keep = std::getenv("QUILLFER_VIEW_PICTURES")) {
    const std::filesystem::path copy = std::filesystem::path(keep) / file.filename();
    ok = image.save(QString::fromStdString(copy.string()), "PNG") && ok;
  }
  return ok && std::filesystem::file_size(file) > 0;
}

inline bool IsGreen(QColor c) { return c.green() >= 80 && c.red() < 60 && c.blue() < 60; }
inline bool IsDark(QColor c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; }

struct Centroid {
  double x = 0;
  double y = 0;
  int count = 0;
};

// Centroid of the pixels inside the rectangle that satisfy pred.
template <typename Pred>
Centroid CentroidOf(const QImage& image, int left, int top, int right, int bottom, Pred pred) {
  Centroid c;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && pred(image.pixelColor(x, y))) {
        c.x += x;
        c.y += y;
        ++c.count;
      }
  if (c.count) {
    c.x /= c.count;
    c.y /= c.count;
  }
  return c;
}

template <typename Pred>
int CountPixels(const QImage& image, int left, int top, int right, int bottom, Pred pred) {
  return CentroidOf(image, left, top, right, bottom, pred).count;
}

// The destination arrow's faces: the two lit front faces and the dark tail.
inline bool IsArrowFront(QColor c) { return c.red() < 40 && c.blue() < 40 && c.green() >= 115 && c.green() <= 170; }
inline bool IsArrowTail(QColor c) { return c.red() < 40 && c.blue() < 40 && c.green() >= 86 && c.green() <= 106; }

// Where the arrow in the rectangle points: from the centroid of its tail to
// that of its front faces (screen coordinates, y down). Zero when either
// face is missing.
struct Direction {
  double dx = 0;
  double dy = 0;
};
inline Direction ArrowDirection(const QImage& image, int left, int top, int right, int bottom) {
  const Centroid front = CentroidOf(image, left, top, right, bottom, IsArrowFront);
  const Centroid tail = CentroidOf(image, left, top, right, bottom, IsArrowTail);
  if (front.count < 20 || tail.count < 10) return {};
  return {front.x - tail.x, front.y - tail.y};
}

}  // namespace qf::testing
