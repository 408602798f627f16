// Cutting a sentence in one pass: fields, their count and the checksum
// verdict, for odd sentences and against a plain reference on random ones
// (the eight-byte scan must agree at every length and alignment).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gps/Nmea.h"
#include "gps/NmeaSentence.h"

namespace qf::testing {
namespace {

std::vector<std::string> FieldsOf(const NmeaSentence& cut) {
  std::vector<std::string> fields;
  for (int i = 0; i < cut.Count(); ++i) fields.emplace_back(cut.Field(i));
  return fields;
}

// The checksum text of body: two hexadecimal digits, upper or lower case.
std::string Sum(const std::string& body, bool lower = false) {
  char tail[8];
  std::snprintf(tail, sizeof tail, lower ? "%02x" : "%02X", NmeaChecksum(body));
  return tail;
}

TEST(NmeaSentenceTest, OddSentencesGiveTheirFieldsAndChecksumVerdict) {
  const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  const std::vector<std::string> ggaFields = {"123519", "4807.038", "N", "01131.000", "E", "1", "08",
                                              "0.9",    "545.4",    "M", "46.9",      "M", ""};
  const std::string longField(3000, '7');
  struct Case {
    std::string sentence;
    std::vector<std::string> fields;
    bool matches;
  } cases[] = {
      {gga + "*47", ggaFields, true},
      {gga + "*4F", ggaFields, false},
      // Lower-case hex, blanks before it, leading zeros, CR LF after it.
      {"$GPGSA,A,3*" + Sum("$GPGSA,A,3", true), {"A", "3"}, true},
      {"$GPGSA,A,3* \t" + Sum("$GPGSA,A,3"), {"A", "3"}, true},
      {"$GPGSA,A,3*00" + Sum("$GPGSA,A,3"), {"A", "3"}, true},
      {"$GPGSA,A,3*1" + Sum("$GPGSA,A,3"), {"A", "3"}, false},
      {"$GPGSA,A,3*" + Sum("$GPGSA,A,3") + "\r\n", {"A", "3"}, true},
      // No checksum text: reads as 0.
      {"$GPGSA,A,3*", {"A", "3"}, false},
      {"$GPGSA,A,3*zz", {"A", "3"}, false},
      // No '*': the data part runs to the end; a zero XOR passes.
      {"$GPGSA,A,3", {"A", "3"}, false},
      {"$AA", {}, true},
      {"$GPGGA,,,", {"", ""}, false},
      // Empty fields, a trailing comma, no comma at all.
      {"$GPGSV,,,*" + Sum("$GPGSV,,,"), {"", ""}, true},
      {"$GPGSV,1,*" + Sum("$GPGSV,1,"), {"1"}, true},
      {"$GPGSV,,1*" + Sum("$GPGSV,,1"), {"", "1"}, true},
      {"$GPGSV*" + Sum("$GPGSV"), {}, true},
      {"$GPGSV,*" + Sum("$GPGSV,"), {}, true},
      // A '*' before the first comma ends the data part there.
      {"$GPG*SV,1,2", {}, false},
      // The sum ends at a CR; the fields go on to the '*'.
      {"$GPGSA,A\r,3*" + Sum("$GPGSA,A"), {"A\r", "3"}, true},
      {"$GPGSA,A\r,3*" + Sum("$GPGSA,A,3"), {"A\r", "3"}, false},
      // A field far longer than the scan's words.
      {"$GPGGA," + longField + ",N*" + Sum("$GPGGA," + longField + ",N"), {longField, "N"}, true},
  };
  for (const Case& c : cases) {
    const NmeaSentence cut(c.sentence.c_str());
    EXPECT_EQ(cut.ChecksumMatches(), c.matches) << c.sentence.substr(0, 80);
    EXPECT_EQ(FieldsOf(cut), c.fields) << c.sentence.substr(0, 80);
  }
}

TEST(NmeaSentenceTest, FieldsPastTheLastOrTheLimitReadEmpty) {
  std::string body = "$GPGSV";
  for (int i = 0; i < 40; ++i) body += "," + std::to_string(i);
  const std::string sentence = body + "*" + Sum(body);
  const NmeaSentence cut(sentence.c_str());
  EXPECT_TRUE(cut.ChecksumMatches());
  EXPECT_EQ(cut.Count(), NmeaSentence::kMaxFields);
  for (int i = 0; i < NmeaSentence::kMaxFields; ++i) EXPECT_EQ(cut.Field(i), std::to_string(i));
  EXPECT_EQ(cut.Field(NmeaSentence::kMaxFields), "");

  const NmeaSentence shortOne("$GPGSV,7,8*00");
  EXPECT_EQ(shortOne.Field(1), "8");
  EXPECT_EQ(shortOne.Field(2), "");
}

// The plain reading of the rules, byte by byte.
struct Reference {
  std::vector<std::string> fields;  // as many as a reader stopping at the end sees
  bool matches = false;

  explicit Reference(const std::string& s) {
    const std::size_t star = s.find('*');
    const std::string data = s.substr(0, star);
    const std::size_t comma = data.find(',');
    if (comma != std::string::npos) {
      std::string field;
      for (std::size_t i = comma + 1; i < data.size(); ++i) {
        if (data[i] == ',') {
          fields.push_back(field);
          field.clear();
        } else {
          field += data[i];
        }
      }
      // An empty piece after a last ',' is not seen.
      if (!field.empty()) fields.push_back(field);
    }
    unsigned given = 0;
    if (star != std::string::npos) {
      std::size_t i = star + 1;
      while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
      for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        given = std::min(0xFFFFu, given * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10));
      }
    }
    matches = given == NmeaChecksum(s);
  }
};

TEST(NmeaSentenceTest, RandomSentencesAgreeWithAPlainReading) {
  std::mt19937 random(19);
  const std::string alphabet = "0123456789,,,,,..-AEGNPSW \r*";
  std::uniform_int_distribution<int> letter(0, static_cast<int>(alphabet.size()) - 1);
  std::uniform_int_distribution<int> length(0, 90);
  for (int n = 0; n < 20000; ++n) {
    std::string s = "$GPGSV";
    const int size = length(random);
    for (int i = 0; i < size; ++i) s += alphabet[static_cast<std::size_t>(letter(random))];
    // Half of them with the right checksum after their first '*'.
    if (n % 2 == 0) {
      const std::string body = s.substr(0, s.find('*'));
      s = body + "*" + Sum(body);
    }
    Reference expected(s);
    // Past the limit only the first kMaxFields fields are kept.
    if (expected.fields.size() > NmeaSentence::kMaxFields) expected.fields.resize(NmeaSentence::kMaxFields);
    const NmeaSentence cut(s.c_str());
    ASSERT_EQ(cut.ChecksumMatches(), expected.matches) << s;
    ASSERT_EQ(FieldsOf(cut), expected.fields) << s;
  }
}

}  // namespace
}  // namespace qf::testing
