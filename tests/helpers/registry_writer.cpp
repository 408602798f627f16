// Writes generations of registry values until it is killed, for the crash
// test of the registry store.
//
//   registry_writer <registry file> [generations]
//   registry_writer <registry file> <generations> <name>
//
// Generation N (continuing after the generation found in the file) sets, in
// one batch, "gen" = N, the values "v00" ... "v49" = N, the string "text" =
// RegistryWriterText(N) and replaces the subkey "Sub" by one holding "Sub\<N>".
// After each committed generation it writes "N\n" to standard output.
//
// With a name it is one of many writers at once: generation N (1, 2, ...)
// sets only its own value "Writers\<name>" = N below the same key, so that
// every writer's last generation must be found in the file when all have
// ended.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Registry.h"

namespace {

constexpr char16_t kKey[] = u"SOFTWARE\\CrashTest";

// Varies the file's length from one generation to the next.
qf::WString RegistryWriterText(unsigned n) {
  qf::WString text;
  for (unsigned i = 0; i < n % 37; ++i) text += qf::WFormat("%u;", n);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: registry_writer <registry file> [generations]\n");
    return 2;
  }
  long limit = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;
  qf::Registry reg{std::filesystem::path(argv[1])};
  if (reg.Loaded() == qf::Registry::LoadResult::Corrupt) {
    std::fprintf(stderr, "registry_writer: %s is damaged\n", argv[1]);
    return 3;
  }
  qf::RegKey key = reg.Key(qf::RegRoot::LocalMachine, kKey);
  if (argc > 3) {
    const qf::WString name = qf::FromUtf8(argv[3]);
    for (long gen = 1; gen <= limit; ++gen) {
      if (key.Subkey(u"Writers").SetDword(name, static_cast<std::uint32_t>(gen)) != qf::RegStatus::Ok) {
        std::fprintf(stderr, "registry_writer: write failed\n");
        return 4;
      }
    }
    return 0;
  }
  std::uint32_t gen = 0;
  key.GetDword(u"gen", &gen);
  for (long done = 0; limit < 0 || done < limit; ++done) {
    ++gen;
    qf::Registry::Batch batch(reg);
    key.SetDword(u"gen", gen);
    for (int i = 0; i < 50; ++i) key.SetDword(qf::WFormat("v%02d", i), gen);
    key.SetString(u"text", RegistryWriterText(gen));
    key.Subkey(u"Sub").Delete();
    key.Subkey(u"Sub").Subkey(qf::WFormat("%u", gen)).Create();
    if (batch.Commit() != qf::RegStatus::Ok) {
      std::fprintf(stderr, "registry_writer: write failed\n");
      return 4;
    }
    std::string line = std::to_string(gen) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 5;
  }
  return 0;
}
