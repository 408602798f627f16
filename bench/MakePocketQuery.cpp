// Writes a seeded Groundspeak pocket query for the import benchmarks:
//   MakePocketQuery CACHES OUTPUT [SEED]
// 10 000 caches make about 60 MB, 100 000 about 600 MB.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/PocketQuery.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s CACHES OUTPUT [SEED]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const unsigned long caches = std::strtoul(argv[1], &end, 10);
  // Refuses an argument with no leading number as well as one with trailing characters, such as
  // 10k.
  if (end == argv[1] || *end != 0) {
    std::fprintf(stderr, "%s: CACHES must be a number\n", argv[0]);
    return 2;
  }
  const unsigned long seed = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  // The buffer has to be set before the first write. It is declared after the stream and so
  // destroyed before it, which is why the stream is closed explicitly while the buffer still
  // exists.
  out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  qf::bench::PocketQueryWriter writer(static_cast<std::uint32_t>(seed));
  writer.Header(out);
  for (unsigned long i = 0; i < caches; ++i) writer.Cache(out);
  writer.Footer(out);
  out.close();
  // Stream errors persist and close writes out the last buffered bytes, so this one check covers
  // each earlier write too, a full disk included.
  if (!out) {
    std::fprintf(stderr, "%s: writing %s failed\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
