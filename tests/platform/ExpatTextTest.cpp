// Character data from expat's UTF-8 build as the UTF-16 pieces the readers
// look at: the conversion itself, and where a chunk is cut.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ExpatText.h"
#include "platform/Text.h"

namespace qf {
namespace {

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(ExpatText, ConvertsWhatFromUtf8Gives) {
  // Random characters of every length class, surrogate pairs included.
  std::mt19937 random(19);
  std::uniform_int_distribution<int> kind(0, 4);
  for (int round = 0; round < 200; ++round) {
    WString text;
    const int length = round % 50;
    for (int i = 0; i < length; ++i) {
      switch (kind(random)) {
        case 0: text += static_cast<char16_t>(0x20 + random() % 0x5F); break;
        case 1: text += static_cast<char16_t>(0x80 + random() % 0x780); break;
        case 2: text += static_cast<char16_t>(0xE000 + random() % 0x2000); break;
        case 3: text += static_cast<char16_t>(0x800 + random() % 0xD000); break;
        default: {
          const char32_t c = 0x10000 + random() % 0x100000;
          text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
          text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
      }
    }
    const std::string utf8 = ToUtf8(text);
    std::vector<char16_t> out(utf8.size() + 1);
    const std::size_t n = ExpatToUtf16(utf8.data(), utf8.size(), out.data());
    EXPECT_EQ(WString(out.data(), n), text) << utf8;
  }
  EXPECT_EQ(ExpatToWString("gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"), u"gr\u00fc\u00df \U0001F600");
  EXPECT_EQ(ExpatToWString(nullptr), u"");
  // Never from expat, but never read beyond the text either.
  char16_t out[4];
  EXPECT_EQ(WString(out, ExpatToUtf16("a\xe2\x82", 3, out)), u"a\uFFFD\uFFFD");
}

struct Pieces {
  XML_Parser parser = nullptr;
  ExpatTextPieces pieces;
  std::vector<WString> seen;
};

extern "C" void CollectPieces(void* user, const XML_Char* text, int length) {
  auto* p = static_cast<Pieces*>(user);
  p->pieces.ForEach(p->parser, text, length,
                    [p](const char16_t* units, std::size_t n) { p->seen.emplace_back(units, n); });
}

// The pieces of a document's character data, the document fed in blocks.
std::vector<WString> PiecesOf(const std::string& document, std::size_t block) {
  Pieces p;
  p.parser = XML_ParserCreate(nullptr);
  XML_SetUserData(p.parser, &p);
  XML_SetCharacterDataHandler(p.parser, CollectPieces);
  for (std::size_t at = 0; at < document.size(); at += block)
    EXPECT_EQ(XML_Parse(p.parser, document.data() + at, static_cast<int>(std::min(block, document.size() - at)), 0),
              XML_STATUS_OK);
  EXPECT_EQ(XML_Parse(p.parser, nullptr, 0, 1), XML_STATUS_OK);
  XML_ParserFree(p.parser);
  return p.seen;
}

std::vector<std::size_t> Lengths(const std::vector<WString>& pieces) {
  std::vector<std::size_t> lengths;
  for (const WString& piece : pieces) lengths.push_back(piece.size());
  return lengths;
}

TEST(ExpatText, LongRunsOfTextAreCutIntoPiecesOfAtMost1024Units) {
  const std::string kEmoji = "\xf0\x9f\x98\x80";  // two units
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::size_t> lengths;
    std::string text;  // all pieces joined, as UTF-8
  } cases[] = {
      {"a short run", "abc", {3}, "abc"},
      {"exactly one piece", std::string(1024, 'a'), {1024}, std::string(1024, 'a')},
      {"a long run", std::string(2500, 'a'), {1024, 1024, 452}, std::string(2500, 'a')},
      {"two-byte characters", Repeat("\xc3\xa9", 1500), {1024, 476}, Repeat("\xc3\xa9", 1500)},
      {"pairs filling the piece", Repeat(kEmoji, 700), {1024, 376}, Repeat(kEmoji, 700)},
      {"a pair is never split", "a" + Repeat(kEmoji, 700), {1023, 378}, "a" + Repeat(kEmoji, 700)},
      {"line ends stay apart", std::string(1030, 'a') + "\r\nbbb", {1024, 6, 1, 3}, std::string(1030, 'a') + "\nbbb"},
      {"CDATA", "<![CDATA[" + std::string(2100, 'c') + "]]>", {1024, 1024, 52}, std::string(2100, 'c')},
      {"references stay whole", std::string(1100, 'a') + "&amp;&#x1F600;", {1024, 76, 1, 2},
       std::string(1100, 'a') + "&" + kEmoji},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lengths(PiecesOf("<a>" + c.content + "</a>", 1 << 20)), c.lengths) << c.what;
    // Fed in blocks, expat also ends a run at a block's end; the pieces
    // still keep to the bound and to whole pairs, and lose nothing.
    for (std::size_t block : {std::size_t{1000}, std::size_t{7}}) {
      WString joined;
      for (const WString& piece : PiecesOf("<a>" + c.content + "</a>", block)) {
        EXPECT_LE(piece.size(), ExpatTextPieces::kPieceUnits) << c.what;
        EXPECT_FALSE(!piece.empty() && piece.back() >= 0xD800 && piece.back() <= 0xDBFF) << c.what;
        joined += piece;
      }
      EXPECT_EQ(joined, FromUtf8(c.text)) << c.what << ", blocks of " << block;
    }
  }
  // An entity's text comes whole, however long.
  const std::string entity(3000, 'e');
  EXPECT_EQ(Lengths(PiecesOf("<!DOCTYPE a [<!ENTITY e \"" + entity + "\">]><a>&e;</a>", 1 << 20)),
            std::vector<std::size_t>{3000});
}

}  // namespace
}  // namespace qf
