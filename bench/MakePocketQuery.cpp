// Writes a seeded Groundspeak pocket query for the import benchmarks:
//   MakePocketQuery CACHES OUTPUT [SEED] [--wpts WPTS] [--zip ZIP]
// 10 000 caches make about 60 MB, 100 000 about 600 MB.
// --wpts also writes the caches' additional waypoints (parking, stages,
// final: none to three a cache, and now and then one of a cache outside
// the query) as the site's "-wpts.gpx" file; --zip packs both files
// (deflated, named as the site names them) into a zipped pocket query.
// The caches file is the same with or without them.

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/PocketQuery.h"

namespace {

struct Options {
  unsigned long caches = 0;
  const char* output = nullptr;
  unsigned long seed = 1;
  const char* wpts = nullptr;
  const char* zip = nullptr;
};

bool ParseNumber(const char* text, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 10);
  return end != text && *end == 0;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wpts") == 0 && i + 1 < argc) {
      o.wpts = argv[++i];
    } else if (std::strcmp(argv[i], "--zip") == 0 && i + 1 < argc) {
      o.zip = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return false;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) return false;
  if (!ParseNumber(positional[0], o.caches)) return false;
  o.output = positional[1];
  if (positional.size() == 3 && !ParseNumber(positional[2], o.seed)) return false;
  // The archive needs both files.
  return o.zip == nullptr || o.wpts != nullptr;
}

bool WriteZip(const Options& o) {
  int error = 0;
  zip_t* archive = zip_open(o.zip, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  // The site's names: the query's number, its waypoints with "-wpts".
  const std::pair<const char*, const char*> members[] = {{o.output, "1234567.gpx"}, {o.wpts, "1234567-wpts.gpx"}};
  for (const auto& [file, name] : members) {
    zip_source_t* source = zip_source_file(archive, file, 0, -1);
    if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source != nullptr) zip_source_free(source);
      std::fprintf(stderr, "MakePocketQuery: %s\n", zip_strerror(archive));
      zip_discard(archive);
      return false;
    }
  }
  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "MakePocketQuery: %s\n", zip_strerror(archive));
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s CACHES OUTPUT [SEED] [--wpts WPTS] [--zip ZIP]\n", argv[0]);
    return 2;
  }
  std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], o.output);
    return 1;
  }
  std::ofstream wpts;
  if (o.wpts != nullptr) {
    wpts.open(o.wpts, std::ios::binary | std::ios::trunc);
    if (!wpts) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], o.wpts);
      return 1;
    }
  }
  std::vector<char> buffer(1 << 20), wptsBuffer(1 << 20);
  out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  wpts.rdbuf()->pubsetbuf(wptsBuffer.data(), static_cast<std::streamsize>(wptsBuffer.size()));
  qf::bench::PocketQueryWriter writer(static_cast<std::uint32_t>(o.seed));
  qf::bench::PocketQueryWaypointsWriter waypoints(static_cast<std::uint32_t>(o.seed));
  writer.Header(out);
  if (o.wpts != nullptr) writer.Header(wpts);
  for (unsigned long i = 0; i < o.caches; ++i) {
    const qf::bench::PocketQueryCache cache = writer.Cache(out);
    if (o.wpts != nullptr) waypoints.Cache(wpts, cache);
  }
  writer.Footer(out);
  out.close();
  if (o.wpts != nullptr) {
    writer.Footer(wpts);
    wpts.close();
  }
  if (!out || (o.wpts != nullptr && !wpts)) {
    std::fprintf(stderr, "%s: writing %s failed\n", argv[0], o.output);
    return 1;
  }
  if (o.zip != nullptr && !WriteZip(o)) {
    std::fprintf(stderr, "%s: writing %s failed\n", argv[0], o.zip);
    return 1;
  }
  return 0;
}
