// Sentence parsing speed on a large generated receiver log (GGA, RMC, GSA
// and a three-sentence GSV group per second), and the number of heap
// allocations per sentence, which must stay 0.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/CountingAllocator.h"
#include "gps/Nmea.h"

namespace {

// Appends an asterisk and two upper-case hex digits; the checksum function receives the body with
// its leading dollar sign.
std::string WithChecksum(const std::string& body) {
  char tail[8];
  const int n = std::snprintf(tail, sizeof tail, "*%02X", qf::NmeaChecksum(body));
  std::string sentence;
  sentence.reserve(body.size() + static_cast<std::size_t>(n));
  sentence.append(body).append(tail, static_cast<std::size_t>(n));
  return sentence;
}

// seconds x (GGA, RMC, GSA, 3 x GSV) sentences of a walk, stored one after
// another, each NUL-terminated as the reader's sentence buffer holds them.
struct Log {
  std::string text;
  // Offsets rather than pointers, because text reallocates while it grows.
  std::vector<std::size_t> starts;
};

Log MakeLog(int seconds) {
  Log log;
  auto add = [&log](const std::string& body) {
    // The start must be noted before the sentence is appended, while the size still equals its
    // first position.
    log.starts.push_back(log.text.size());
    log.text += WithChecksum(body);
    log.text.push_back('\0');
  };
  char b[160];
  for (int s = 0; s < seconds; ++s) {
    const int hh = s / 3600 % 24, mm = s / 60 % 60, ss = s % 60;
    // The degrees are fixed in the format strings, so the minutes must stay below 60. At the last
    // of 20000 seconds they are about 21.24 north and 49.60 east; the east value would reach 60
    // after roughly 31180 seconds.
    const double minutesN = 7.038 + s * 0.00071, minutesE = 31.000 + s * 0.00093;
    std::snprintf(b, sizeof b, "$GPGGA,%02d%02d%02d.00,48%09.6f,N,011%09.6f,E,1,%02d,0.9,%.1f,M,46.9,M,,", hh, mm, ss,
                  minutesN, minutesE, 6 + s % 6, 545.4 + (s % 50) * 0.1);
    add(b);
    std::snprintf(b, sizeof b, "$GPRMC,%02d%02d%02d.00,A,48%09.6f,N,011%09.6f,E,%.1f,%.1f,230309,003.1,W", hh, mm, ss,
                  minutesN, minutesE, (s % 40) * 0.1, (s * 7) % 360 + 0.4);
    add(b);
    add("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    add("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");
    add("$GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00");
    std::snprintf(b, sizeof b, "$GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,%03d,,", (s / 10) % 360);
    add(b);
  }
  return log;
}

void BM_ParseNmeaLog(benchmark::State& state) {
  // Static, so repeated calls by the library reuse one log: 20000 seconds of six sentences, 120000
  // in all.
  static const Log log = MakeLog(20000);
  qf::ScopedNmeaSettings settings{qf::NmeaSettings{}};
  // Each call starts from reset globals and a fresh receiver; the iterations within a call then
  // replay the log into the same receiver.
  qf::ResetNmeaGlobals();
  qf::NmeaReceiverState receiver;
  std::uint64_t sentences = 0;
  std::uint64_t allocations = 0;
  std::uint64_t accepted = 0;
  for (auto _ : state) {
    // The counter covers the whole process, so only the difference across the parsing loop is
    // added and allocations made elsewhere stay out.
    const std::uint64_t before = bench::Allocations();
    for (std::size_t start : log.starts) {
      const qf::NmeaParseResult result = qf::ParseSentence(receiver, log.text.data() + start);
      accepted += result.outcome == qf::NmeaOutcome::Accepted;
    }
    allocations += bench::Allocations() - before;
    sentences += log.starts.size();
  }
  // A refused sentence may take a shorter path through the parser, so a single one voids the
  // measurement.
  if (accepted != sentences) state.SkipWithError("generated log did not decode");
  state.SetItemsProcessed(static_cast<std::int64_t>(sentences));
  state.counters["sentences_per_second"] =
      benchmark::Counter(static_cast<double>(sentences), benchmark::Counter::kIsRate);
  // The test for zero avoids dividing by it when no iteration ran.
  state.counters["allocations_per_sentence"] =
      benchmark::Counter(sentences ? static_cast<double>(allocations) / static_cast<double>(sentences) : 0.0);
}
BENCHMARK(BM_ParseNmeaLog)->Unit(benchmark::kMillisecond);

}  // namespace
