#pragma once
// Taking device paths apart: "\My Documents\Tessory\a.TUR" has the folder
// "\My Documents\Tessory", the last component "a.TUR", the base name "a"
// and the extension "TUR". Both "\" and "/" separate components.

#include "platform/Text.h"

namespace qf {

// The position of the dot that starts the extension (the last dot of the
// last component), or npos.
std::size_t ExtensionDot(WStringView path);
WString WithoutExtension(WStringView path);
// The extension equals `extension` (without its dot), ignoring case.
bool HasExtension(WStringView path, WStringView extension);
// Everything before the last separator (empty without one).
WString FolderOf(WStringView path);
// Everything after the last separator (the whole path without one).
WString LastComponent(WStringView path);
// The last component without its extension.
WString BaseName(WStringView path);

}  // namespace qf
