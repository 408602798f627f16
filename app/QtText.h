#pragma once
// UTF-16 text between the core's WString and Qt's QString (both hold UTF-16
// units, so nothing is converted).

#include <QString>

#include "platform/Text.h"

namespace qf {

inline QString ToQ(WStringView text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

inline WString FromQ(const QString& text) {
  return WString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace qf
