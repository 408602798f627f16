// Arbitrary bytes as a language string catalog. What the parser takes must
// come back unchanged when written out again with the catalog escapes and
// parsed once more.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<qf::StringCatalog> catalog = qf::ParseStringCatalog(bytes);
  if (!catalog) return 0;
  std::vector<unsigned> ids;
  for (const auto& [id, text] : catalog->texts) {
    if (text.size() > qf::kMaxStringChars) std::abort();
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  std::string written(qf::kStringCatalogMagic);
  written += '\n';
  for (unsigned id : ids) {
    written += std::to_string(id);
    written += '\t';
    written += qf::EscapeCatalogText(catalog->texts.at(id));
    written += '\n';
  }
  const std::optional<qf::StringCatalog> again = qf::ParseStringCatalog(written);
  if (written.size() > qf::kMaxCatalogBytes) return 0;  // escapes may make it too large
  if (!again || again->ignoredLines != 0 || again->texts != catalog->texts) std::abort();
  return 0;
}
