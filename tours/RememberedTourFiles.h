#pragma once
// Tour files the user brought in from outside the search folders: an
// import writes its list beside the source, and opening or importing a
// tour file takes it where it lies. The scan of the search folders would
// not find such a list again at the next start, so the list of known
// tours remembers their paths (the product key's subkey "Lists", one
// string value per file) and reads them after every scan. A file that is
// gone is forgotten; a renamed one is remembered under its new name.

#include <vector>

#include "platform/Text.h"

namespace qf {

inline constexpr char16_t kRememberedListsKey[] = u"SOFTWARE\\Morvane\\Quillfer\\Lists";
// The oldest entries give way beyond this many.
inline constexpr std::size_t kMaxRememberedLists = 64;

// In the order remembered, oldest first; empty without a registry.
std::vector<WString> RememberedTourFiles();
// Adds a path (once, compared without regard to case).
void RememberTourFile(WStringView path);
void ForgetTourFile(WStringView path);
// A remembered file moved (renamed): its entry follows it.
void RememberedTourFileMoved(WStringView from, WStringView to);

// Whether path lies in one of the folders or below it (case-insensitive).
bool InFolders(WStringView path, const std::vector<WString>& folders);

}  // namespace qf
