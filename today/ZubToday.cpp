// ZubToday: the navigator's row on the Today screen. The screen loads this
// library by file name, finds InitializeCustomItem and
// CustomItemOptionsDlgProc by name and talks to the item's window through
// messages. The row shows the program's icon and logo; a tap starts the
// navigator from the installation folder the registry names ("InsDir").
//
// The library links only the platform layer: its pictures are compiled in
// (drawn at build time), it draws into the screen's pixel surface, reads
// the device's registry and starts the program through the platform.

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "ZubTodayResources.h"
#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/NamedEvent.h"
#include "platform/ProgramStart.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "today/TodayItemApi.h"

namespace qf::today {

namespace {

constexpr char16_t kSettingsKey[] = u"SOFTWARE\\Morvane\\Quillfer";
constexpr char16_t kProgramFile[] = u"\\Quillfer.exe";
// "InsDir" is at most 520 bytes.
constexpr std::size_t kInsDirChars = 260;

struct Item {
  TodayItemWindow window{};
  TodayListItem* record = nullptr;
};

// Library-wide state: the scale and the icon, set when the first item is
// made (the screen's width is known only then).
struct Library {
  int scale = 0;
  const std::uint32_t* icon = nullptr;
  int iconSize = 0;
  int items = 0;  // the last one gone, the state goes too (the library's unload)
} g_library;

void Load(TodayHostWindow* parent) {
  if (g_library.scale != 0) return;
  const int screenWidth =
      parent != nullptr && parent->systemMetric != nullptr ? parent->systemMetric(parent, kTodayMetricScreenWidth) : 0;
  g_library.scale = screenWidth >= 480 ? 2 : 1;
  // The icon at 16 x scale pixels square.
  g_library.icon = g_library.scale == 2 ? kIcon32 : kIcon16;
  g_library.iconSize = g_library.scale == 2 ? kIcon32Width : kIcon16Width;
}

std::uint32_t Blend(std::uint32_t under, std::uint32_t over) {
  const std::uint32_t a = over >> 24;
  if (a == 255) return over | 0xFF000000u;
  if (a == 0) return under;
  auto mix = [&](int shift) {
    const std::uint32_t o = (over >> shift) & 0xFF, u = (under >> shift) & 0xFF;
    // The pictures are stored unpremultiplied.
    return ((o * a + u * (255 - a)) / 255) << shift;
  };
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// Draws a picture at (x, y), each pixel as a square of zoom pixels; pixels
// of the key colour (when given) are left out.
void DrawPicture(TodaySurface& s, const std::uint32_t* picture, int width, int height, int x, int y, int zoom,
                 std::optional<std::uint32_t> key) {
  for (int py = 0; py < height * zoom; ++py) {
    const int ty = y + py;
    if (ty < 0 || ty >= s.height) continue;
    for (int px = 0; px < width * zoom; ++px) {
      const int tx = x + px;
      if (tx < 0 || tx >= s.width) continue;
      const std::uint32_t p = picture[(py / zoom) * width + px / zoom];
      if (key && (p & 0xFFFFFFu) == *key) continue;
      std::uint32_t& target = s.pixels[ty * s.stride + tx];
      target = Blend(target, p);
    }
  }
}

void Paint(TodaySurface& surface) {
  const int scale = g_library.scale;
  DrawPicture(surface, g_library.icon, g_library.iconSize, g_library.iconSize, 2 * scale, 2 * scale, 1, std::nullopt);
  DrawPicture(surface, kLogo, kLogoWidth, kLogoHeight, 28 * scale, 2 * scale, scale, kLogoKey);
}

// The navigator of the installation: the file the device path names, or,
// for a program folder with no such file (the program folder holds only
// the data on Linux), the installed program of that name beside this
// library or in the installation's bin folder.
std::optional<std::filesystem::path> ProgramOf(const DeviceFileSystem& files, const WString& devicePath) {
  if (const auto host = files.ToHostPath(devicePath); host && IsExecutableFile(*host)) return host;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ProgramOf), &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  const std::filesystem::path library = std::filesystem::absolute(info.dli_fname);
  std::string name = ToUtf8(devicePath.substr(devicePath.rfind(u'\\') + 1));
  if (name.size() > 4 && EqualsNoCase(FromUtf8(name.substr(name.size() - 4)), u".exe")) name.resize(name.size() - 4);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::filesystem::path& candidate :
       {library.parent_path() / name, library.parent_path() / QUILLFER_TODAY_TO_BIN / name})
    if (IsExecutableFile(candidate)) return candidate.lexically_normal();
  return std::nullopt;
}

void StartProgram() {
  const DeviceFileSystem files = DeviceFileSystem::WithDefaults();
  const Registry registry(RegistryFileIn(files.DeviceRoot()));
  WString folder;
  if (registry.GetString(RegRoot::LocalMachine, kSettingsKey, u"InsDir", &folder, kInsDirChars) != RegStatus::Ok)
    return;
  // The installer writes it without a trailing backslash; a fresh device's
  // set-up with one.
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  if (const auto program = ProgramOf(files, folder + kProgramFile)) StartDetachedProgram(*program);
}

intptr_t ItemProcedure(TodayItemWindow* window, std::uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  auto* item = static_cast<Item*>(window->item);
  switch (message) {
    case kTodayPaint:
      if (auto* surface = reinterpret_cast<TodaySurface*>(wParam)) Paint(*surface);
      return 0;
    case kTodayEraseBackground: {
      // The screen draws its watermark behind the row.
      TodayDrawWatermarkInfo info{reinterpret_cast<TodaySurface*>(wParam), 0, 0, window->width, window->height, window};
      if (window->parent != nullptr && window->parent->sendMessage != nullptr)
        window->parent->sendMessage(window->parent, kTodayDrawWatermark, 0, reinterpret_cast<intptr_t>(&info));
      return 1;
    }
    case kTodayLeftButtonUp: StartProgram(); return 0;
    case kTodayQueryRefreshCache: {
      if (!NamedEvent::IsSignalled("SYSTEM/ShellAPIReady")) return 0;
      auto* record = reinterpret_cast<TodayListItem*>(wParam);
      if (record == nullptr) record = item->record;
      if (record == nullptr || record->height != 0) return 0;
      record->height = static_cast<std::uint32_t>(20 * g_library.scale);
      return 1;
    }
    case kTodayDestroy:
      delete item;
      if (--g_library.items == 0) g_library = Library{};
      return 0;
    default: return 0;
  }
}

}  // namespace

}  // namespace qf::today

extern "C" {

__attribute__((visibility("default"))) TodayItemWindow* InitializeCustomItem(TodayListItem* record,
                                                                             TodayHostWindow* parent) {
  using namespace qf::today;
  Load(parent);
  ++g_library.items;
  auto* item = new Item;
  item->record = record;
  item->window.procedure = ItemProcedure;
  item->window.parent = parent;
  item->window.width = 240;
  item->window.height = 0;
  item->window.item = item;
  return &item->window;
}

__attribute__((visibility("default"))) intptr_t CustomItemOptionsDlgProc(void*, uint32_t, uintptr_t, intptr_t) {
  return 0;
}
}
