// The file dialog's rules without widgets: file types, their patterns and
// the answer of OK.
#include "app/FileChoice.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

// A filter is pairs of lines, description then patterns, ended by an empty line. In the third case
// the leading "*.x" has no description before it and is dropped, and A is followed by B rather
// than by patterns, so A keeps an empty pattern list. An empty first line ends the list at once,
// even with a full pair after it.
TEST(FileChoice, FilterListsGiveTheirTypes) {
  struct Case {
    const char16_t* filter;
    std::vector<FileType> types;
  };
  for (const Case& c : {
           Case{u"TUR files\n*.tur\nAll files\n*.*\n\n", {{u"TUR files", u"*.tur"}, {u"All files", u"*.*"}}},
           Case{u"Worlds\n*.bpw;*.jgw;*.pgw\n\n", {{u"Worlds", u"*.bpw;*.jgw;*.pgw"}}},
           // No end mark, a description without patterns, a stray pattern list first.
           Case{u"*.x\nA\nB\n*.b", {{u"A", u""}, {u"B", u"*.b"}}},
           Case{u"\nA\n*.a\n\n", {}},
           Case{u"", {}},
       }) {
    const std::vector<FileType> types = ParseFileTypes(c.filter);
    // The loop below indexes both vectors, so a different count has to end the test here.
    ASSERT_EQ(types.size(), c.types.size()) << ToUtf8(c.filter);
    for (std::size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ(types[i].description, c.types[i].description);
      EXPECT_EQ(types[i].patterns, c.types[i].patterns);
    }
  }
}

// Case is ignored ("a.PGW" matches "*.pgw"), and "*.*" also takes a name without a dot.
TEST(FileChoice, NamesMatchAnyOfTheTypesPatterns) {
  EXPECT_TRUE(MatchesFileType(u"a.PGW", u"*.bpw;*.jgw;*.pgw"));
  EXPECT_TRUE(MatchesFileType(u"README", u"*.*"));
  EXPECT_FALSE(MatchesFileType(u"a.gpx", u"*.bpw;*.jgw"));
  EXPECT_FALSE(MatchesFileType(u"a.gpx", u""));
  EXPECT_FALSE(MatchesFileType(u"a.gpx", u";;"));
}

TEST(FileChoice, TheAnswerIsFolderSeparatorName) {
  EXPECT_EQ(ComposeChoice(u"\\Tours", u"x.gpx"), u"\\Tours\\x.gpx");
  EXPECT_EQ(ComposeChoice(u"\\Tours\\", u""), u"\\Tours\\");
  EXPECT_EQ(ComposeChoice(u"", u""), u"\\");
  // The folder is cut to kFileDialogEditChars; the 2 are the separator and the one-letter name.
  EXPECT_EQ(ComposeChoice(WString(300, u'a'), u"n").size(), kFileDialogEditChars + 2);
  EXPECT_EQ(WithoutTrailingSeparator(u"\\Tours\\"), u"\\Tours");
  EXPECT_EQ(WithoutTrailingSeparator(u"\\"), u"\\");
}

}  // namespace
}  // namespace qf
