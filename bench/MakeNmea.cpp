// Writes a seeded receiver log for the whole-process NMEA comparison
// (bench/nmea-vs-gpsdecode.sh): per second a GGA, an RMC, a GSA and a
// three-sentence GSV group of a walk, CR LF after each.
//   MakeNmea SENTENCES OUTPUT

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gps/Nmea.h"

namespace {

// Turns a running count of seconds into groups of six sentences. Each body passes through Add,
// which appends the checksum as two hex digits and the line end. main gathers the text in a string
// and writes it out in pieces of about a megabyte. Nothing is random, so the same sentence count
// gives the same file.
void Add(std::string& out, const char* body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", qf::NmeaChecksum(body));
  out += body;
  out += tail;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SENTENCES OUTPUT\n", argv[0]);
    return 2;
  }
  const unsigned long sentences = std::strtoul(argv[1], nullptr, 10);
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  if (!file) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  std::string out;
  char b[160];
  unsigned long written = 0;
  // Whole groups are written, so the count is rounded up to a multiple of six: 10 gives 12
  // sentences.
  for (unsigned long s = 0; written < sentences; ++s) {
    const unsigned long hh = s / 3600 % 24, mm = s / 60 % 60, ss = s % 60;
    // The degrees are fixed in the format strings, so the minutes have to stay below 60. They peak
    // near 42.5 north and 58.9 east before jumping back.
    const double minutesN = 7.038 + static_cast<double>(s % 50000) * 0.00071;
    const double minutesE = 31.000 + static_cast<double>(s % 30000) * 0.00093;
    // The width of nine pads the minutes to two whole digits: 7.038 becomes 07.038000, and with
    // the degrees 4807.038000.
    std::snprintf(b, sizeof b, "$GPGGA,%02lu%02lu%02lu.00,48%09.6f,N,011%09.6f,E,1,%02lu,0.9,%.1f,M,46.9,M,,", hh, mm,
                  ss, minutesN, minutesE, 6 + s % 6, 545.4 + static_cast<double>(s % 50) * 0.1);
    Add(out, b);
    std::snprintf(b, sizeof b, "$GPRMC,%02lu%02lu%02lu.00,A,48%09.6f,N,011%09.6f,E,%.1f,%.1f,230309,003.1,W", hh, mm,
                  ss, minutesN, minutesE, static_cast<double>(s % 40) * 0.1, static_cast<double>((s * 7) % 360) + 0.4);
    Add(out, b);
    Add(out, "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    Add(out, "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");
    Add(out, "$GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00");
    // The azimuth moves one degree every ten seconds: s = 125 gives 012.
    std::snprintf(b, sizeof b, "$GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,%03lu,,", (s / 10) % 360);
    Add(out, b);
    // Has to match the number of Add calls in this pass.
    written += 6;
    if (out.size() > (1u << 20)) {
      file << out;
      out.clear();
    }
  }
  file << out;
  file.close();
  if (!file) {
    std::fprintf(stderr, "%s: writing %s failed\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
