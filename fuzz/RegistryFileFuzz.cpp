// Arbitrary bytes as the registry file. Loading either takes the file (and
// then a write of one more value must give a file that loads back to the
// same keys and values plus that one) or sets it aside as damaged (and the
// store starts empty, the file moved to "<file>.corrupt").

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "platform/Registry.h"

namespace {

using namespace qf;

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr RegRoot kRoots[] = {RegRoot::LocalMachine, RegRoot::ClassesRoot, RegRoot::CurrentUser};

// Same keys (names and order) and values below path in both stores; the
// marker value is left out of b.
bool SameTree(const Registry& a, Registry& b, RegRoot root, const WString& path, int depth) {
  std::vector<RegValue> va = a.Values(root, path);
  std::vector<RegValue> vb = b.Values(root, path);
  std::erase_if(
      vb, [&](const RegValue& v) { return root == RegRoot::LocalMachine && path.empty() && v.name == u"fuzz marker"; });
  if (va != vb) return false;
  const std::vector<WString> ka = a.SubkeyNames(root, path);
  if (ka != b.SubkeyNames(root, path)) return false;
  if (depth > 64) return true;  // deep chains are checked to this depth
  for (const WString& k : ka)
    if (!SameTree(a, b, root, path.empty() ? k : path + u'\\' + k, depth + 1)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& root = fuzz::ScratchRoot("fuzz_registry_file.");
  const std::filesystem::path file = root / "registry.dat";
  std::filesystem::path aside = file;
  aside += ".corrupt";
  std::error_code ignored;
  std::filesystem::remove(aside, ignored);
  fuzz::WriteScratchFile(file, data, size);

  Registry first(file);
  if (first.Loaded() == Registry::LoadResult::Corrupt) {
    Check(!std::filesystem::exists(file) && std::filesystem::exists(aside));
    for (RegRoot r : kRoots) Check(first.Values(r, u"").empty() && first.SubkeyNames(r, u"").empty());
    return 0;
  }
  Check(first.Loaded() == Registry::LoadResult::Loaded);
  Check(first.SetDword(RegRoot::LocalMachine, u"", u"fuzz marker", 1) == RegStatus::Ok ||
        first.HasValue(RegRoot::LocalMachine, u"", u"fuzz marker"));
  Check(first.Flush() == RegStatus::Ok);

  Registry second(file);
  Check(second.Loaded() == Registry::LoadResult::Loaded);
  Check(second.HasValue(RegRoot::LocalMachine, u"", u"fuzz marker"));
  // Compared without the marker (the first store drops it again).
  first.DeleteValue(RegRoot::LocalMachine, u"", u"fuzz marker");
  for (RegRoot r : kRoots) Check(SameTree(first, second, r, u"", 0));
  return 0;
}
