// Arbitrary UTF-16 text as the Manager's stored tree state. What the parser
// keeps must serialise within the registry limit, and parsing that text
// again must give the same text (the state is a fixed point after one
// round).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/Text.h"
#include "pois/Manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qf::WString text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const qf::TreeState state = qf::ParseTreeState(text);
  const qf::WString once = qf::SerialiseTreeState(state);
  if (once.size() > qf::kMaxTreeStateChars) std::abort();
  const qf::WString twice = qf::SerialiseTreeState(qf::ParseTreeState(once));
  if (twice != once) {
    std::fprintf(stderr, "not stable:\n%s\n%s\n", qf::ToUtf8(once).c_str(), qf::ToUtf8(twice).c_str());
    std::abort();
  }
  return 0;
}
