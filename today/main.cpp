// quillfer-today: the Today screen's part on a Linux desktop. It loads the
// Today items the navigator registered (or the library files named with
// --item), each by file name with its entry points found at run time, and
// shows their rows in a small window above the others; a tap on the
// navigator's row starts the navigator.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "today/TodayItems.h"
#include "today/TodayScreenWindow.h"

namespace {

const char kUsage[] =
    "Usage: quillfer-today [OPTION]...\n"
    "Shows the Today items registered on the navigator's device (the navigator\n"
    "registers its own at every start) in a small window that stays on top;\n"
    "tapping the navigator's row starts the navigator.\n"
    "\n"
    "  --item FILE           load this item library instead of the registered ones\n"
    "                        (may be repeated)\n"
    "  --width N             the screen width the items see (default 240; 480 and\n"
    "                        more draw them at twice the size)\n"
    "  --help                this text\n"
    "  --version             the program's name and version\n";

// Where item libraries are looked for: beside this program (a build tree)
// and in the installation's library folder.
std::vector<std::filesystem::path> LibraryFolders() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return {self.parent_path(), (self.parent_path() / QUILLFER_BIN_TO_TODAY).lexically_normal()};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  int width = 240;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("quillfer-today %s\n", QUILLFER_VERSION);
      return 0;
    }
    if ((a == "--item" || a == "--width") && i + 1 < argc) {
      if (a == "--item")
        files.push_back(argv[++i]);
      else
        width = std::atoi(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "quillfer-today: unknown option %s\n%s", a.c_str(), kUsage);
    return 2;
  }
  if (width < 16 || width > 4096) {
    std::fprintf(stderr, "quillfer-today: --width takes 16 ... 4096\n");
    return 2;
  }
  QApplication app(argc, argv);
  qf::TodayScreenWindow screen(width);

  std::vector<std::pair<std::filesystem::path, qf::WString>> load;
  for (const std::string& f : files) load.emplace_back(f, qf::FromUtf8(f));
  if (files.empty()) {
    const qf::DeviceFileSystem device = qf::DeviceFileSystem::WithDefaults();
    const qf::Registry registry(qf::RegistryFileIn(device.DeviceRoot()));
    for (const qf::RegisteredTodayItem& item : qf::RegisteredTodayItems(registry)) {
      const std::filesystem::path file = qf::TodayLibraryFile(item.dll, LibraryFolders());
      if (file.empty())
        std::fprintf(stderr, "quillfer-today: no library for %s\n", qf::ToUtf8(item.dll).c_str());
      else
        load.emplace_back(file, item.name);
    }
  }
  for (const auto& [file, name] : load) {
    std::string error;
    if (auto library = qf::TodayItemLibrary::Load(file, &error))
      screen.AddItem(std::move(library), name);
    else
      std::fprintf(stderr, "quillfer-today: %s\n", error.c_str());
  }
  if (screen.ItemCount() == 0) {
    std::fprintf(stderr, "quillfer-today: no Today item to show (start the navigator once: it registers its own)\n");
    return 1;
  }
  screen.show();
  return QCoreApplication::exec();
}
