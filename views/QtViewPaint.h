#pragma once
// Small conversions the drawn views share (Qt side).

#include <QFont>
#include <QRect>
#include <QString>

#include "platform/Text.h"
#include "views/ViewGeometry.h"

namespace qf {

inline QString ToQString(WStringView text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline QRect ToQRect(const ScreenRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

inline ScreenRect ToScreenRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The views' face; fontconfig maps "Arial" to a metric-compatible face.
// pixels: the character height, as the negative font heights of the
// handheld's fonts give it.
inline QFont ViewFont(int pixels, bool bold) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(pixels > 0 ? pixels : 1);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

}  // namespace qf
