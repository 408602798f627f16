/*
 * Pins down the exact bytes of SiRF text commands and binary frames, then feeds frames built by
 * SirfFrame back into ScanSirfFrame, whole, cut, damaged or behind noise. A frame is A0 A2, a
 * two-byte length, id, payload, a two-byte sum and B0 B3, with the high byte first in both
 * numbers.
 */
#include "gps/Sirf.h"

#include <gtest/gtest.h>

#include <vector>

namespace qf {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SirfTest, TextCommandsCarryTheirChecksum) {
  EXPECT_EQ(SirfBinaryCommand(4800), "$PSRF100,0,4800,8,1,0*0F\r\n");
  EXPECT_EQ(SirfBinaryCommand(9600), "$PSRF100,0,9600,8,1,0*0C\r\n");
  EXPECT_EQ(SirfEnableGsaCommand(), "$PSRF103,02,00,01,01*27\r\n");
}

// The length 0x18 counts the id as well as the payload, and the payload ends in the speed, 4800 =
// 0x12C0.
TEST(SirfTest, SwitchToNmeaFrameByteForByte) {
  auto payload = SirfNmeaModePayload(4800);
  Bytes frame = SirfFrame(kSirfSwitchToNmea, payload);
  // 23 payload bytes + id = 0x18; sum 0x81 + 12 + 0x12 + 0xC0 = 0x15F.
  const Bytes expected = {0xA0, 0xA2, 0x00, 0x18, 0x81, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01,
                          0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x12, 0xC0, 0x01, 0x5F, 0xB0, 0xB3};
  EXPECT_EQ(frame, expected);
}

TEST(SirfTest, OneByteMessagesByteForByte) {
  const std::uint8_t zero[1] = {0};
  const std::uint8_t one[1] = {1};
  EXPECT_EQ(SirfFrame(kSirfPollNavigationParameters, zero),
            (Bytes{0xA0, 0xA2, 0x00, 0x02, 0x98, 0x00, 0x00, 0x98, 0xB0, 0xB3}));
  EXPECT_EQ(SirfFrame(kSirfSetStaticNavigation, one),
            (Bytes{0xA0, 0xA2, 0x00, 0x02, 0x8F, 0x01, 0x00, 0x90, 0xB0, 0xB3}));
}

TEST(SirfTest, ChecksumKeepsFifteenBits) {
  Bytes payload(200, 0xFF);  // 51000 = 0xC738
  EXPECT_EQ(SirfChecksum(payload), 0x4738);
  // The id is summed too, so id 0xFF plus 199 payload bytes gives the same 51000; the sum sits
  // just before B0 B3.
  Bytes frame = SirfFrame(0xFF, Bytes(199, 0xFF));
  EXPECT_EQ(frame[frame.size() - 4], 0x47);
  EXPECT_EQ(frame[frame.size() - 3], 0x38);
}

TEST(SirfTest, ScanFindsFramesBehindNoiseAndRejectsBadOnes) {
  const std::uint8_t id[1] = {7};
  Bytes good = SirfFrame(41, id);  // 10 bytes
  Bytes noise = {'$', 'G', 0xA0, 0x13};
  Bytes badSum = good;
  // Byte 7 is the low byte of the sum: 41 + 7 = 0x30 becomes 0x31.
  badSum[7] ^= 1;
  Bytes huge = {0xA0, 0xA2, 0x7F, 0xFF, 0x00};

  struct Case {
    const char* name;
    Bytes data;
    SirfScan::Status status;
    std::size_t start;
    std::size_t consumed;
  };
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"empty", {}, SirfScan::None, 0, 0},
      {"no sync", noise, SirfScan::None, 0, 0},
      {"lone A0 at the end", {0x01, 0xA0}, SirfScan::None, 0, 0},
      {"header cut", {0x01, 0xA0, 0xA2, 0x00}, SirfScan::Incomplete, 1, 0},
      {"body cut", Bytes(good.begin(), good.end() - 3), SirfScan::Incomplete, 0, 0},
      {"frame", good, SirfScan::Frame, 0, 10},
      {"frame behind noise", cat(noise, good), SirfScan::Frame, 4, 14},
      {"wrong sum", cat(noise, badSum), SirfScan::BadFrame, 4, 6},
      {"impossible length", huge, SirfScan::BadFrame, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SirfScan scan = ScanSirfFrame(c.data);
    EXPECT_EQ(scan.status, c.status);
    // With None there is no frame start to compare.
    if (c.status != SirfScan::None) {
      EXPECT_EQ(scan.start, c.start);
    }
    // A bad frame uses up only the noise and its A0 A2 (4 + 2 = 6), so scanning can resume inside
    // it; an incomplete one uses up nothing.
    EXPECT_EQ(scan.consumed, c.consumed);
    if (c.status == SirfScan::Frame) {
      EXPECT_EQ(scan.payloadLength, 2u);
    }
  }
}

}  // namespace
}  // namespace qf
