/*
 * Keeps an ordered list of tour file paths in the registry as values named "1", "2" and so on.
 * Each change reads the whole list through RememberedTourFiles, edits it in memory and has Store
 * write it anew, so the numbers are only positions and never lasting identifiers. Without a
 * registry the list reads as empty and changes do nothing.
 */
#include "tours/RememberedTourFiles.h"

#include <algorithm>
#include <string>

#include "platform/Registry.h"
#include "platform/Services.h"

namespace qf {

namespace {

void Store(const std::vector<WString>& paths) {
  Registry& reg = Reg();
  // Clearing the key first removes leftover numbers: after shrinking from three paths to two, the
  // old "3" would otherwise come back at the next read.
  reg.DeleteKey(RegRoot::LocalMachine, kRememberedListsKey);
  if (paths.empty()) return;
  for (std::size_t i = 0; i < paths.size(); ++i)
    reg.SetString(RegRoot::LocalMachine, kRememberedListsKey, FromUtf8(std::to_string(i + 1)), paths[i]);
}

bool Has(const std::vector<WString>& paths, WStringView path) {
  return std::any_of(paths.begin(), paths.end(), [&](const WString& p) { return EqualsNoCase(p, path); });
}

}  // namespace

std::vector<WString> RememberedTourFiles() {
  std::vector<WString> paths;
  if (!Services().registry) return paths;
  std::vector<std::pair<unsigned long, WString>> numbered;
  for (const RegValue& value : Reg().Values(RegRoot::LocalMachine, kRememberedListsKey)) {
    WString text;
    if (Reg().GetString(RegRoot::LocalMachine, kRememberedListsKey, value.name, &text, kMaxPath) != RegStatus::Ok ||
        text.empty())
      continue;
    const std::string digits = ToUtf8(value.name);
    numbered.emplace_back(std::strtoul(digits.c_str(), nullptr, 10), text);
  }
  // Sorted by number, since as text "10" would come before "2". Names that are not numbers count
  // as 0 and come first.
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Of paths that differ only in case, the earliest stays.
  for (auto& [n, text] : numbered)
    if (!Has(paths, text)) paths.push_back(std::move(text));
  return paths;
}

void RememberTourFile(WStringView path) {
  if (!Services().registry || path.empty()) return;
  std::vector<WString> paths = RememberedTourFiles();
  if (Has(paths, path)) return;
  paths.emplace_back(path);
  // With 65 paths, the first one, the oldest, is dropped.
  if (paths.size() > kMaxRememberedLists) paths.erase(paths.begin(), paths.end() - kMaxRememberedLists);
  Store(paths);
}

void ForgetTourFile(WStringView path) {
  if (!Services().registry) return;
  std::vector<WString> paths = RememberedTourFiles();
  const auto before = paths.size();
  std::erase_if(paths, [&](const WString& p) { return EqualsNoCase(p, path); });
  if (paths.size() != before) Store(paths);
}

void RememberedTourFileMoved(WStringView from, WStringView to) {
  if (!Services().registry) return;
  std::vector<WString> paths = RememberedTourFiles();
  bool changed = false;
  for (WString& p : paths)
    if (EqualsNoCase(p, from)) {
      // The entry keeps its place. Should the new path be listed already, the next read drops the
      // later of the two.
      p = WString(to);
      changed = true;
    }
  if (changed) Store(paths);
}

bool InFolders(WStringView path, const std::vector<WString>& folders) {
  for (WString folder : folders) {
    // An empty folder would become "\" below and match every path that starts with a backslash.
    if (folder.empty()) continue;
    // The closing backslash stops "\Tours" from matching "\Tours2\a.TUR".
    if (folder.back() != u'\\') folder += u'\\';
    if (path.size() > folder.size() && EqualsNoCase(path.substr(0, folder.size()), folder)) return true;
  }
  return false;
}

}  // namespace qf
