// The receive ring and the sentence cutter, driven as the reader thread
// drives them: read rounds of 16-byte pieces, then cutting.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gps/GpsRing.h"
#include "gps/Sirf.h"

namespace qf {
namespace {

// A port that has the given bytes waiting and hands them out as asked.
struct FakeInput {
  std::string bytes;
  std::size_t pos = 0;
  int reads = 0;

  GpsRing::ReadFn Reader() {
    return [this](std::uint8_t* buffer, std::size_t max) -> long {
      ++reads;
      std::size_t n = std::min(max, bytes.size() - pos);
      std::memcpy(buffer, bytes.data() + pos, n);
      pos += n;
      return static_cast<long>(n);
    };
  }
};

// Runs rounds until the input is used up (reading until empty), then cuts
// every sentence there is.
std::vector<std::string> FeedAndCut(GpsRing& ring, const std::string& bytes) {
  FakeInput in{bytes};
  auto read = in.Reader();
  while (in.pos < in.bytes.size()) ring.ReadRound(read, true);
  std::vector<std::string> out;
  char sentence[kSentenceBufferSize];
  for (int n; (n = ring.CutSentence(sentence)) >= 0;) {
    EXPECT_EQ(std::strlen(sentence), static_cast<std::size_t>(n));
    out.emplace_back(sentence, static_cast<std::size_t>(n));
  }
  return out;
}

const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230309,003.1,W*6A";

TEST(GpsPortRingTest, CutsSentencesAcrossRoundsGarbageAndLineEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> rounds;             // bytes that arrive before each cut
    std::vector<std::vector<std::string>> cuts;  // sentences cut after each
    std::size_t unreadAtEnd;
  };
  const Case cases[] = {
      {"two in one round", {kGga + "\r\n" + kRmc + "\r\n"}, {{kGga, kRmc}}, 0},
      {"split before the LF", {kGga.substr(0, 20), kGga.substr(20) + "\r", "\n"}, {{}, {}, {kGga}}, 0},
      {"garbage stays until a sentence follows", {"\x01\xFFnoise\r\n", kGga + "\r\n"}, {{}, {kGga}}, 0},
      {"garbage alone is kept", {"noise without a dollar"}, {{}}, 22},
      {"LF-only line keeps its last character", {kGga + "\n"}, {{kGga}}, 0},
      {"an unfinished sentence waits", {kGga + "\r\n$GPRMC,1"}, {{kGga}}, 8},
      {"empty sentence", {"$\r\n"}, {{"$"}}, 0},
      {"NUL in line noise ends the text", {std::string("$GPTXT,a\0b*00\r\n", 15)}, {{"$GPTXT,a"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpsRing ring;
    for (std::size_t i = 0; i < c.rounds.size(); ++i) EXPECT_EQ(FeedAndCut(ring, c.rounds[i]), c.cuts[i]);
    EXPECT_EQ(ring.unread(), c.unreadAtEnd);
  }
}

TEST(GpsPortRingTest, SentenceWrappingTheRingEndIsCutWhole) {
  // Bring the write position close to the end, in every alignment to the
  // 16-byte pieces.
  for (std::size_t fill : {4000u, 4070u, 4079u, 4080u, 4090u, 4095u}) {
    SCOPED_TRACE(fill);
    GpsRing ring;
    std::string filler = "$P" + std::string(fill - 4, 'x') + "\r\n";
    ASSERT_EQ(FeedAndCut(ring, filler).size(), 1u);
    ASSERT_EQ(ring.writePos(), fill % kGpsRingSize);
    EXPECT_EQ(FeedAndCut(ring, kGga + "\r\n" + kRmc + "\r\n"), (std::vector<std::string>{kGga, kRmc}));
    EXPECT_EQ(ring.unread(), 0u);
  }
}

TEST(GpsPortRingTest, LongestSentenceFillsTheWholeRing) {
  GpsRing ring;
  // '$', 4093 characters, CR, LF: 4096 bytes.
  std::string text = "$" + std::string(4093, 'a');
  EXPECT_EQ(FeedAndCut(ring, text + "\r\n"), std::vector<std::string>{text});
  // One byte more and the '$' is pushed out before the LF arrives.
  GpsRing ring2;
  EXPECT_TRUE(FeedAndCut(ring2, "$" + std::string(4094, 'a') + "\r\n").empty());
  EXPECT_EQ(ring2.unread(), kGpsRingSize);
  // The ring recovers with the next sentence.
  EXPECT_EQ(FeedAndCut(ring2, kGga + "\r\n"), std::vector<std::string>{kGga});
}

TEST(GpsPortRingTest, OverrunKeepsTheNewestBytesInArrivalOrder) {
  // 150 numbered sentences (about 6 KiB) arrive before anything is cut.
  std::vector<std::string> sent;
  std::string bytes;
  for (int i = 0; i < 150; ++i) {
    sent.push_back("$GPTXT,01,01,02,sentence number " + std::to_string(1000 + i) + "*00");
    bytes += sent.back() + "\r\n";
  }
  ASSERT_GT(bytes.size(), kGpsRingSize);
  GpsRing ring;
  std::vector<std::string> cut = FeedAndCut(ring, bytes);
  ASSERT_FALSE(cut.empty());
  // Everything cut is a whole sentence, the last ones in their order, and
  // nothing of the dropped start is spliced into them.
  auto first = std::find(sent.begin(), sent.end(), cut.front());
  ASSERT_NE(first, sent.end());
  EXPECT_EQ(std::vector<std::string>(first, sent.end()), cut);
  EXPECT_GE(cut.size(), kGpsRingSize / (sent.front().size() + 2) - 1);
}

TEST(GpsPortRingTest, RoundReadsPiecesAndStopsAfter64BytesUnlessToldToEmpty) {
  FakeInput in{std::string(100, 'x')};
  GpsRing ring;
  EXPECT_EQ(ring.ReadRound(in.Reader(), false), 64u);
  EXPECT_EQ(in.reads, 4);
  EXPECT_EQ(ring.ReadRound(in.Reader(), false), 36u);

  FakeInput all{std::string(100, 'x')};
  GpsRing ring2;
  EXPECT_EQ(ring2.ReadRound(all.Reader(), true), 100u);
  EXPECT_EQ(all.reads, 8);  // 6 full pieces, 4 bytes, then nothing
}

TEST(GpsPortRingTest, RoundAtTheRingEndWrapsAndReadsIntoTheStart) {
  GpsRing ring;
  ASSERT_EQ(FeedAndCut(ring, "$P" + std::string(3996, 'y') + "\r\n").size(), 1u);  // 4000 bytes
  ASSERT_EQ(ring.writePos(), 4000u);
  FakeInput in{kGga + "\r\n" + kRmc + "\r\n" + kGga + "\r\n"};
  // 96 bytes up to the end, then one more piece at the start.
  EXPECT_EQ(ring.ReadRound(in.Reader(), true), 112u);
  EXPECT_EQ(ring.writePos(), 16u);
  EXPECT_EQ(ring.unread(), 112u);
  char sentence[kSentenceBufferSize];
  ASSERT_EQ(ring.CutSentence(sentence), static_cast<int>(kGga.size()));
  EXPECT_EQ(std::string(sentence), kGga);
  while (in.pos < in.bytes.size()) ring.ReadRound(in.Reader(), true);
  EXPECT_EQ(FeedAndCut(ring, ""), (std::vector<std::string>{kRmc, kGga}));
}

TEST(GpsPortRingTest, SirfMessagesAreReadOutOfTheRing) {
  std::vector<std::uint8_t> nav(64, 0);
  nav[kSirfStaticNavigationOffset - 1] = 1;  // offset 13 counts the id
  std::vector<std::uint8_t> navFrame = SirfFrame(kSirfNavigationParameters, nav);
  const std::uint8_t other[3] = {1, 2, 3};
  std::vector<std::uint8_t> otherFrame = SirfFrame(4, other);
  std::vector<std::uint8_t> badFrame = navFrame;
  badFrame[10] ^= 0x40;
  std::vector<std::uint8_t> shortNav = SirfFrame(kSirfNavigationParameters, other);

  auto bytes = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::string s;
    for (const auto& p : parts) s.append(p.begin(), p.end());
    return s;
  };
  struct Case {
    const char* name;
    std::string data;
    std::vector<GpsRing::SirfResult> results;
    int staticNav;  // -1: untouched
    std::size_t unreadAtEnd;
  };
  using R = GpsRing::SirfResult;
  const Case cases[] = {
      {"answer behind NMEA", "$GPGGA,1*00\r\n" + bytes({navFrame}), {R::NavigationParameters}, 1, 0},
      {"other message first", bytes({otherFrame, navFrame}), {R::Consumed, R::NavigationParameters}, 1, 0},
      {"wrong sum is skipped", bytes({badFrame, navFrame}), {R::None, R::NavigationParameters}, 1, 0},
      {"message 19 too short to hold the byte", bytes({shortNav}), {R::Consumed}, -1, 0},
      {"incomplete answer waits", bytes({navFrame}).substr(0, 40), {R::None, R::None}, -1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpsRing ring;
    FakeInput in{c.data};
    while (in.pos < in.bytes.size()) ring.ReadRound(in.Reader(), true);
    std::uint8_t value = 0xEE;
    for (R expected : c.results) EXPECT_EQ(ring.ReadSirfMessage(&value), expected);
    EXPECT_EQ(value, c.staticNav < 0 ? 0xEE : c.staticNav);
    EXPECT_EQ(ring.unread(), c.unreadAtEnd);
  }
}

TEST(GpsPortRingTest, SirfFrameWrappingTheRingEnd) {
  GpsRing ring;
  std::vector<std::uint8_t> nav(64, 0);
  std::vector<std::uint8_t> frame = SirfFrame(kSirfNavigationParameters, nav);
  std::string filler = "$P" + std::string(4070, 'z') + "\r\n";
  ASSERT_EQ(FeedAndCut(ring, filler).size(), 1u);
  FakeInput in{std::string(frame.begin(), frame.end())};
  while (in.pos < in.bytes.size()) ring.ReadRound(in.Reader(), true);
  std::uint8_t value = 0xEE;
  EXPECT_EQ(ring.ReadSirfMessage(&value), GpsRing::SirfResult::NavigationParameters);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(ring.unread(), 0u);
}

}  // namespace
}  // namespace qf
