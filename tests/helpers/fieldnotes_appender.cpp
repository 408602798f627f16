// Appends visits to a field-notes file until it is killed, for the crash
// test of the field-notes writer.
//
//   fieldnotes_appender <device root> <file> <first> <count>
//
// Visit j has the code "GC<j>", the time 2026-12-18T10:00Z plus j minutes,
// the type "Found it" for even j, "Didn't find it" for odd j, and the text
// "visit <j>, a ""quoted"" word". After each append it writes "D <j>\n".

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "pois/FieldNotes.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: fieldnotes_appender <device root> <file> <first> <count>\n");
    return 2;
  }
  qf::DeviceFileSystem fs(argv[1], qf::kDefaultProgramFolder, std::filesystem::path(argv[1]) / "program");
  qf::Registry registry;
  qf::PlatformServices services;
  services.files = &fs;
  services.registry = &registry;
  qf::InstallServices(services);

  qf::FieldNotes notes(qf::FromUtf8(argv[2]));
  const long first = std::strtol(argv[3], nullptr, 10);
  const long count = std::strtol(argv[4], nullptr, 10);
  for (long j = first; j < first + count; ++j) {
    qf::Visit visit;
    visit.code = qf::WFormat("GC%ld", j);
    visit.utcSeconds = 1797588000 + j * 60;  // 2026-12-18T10:00Z
    visit.type = j % 2 == 0 ? qf::VisitType::Found : qf::VisitType::DidNotFind;
    visit.text = qf::WFormat("visit %ld, a \"quoted\" word", j);
    if (!notes.Append(visit)) return 3;
    char line[32];
    const int n = std::snprintf(line, sizeof line, "D %ld\n", j);
    if (n > 0 && ::write(STDOUT_FILENO, line, static_cast<std::size_t>(n)) < 0) return 4;
  }
  return 0;
}
