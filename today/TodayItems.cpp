/*
 * Turns the registry's item list into loaded libraries in three steps: collect the enabled
 * entries, map a device path to a file on the host, then open that file and look up its entry
 * points. The steps share no state; the caller hands each result to the next.
 */
#include "today/TodayItems.h"

#include <dlfcn.h>

namespace qf {

std::vector<RegisteredTodayItem> RegisteredTodayItems(const Registry& registry) {
  std::vector<RegisteredTodayItem> items;
  for (const WString& name : registry.SubkeyNames(RegRoot::LocalMachine, kTodayItemsKey)) {
    const WString key = WString(kTodayItemsKey) + u'\\' + name;
    WString dll;
    std::uint32_t type = 0, enabled = 0;
    // An entry with a missing or unfit value is skipped alone, so the entries after it are still
    // listed.
    if (registry.GetString(RegRoot::LocalMachine, key, u"DLL", &dll) != RegStatus::Ok || dll.empty()) continue;
    if (registry.GetDword(RegRoot::LocalMachine, key, u"Type", &type) != RegStatus::Ok || type != kTodayCustomItemType)
      continue;
    if (registry.GetDword(RegRoot::LocalMachine, key, u"Enabled", &enabled) != RegStatus::Ok || enabled == 0) continue;
    items.push_back({name, dll});
  }
  return items;
}

std::filesystem::path TodayLibraryFile(WStringView dll, const std::vector<std::filesystem::path>& folders) {
  WStringView name = dll.substr(dll.find_last_of(u"\\/") == WStringView::npos ? 0 : dll.find_last_of(u"\\/") + 1);
  // Only the last dot cuts: "a.b.dll" gives "liba.b.so", while ".dll" leaves no name and so an
  // empty path.
  if (const std::size_t dot = name.rfind(u'.'); dot != WStringView::npos) name = name.substr(0, dot);
  if (name.empty()) return {};
  const std::string file = "lib" + ToUtf8(name) + ".so";
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / file, ec)) return folder / file;
  }
  return {};
}

std::unique_ptr<TodayItemLibrary> TodayItemLibrary::Load(const std::filesystem::path& file, std::string* error) {
  // RTLD_NOW makes an unresolved function fail here instead of at a later call; RTLD_LOCAL keeps
  // the entry point names, which item libraries have in common, out of the global symbol lookup.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error) *error = dlerror();
    return nullptr;
  }
  auto initialize = reinterpret_cast<TodayInitializeItemFunction>(dlsym(handle, TODAY_INITIALIZE_ITEM));
  auto options = reinterpret_cast<TodayOptionsDialogFunction>(dlsym(handle, TODAY_OPTIONS_DIALOG));
  if (initialize == nullptr || options == nullptr) {
    if (error)
      *error = file.string() + " is no Today item: it lacks " TODAY_INITIALIZE_ITEM " or " TODAY_OPTIONS_DIALOG;
    dlclose(handle);
    return nullptr;
  }
  std::unique_ptr<TodayItemLibrary> library(new TodayItemLibrary);
  library->handle_ = handle;
  library->initialize_ = initialize;
  library->options_ = options;
  library->file_ = file;
  return library;
}

// Item windows point into the library's code, so they must have had their destroy message before
// this runs.
TodayItemLibrary::~TodayItemLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace qf
