/*
 * Turns a store symbol into a QImage, trying the geocache resource first, then the symbol's file,
 * then the drawn question mark. A file that does not load falls through to the question mark
 * instead of giving a null image.
 */
#include "pois/QtSymbolImage.h"

#include <QFont>
#include <QPainter>
#include <string>

#include "pois/PoiStore.h"

namespace qf {

namespace {

QImage Drawn(bool geoCache) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (geoCache) {
    // A closed box with its lid: the cache.
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(0, 140, 0));
    p.drawRect(4, 10, 24, 18);
    p.setBrush(QColor(0, 180, 0));
    p.drawRect(2, 5, 28, 6);
  } else {
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(255, 230, 90));
    p.drawEllipse(2, 2, 28, 28);
    QFont f;
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
  }
  return image;
}

}  // namespace

QImage SymbolImage(const Symbol& symbol) {
  if (symbol.bitmap.resourceId == kGeoCacheBitmapResource) return Drawn(true);
  if (!symbol.bitmap.file.empty()) {
    QImage image(QString::fromStdString(symbol.bitmap.file.string()));
    if (!image.isNull()) {
      // The loop below reads each scan line as 32-bit QRgb values, which needs a 32-bit format
      // whatever depth the file had.
      image = image.convertToFormat(QImage::Format_ARGB32);
      const QRgb key = qRgb(0xC0, 0xC0, 0xC0);
      // The masks leave alpha out of the comparison: 0xFFC0C0C0 matches and becomes 0, fully
      // transparent, while 0xFFC0C0C1 stays.
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
          if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
      }
      return image;
    }
  }
  return Drawn(false);
}

QImage SymbolImageNamed(const std::string& name) {
  const PoiStore& store = PoiStore::Instance();
  const Symbol* symbol = store.FindSymbol(name);
  return SymbolImage(symbol != nullptr ? *symbol : store.UnknownSymbol());
}

}  // namespace qf
