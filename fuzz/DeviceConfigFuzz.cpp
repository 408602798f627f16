// Arbitrary bytes as a device configuration file, fed through the real
// parser exactly as a file of that content, on a device whose OEM text
// begins with "ACME". The settings it changes go into scratch objects; the
// file system is a scratch folder whose "\Host" is empty, so a dll copy can
// only copy scratch files into the scratch root.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "platform/DeviceFileSystem.h"
#include "settings/DeviceConfig.h"
#include "settings/OptionWords.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
  if (!ok) std::abort();
}

class ScratchTarget : public qf::DeviceConfigTarget {
 public:
  void SetPortName(qf::WStringView name) override {
    Check(name.size() <= qf::kConfigPortNameChars);
    port = qf::WString(name);
  }
  void SetBaudRate(std::int32_t b) override { baud = b; }
  qf::WString FirstSearchFolder() const override { return first; }
  void ParseFolders(qf::WStringView text) override {
    Check(text.size() <= qf::DeviceConfig::kMaxTextRun);
    first = qf::WString(text.substr(0, 127));
  }
  void SaveFolders() override { ++saves; }
  void SaveGpsPort() override { ++saves; }
  void SaveAll(bool) override { ++saves; }

  qf::WString port;
  std::int32_t baud = 0;
  qf::WString first = u":na";
  int saves = 0;
};

fs::path g_scratch;

void RemoveScratch() {
  std::error_code ec;
  fs::remove_all(g_scratch, ec);
}

qf::DeviceFileSystem& ScratchFiles() {
  static qf::DeviceFileSystem* files = [] {
    std::string pattern = (qf::fuzz::ScratchParent() / "quillfer-fuzz-devcfg-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    g_scratch = pattern;
    std::atexit(RemoveScratch);
    fs::create_directories(g_scratch / "root/Windows");
    fs::create_directories(g_scratch / "program");
    fs::create_directories(g_scratch / "host");
    std::ofstream(g_scratch / "root/Windows/lcd.dll") << "library";
    return new qf::DeviceFileSystem(g_scratch / "root", qf::kDefaultProgramFolder, g_scratch / "program",
                                    g_scratch / "host");
  }();
  return *files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScratchTarget target;
  qf::OptionWords words;
  qf::DeviceConfig config(target, words, u"ACME Pocket 5", ScratchFiles());
  config.ParseBytes({data, size});

  Check(config.fileSize() == size);
  Check(words.keyMap.Count() <= qf::KeyMap::kCapacity);
  Check(words.device.lcdFunction.size() <= qf::kConfigTextChars);
  Check(target.saves % 3 == 0);
  Check(!config.LastParse().wellFormed || !config.inDevice());
  return 0;
}
