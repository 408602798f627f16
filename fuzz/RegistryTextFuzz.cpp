// Arbitrary bytes as registry text into an empty in-memory registry. Then
// the hive HKEY_LOCAL_MACHINE as the writer exports it must read back as
// itself: exporting what that text imports gives the same text again.
//
// The export looks every key up by its path, so its cost grows with the
// square of the tree's depth; to keep the run fast the round trip is
// checked only for inputs with at most kMaxSeparators backslashes (the
// depth cannot exceed that). Deeper trees are still imported.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Registry.h"
#include "settings/RegistryText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qf::Registry first;
  qf::ImportText(first, text);
  constexpr std::size_t kMaxSeparators = 64;
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\')) > kMaxSeparators) return 0;

  const std::string exported = qf::ExportKeyText(first, u"");
  std::size_t length = 0;
  qf::ExportKey(first, u"", nullptr, &length);
  if (length != exported.size()) std::abort();

  qf::Registry second;
  qf::ImportText(second, exported);
  if (qf::ExportKeyText(second, u"") != exported) std::abort();
  return 0;
}
