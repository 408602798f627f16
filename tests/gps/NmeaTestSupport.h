#pragma once
// Shared fixture of the NMEA parser tests: fake platform services, default
// averaging settings, fresh process-wide parser state and one port state.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "gps/Nmea.h"
#include "support/Fakes.h"

namespace qf::testing {

// body: "$GPxxx,..." without '*'; appends '*' and the correct checksum.
inline std::string WithChecksum(const std::string& body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", NmeaChecksum(body));
  return body + tail;
}

class NmeaFixture : public ::testing::Test {
 protected:
  explicit NmeaFixture(const NmeaSettings& settings = {}) : settings_(settings) {
    platform.Install();
    ResetNmeaGlobals();
    state_.emplace();
  }

  NmeaReceiverState& state() { return *state_; }
  GpsFix& fix() { return state_->fix; }
  const GpsPosition& pos() { return state_->fix.position; }

  // Sentence with a correct checksum through the reader's path.
  NmeaParseResult Feed(const std::string& body) { return ParseSentence(state(), WithChecksum(body).c_str()); }
  // Sentence exactly as given.
  NmeaParseResult FeedRaw(const std::string& sentence) { return ParseSentence(state(), sentence.c_str()); }

  int Posted(std::uint32_t message) const { return platform.poster.Count(message); }

  FakePlatform platform;

 private:
  ScopedNmeaSettings settings_;
  std::optional<NmeaReceiverState> state_;
};

}  // namespace qf::testing
