#pragma once
// What the Today screen stand-in needs to find its items: the items the
// registry lists (HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items, one
// key per item with "DLL", "Type", "Enabled"), and the library file a
// registered "DLL" device path stands for on Linux: "\Windows\ZubToday.dll"
// is libZubToday.so in one of the host's library folders. The loaded
// library and its two entry points, found by name.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "today/TodayItemApi.h"

namespace qf {

inline constexpr char16_t kTodayItemsKey[] = u"\\Software\\Microsoft\\Today\\Items";
// The item type of a custom (library) item.
inline constexpr std::uint32_t kTodayCustomItemType = 4;

struct RegisteredTodayItem {
  WString name;  // the key's name, "\"Quillfer\""
  WString dll;   // the registered library, a device path
};

// Enabled custom items, in the registry's order.
std::vector<RegisteredTodayItem> RegisteredTodayItems(const Registry& registry);

// "lib" + the file name's stem + ".so", in the first folder that has it;
// empty when none does.
std::filesystem::path TodayLibraryFile(WStringView dll, const std::vector<std::filesystem::path>& folders);

class TodayItemLibrary {
 public:
  // Loads the file and finds both entry points; null, with the reason in
  // error, when either is missing.
  static std::unique_ptr<TodayItemLibrary> Load(const std::filesystem::path& file, std::string* error);
  ~TodayItemLibrary();
  TodayItemLibrary(const TodayItemLibrary&) = delete;
  TodayItemLibrary& operator=(const TodayItemLibrary&) = delete;

  TodayItemWindow* Initialize(TodayListItem* record, TodayHostWindow* parent) const {
    return initialize_(record, parent);
  }
  intptr_t OptionsDialog(void* dialog, std::uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    return options_(dialog, message, wParam, lParam);
  }
  const std::filesystem::path& File() const { return file_; }

 private:
  TodayItemLibrary() = default;
  void* handle_ = nullptr;
  TodayInitializeItemFunction initialize_ = nullptr;
  TodayOptionsDialogFunction options_ = nullptr;
  std::filesystem::path file_;
};

}  // namespace qf
