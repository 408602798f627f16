/*
 * Takes paths apart as plain text, searching from the end for a dot or separator; both extension
 * functions go through ExtensionDot, so they agree on where an extension starts.
 */
#include "platform/DevicePath.h"

namespace qf {

namespace {

constexpr char16_t kSeparators[] = u"\\/";

}  // namespace

std::size_t ExtensionDot(WStringView path) {
  const std::size_t dot = path.find_last_of(u'.');
  const std::size_t slash = path.find_last_of(kSeparators);
  // A dot before the last separator belongs to a folder name: in "\a.b\c" the dot is at 2 and the
  // separator at 4, so the result is npos.
  if (dot == WStringView::npos || (slash != WStringView::npos && dot < slash)) return WStringView::npos;
  return dot;
}

WString WithoutExtension(WStringView path) {
  const std::size_t dot = ExtensionDot(path);
  return WString(dot == WStringView::npos ? path : path.substr(0, dot));
}

bool HasExtension(WStringView path, WStringView extension) {
  const std::size_t dot = ExtensionDot(path);
  return dot != WStringView::npos && EqualsNoCase(path.substr(dot + 1), extension);
}

WString FolderOf(WStringView path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return WString(slash == WStringView::npos ? WStringView() : path.substr(0, slash));
}

WString LastComponent(WStringView path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return WString(slash == WStringView::npos ? path : path.substr(slash + 1));
}

WString BaseName(WStringView path) { return WithoutExtension(LastComponent(path)); }

}  // namespace qf
