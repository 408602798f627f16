// Arbitrary bytes as a backup file: the container check never reads past
// the bytes, and what passes it is imported. The same bytes taken as text
// must also survive packing (unpacked exactly), while a container with one
// altered byte (after the two unchecked leading ones) must be refused.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"
#include "settings/RegistryText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  if (std::optional<std::string> text = qf::UnpackBackup(file)) {
    qf::Registry registry;
    qf::ImportText(registry, *text);
  }

  const std::string_view asText(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> packed = qf::PackBackup(asText);
  const std::optional<std::string> back = qf::UnpackBackup(packed);
  if (!back || *back != asText) std::abort();
  const std::size_t at = 2 + (size ? data[0] * 7919u + size : 0) % (packed.size() - 2);
  packed[at] ^= static_cast<std::uint8_t>(size ? data[size - 1] | 1 : 0x5A);
  if (qf::UnpackBackup(packed)) std::abort();
  return 0;
}
