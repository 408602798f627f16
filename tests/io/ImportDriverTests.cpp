// The import driver: names and filters, folder imports, tour files,
// failures, the hand-over of a second instance, the finished event seen
// from another process, imports side by side, the dialogs' folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <tuple>

#include "io/ImportDriverTestSupport.h"
#include "io/ProgressDialogModel.h"
#include "io/TxtImport.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"
#include "support/HelperProcess.h"
#include "tours/TourDocument.h"

namespace qf {
namespace {

using testing::ImportEnv;

// Runs the import driver on a simulated device and checks statuses, tour files, message boxes and
// the tours handed to a listener. Source files are written to host folders that stand for device
// paths, then imported by path, by folder, through the file dialog or through a second instance's
// message. A started import works on in the background, so WaitForImports must come before its
// tour or summary is read. The installed tour list, the platform services and the language module
// are shared by the whole process, so tests that swap them must put them back in the right order.
constexpr char kTwoPoints[] = "1;2;3;4\n5;6;7;8\n";
// A line in this form counts twice in the summary, as one track point and one waypoint, but a walk
// of the finished tour gives a single point that carries the name "Old Mill".
constexpr char kWaypoint[] = "47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geocache, Old Mill\n";

// --- names and filters ----------------------------------------------------------------------

TEST(ImportNames, FormatTargetAndPatterns) {
  // The extension is compared without regard to case, so "GpX" is taken like "gpx".
  EXPECT_EQ(FormatOfPath(u"\\a\\b.GpX"), ImportFormat::Gpx);
  EXPECT_EQ(FormatOfPath(u"\\a\\b.tur"), ImportFormat::Tur);
  EXPECT_EQ(FormatOfPath(u"\\a.txt\\readme"), ImportFormat::None);  // a dot in a folder is no extension
  EXPECT_EQ(FormatOfPath(u"\\a\\b.doc"), ImportFormat::None);
  EXPECT_EQ(ImportTargetPath(u"\\Storage Card\\caches.gpx"), u"\\Storage Card\\caches.TUR");
  // Only the text after the last dot is replaced: "x.y.loc" becomes "x.y.TUR", not "x.TUR".
  EXPECT_EQ(ImportTargetPath(u"\\x.y.loc"), u"\\x.y.TUR");

  const WString filter = ImportFilter();
  EXPECT_EQ(FormatOfPath(u"\\pq\\1234567.Zip"), ImportFormat::Zip);
  const WString expected[] = {u"*.tur", u"*.txt", u"*.gpx", u"*.kml", u"*.loc", u"*.zip", u"*.*"};
  // The index counts from 0 in the order of the filter list, so 1 stands for "*.txt" and 2 for
  // "*.gpx". Later tests set filterIndex to these bare numbers, so a new entry in the middle of
  // the list would change what they import.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(FilterPatterns(filter, i), expected[i]) << i;
  EXPECT_EQ(FilterPatterns(filter, kAllFilesFilterIndex), u"*.*");
  // An index outside the list gives an empty pattern, and an empty pattern matches no name (see
  // the table below), so a bad index imports nothing rather than everything.
  EXPECT_EQ(FilterPatterns(filter, 7), u"");
  EXPECT_EQ(FilterPatterns(filter, -1), u"");

  struct Case {
    const char16_t* patterns;
    const char16_t* name;
    bool matches;
  };
  // The extensions must agree in full: "gp" is too short for "*.gpx", "gpxx" too long, and
  // "a.gpx.txt" counts as "txt". A list parted by semicolons matches when one of its patterns
  // does. "README" has no dot at all and still passes "*.*".
  const Case cases[] = {
      {u"*.gpx", u"a.GPX", true},
      {u"*.gpx", u"a.gpx.txt", false},
      {u"*.gpx", u"a.gp", false},
      {u"*.gpx", u"a.gpxx", false},
      {u"*.*", u"README", true},
      {u"*", u"a.b", true},
      {u"*.bpw;*.jgw;*.pgw", u"m.JGW", true},
      {u"*.bpw;*.jgw", u"m.pgw", false},
      {u"", u"a.gpx", false},
      {u"x.*", u"a.kml", true},    // only the text after the last dot counts
      {u"*.g*", u"a.gpx", false},  // which is no wildcard unless it starts with '*'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPatterns(c.patterns, c.name), c.matches) << ToUtf8(c.patterns) << " / " << ToUtf8(c.name);
  }
}

// --- folder and tour-file imports -------------------------------------------------------------

// A tour file with two track points, written through the document code.
void WriteTourFile(WStringView path) {
  // Creating the document also enters the tour in whichever list is installed at that moment.
  // Callers that want only the file on disk must therefore install another list first. The
  // document is closed when the function returns.
  TourDocument doc(nullptr, path, -1, kTourMapCacheList, false);
  TourPoint p{TourPoint::NoTime{}};
  doc.AppendPoint(1, 1, 0, 0, false, 0, &p, false);
  doc.AppendPoint(1, 1, 0, 0, false, 0, &p, true);
}

class FolderImport : public ::testing::Test {
 protected:
  // The folder mixes a plain text file, one with an upper-case extension, a tour file, a file of
  // unknown type that holds a valid point line, and a directory with a text file's name. What is
  // left out is thus left out for its extension or its kind, not for its content.
  void SetUp() override {
    env.Write("Caches/a.txt", kTwoPoints);
    env.Write("Caches/b.TXT", kWaypoint);
    env.Write("Caches/notes.doc", "1;2;3;4\n");
    std::filesystem::create_directories(env.Host("Caches/sub.txt"));  // a folder is never imported
    {
      // The scratch list takes the entry that writing c.TUR makes, so env.list starts without it
      // and a later FindByPath shows whether the driver loaded the file. env.list is installed
      // again before scratch goes out of scope; otherwise the program would be left with a list
      // that no longer exists.
      TourMapList scratch;
      InstallTourMapList(&scratch);
      WriteTourFile(u"\\Caches\\c.TUR");
      InstallTourMapList(&env.list);
    }
  }
  // Keeps the order of the results, which is the name order of the files, so a test can compare
  // the whole folder with one list of statuses.
  std::vector<ImportStatus> Statuses(const std::vector<ImportResult>& results) {
    std::vector<ImportStatus> s;
    for (const auto& r : results) s.push_back(r.status);
    return s;
  }
  ImportEnv env;
};

TEST_F(FolderImport, TxtFilterImportsOnlyTextFiles) {
  // Files the filter does not admit get no result at all, which is why only two statuses come
  // back. Under "All files" notes.doc does get one, namely Ignored.
  env.driver->filterIndex = 1;  // "TXT files"
  const auto results = env.driver->ImportPath(u"\\Caches");
  env.driver->WaitForImports();
  EXPECT_EQ(Statuses(results), (std::vector{ImportStatus::Started, ImportStatus::Started}));
  EXPECT_EQ(results[0].tourPath, u"\\Caches\\a.TUR");
  EXPECT_EQ(results[1].tourPath, u"\\Caches\\b.TUR");
  EXPECT_EQ(env.Summaries().size(), 2u);
  EXPECT_EQ(env.Walk(u"\\Caches\\a.TUR").size(), 2u);
  EXPECT_EQ(env.Walk(u"\\Caches\\b.TUR").size(), 1u);
  EXPECT_EQ(env.list.FindByPath(kTourMapCacheList, u"\\Caches\\c.TUR"), nullptr);
  // The wait cursor is shown once for the whole folder, not once per file, and the depth of 0
  // proves that showing and hiding are balanced.
  EXPECT_EQ(env.platform.waitCursor.shows, 1);
  EXPECT_EQ(env.platform.waitCursor.depth, 0);
}

TEST_F(FolderImport, AllFilesImportsEveryKnownKindAndLoadsTourFilesWithoutHandingThemOn) {
  env.driver->filterIndex = kAllFilesFilterIndex;
  // The path ends in a backslash here, unlike in the other folder tests, and the tour paths below
  // must still come out with a single separator.
  const auto results = env.driver->ImportPath(u"\\Caches\\");
  env.driver->WaitForImports();
  // a.txt, b.TXT, c.TUR, notes.doc (silently ignored); the folder is skipped.
  EXPECT_EQ(Statuses(results),
            (std::vector{ImportStatus::Started, ImportStatus::Started, ImportStatus::Loaded, ImportStatus::Ignored}));
  EXPECT_NE(env.list.FindByPath(kTourMapCacheList, u"\\Caches\\c.TUR"), nullptr);
  // The two imports were handed on; the tour file found in the folder was not.
  std::vector<WString> handed;
  for (const auto& t : env.listener.tours()) handed.push_back(t.tourPath);
  // Imports that run at the same time finish in no fixed order, so the paths are sorted before
  // they are compared.
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed, (std::vector<WString>{u"\\Caches\\a.TUR", u"\\Caches\\b.TUR"}));
  // Only the two summaries: nothing about the document file.
  EXPECT_EQ(env.platform.messageBoxes.shown().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(env.Host("Caches/notes.TUR")));
}

TEST_F(FolderImport, SecondFileOfTheSameTourIsRefusedWithAMessage) {
  // a.txt and a.loc both make a.TUR: the later one in name order is told
  // off, whether the first is still running or already done; its
  // waypoints do not replace the first one's.
  env.Write("Caches/a.loc",
            "<?xml version=\"1.0\"?><loc version=\"1.0\"><waypoint><name id=\"GC1\">Mill</name>"
            "<coord lat=\"47.5\" lon=\"11.25\"/></waypoint></loc>\n");
  // "a.loc" sorts before "a.txt", so the LOC file gets the target a.TUR and the text file is
  // answered with Busy.
  env.driver->filterIndex = kAllFilesFilterIndex;
  const auto results = env.driver->ImportPath(u"\\Caches");
  env.driver->WaitForImports();
  // a.loc, a.txt, b.TXT, c.TUR, notes.doc.
  EXPECT_EQ(Statuses(results), (std::vector{ImportStatus::Started, ImportStatus::Busy, ImportStatus::Started,
                                            ImportStatus::Loaded, ImportStatus::Ignored}));
  EXPECT_EQ(results[1].tourPath, u"\\Caches\\a.TUR");
  std::vector<WString> warnings;
  for (const MessageBoxRequest& box : env.platform.messageBoxes.shown())
    if (box.icon == MessageIcon::Warning) warnings.push_back(box.text);
  EXPECT_EQ(warnings,
            std::vector<WString>{
                u"\\Caches\\a.txt was not imported: \\Caches\\a.TUR is imported from another file of the folder!"});
  // The two summaries belong to a.loc and b.TXT. The refused file has its warning and no summary,
  // and c.TUR is loaded without a word.
  EXPECT_EQ(env.Summaries().size(), 2u);
  const auto points = env.Walk(u"\\Caches\\a.TUR");
  ASSERT_EQ(points.size(), 1u);  // the LOC waypoint, not a.txt's two points
  EXPECT_EQ(points[0].name, u"Mill");
}

// The driver's own warnings speak the program's language, as its summaries do.
TEST_F(FolderImport, TheSameListWarningSpeaksTheProgramsLanguage) {
  // The language module is looked for in the test's own program folder, so it has to be copied
  // there before LoadLanguageModule can find it.
  std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", env.dir / "program" / "ZubDEU.DLL");
  // A LOC file without waypoints is enough, since the clash comes from the target name and not
  // from what the file stores.
  env.Write("Caches/a.loc", "<?xml version=\"1.0\"?><loc version=\"1.0\"></loc>\n");
  env.driver->filterIndex = kAllFilesFilterIndex;
  struct Case {
    const char16_t* language;
    const char* caption;
    const char* text;
  };
  // The German case comes first and the empty one last, so the loop ends with the module released
  // and the tests that follow get the built-in texts. The second pass imports the same folder
  // again and must give one warning again: the targets taken in one folder import do not count in
  // the next.
  const Case cases[] = {
      {u"DEU", "Tour-Import",
       "\\Caches\\a.txt wurde nicht importiert: \\Caches\\a.TUR wird aus einer anderen Datei des Ordners importiert!"},
      {u"", "Tour Import",
       "\\Caches\\a.txt was not imported: \\Caches\\a.TUR is imported from another file of the folder!"},
  };
  // The boxes of both passes pile up in the same record. This index marks where the current pass
  // begins, so that the German warning is not counted again in the English pass.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.language));
    if (*c.language != 0) {
      ASSERT_TRUE(LoadLanguageModule(c.language));
    } else {
      ReleaseLanguageModule();
    }
    env.driver->ImportPath(u"\\Caches");
    env.driver->WaitForImports();
    const std::vector<MessageBoxRequest> shown = env.platform.messageBoxes.shown();
    std::vector<MessageBoxRequest> warnings;
    for (std::size_t i = seen; i < shown.size(); ++i)
      if (shown[i].icon == MessageIcon::Warning) warnings.push_back(shown[i]);
    seen = shown.size();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(ToUtf8(warnings[0].caption), c.caption);
    EXPECT_EQ(ToUtf8(warnings[0].text), c.text);
  }
}

// A folder chosen at "All files" holds files that are no cache lists (a
// readme): one that stores nothing makes no list beside it; a list already
// there is replaced as always, and the same file chosen alone makes one.
TEST_F(FolderImport, AFileOfTheFolderWithNothingInItMakesNoNewList) {
  env.Write("Caches/readme.txt", "Hello\nThis is no point list.\n");
  // This text stores nothing either, but it has a tour file at its target. Together with
  // readme.txt it shows that the old list alone decides whether an empty result is written.
  env.Write("Caches/old.txt", "no points either\n");
  {
    TourMapList scratch;
    InstallTourMapList(&scratch);
    WriteTourFile(u"\\Caches\\old.TUR");
    InstallTourMapList(&env.list);
  }
  env.driver->filterIndex = kAllFilesFilterIndex;
  env.driver->ImportPath(u"\\Caches");
  env.driver->WaitForImports();
  EXPECT_FALSE(std::filesystem::exists(env.Host("Caches/readme.TUR")));
  EXPECT_TRUE(env.Walk(u"\\Caches\\old.TUR").empty());  // replaced by the empty import
  EXPECT_EQ(env.Walk(u"\\Caches\\a.TUR").size(), 2u);
  // An import that makes no list is still handed to the listener, marked as left out, so the
  // listener can tell it from one that stored a tour.
  std::vector<WString> leftOut;
  for (const auto& t : env.listener.tours())
    if (t.leftOut) leftOut.push_back(t.sourcePath);
  EXPECT_EQ(leftOut, std::vector<WString>{u"\\Caches\\readme.txt"});

  // Chosen alone, the same text does make a list, although it is just as empty.
  ASSERT_EQ(env.driver->ImportFile(u"\\Caches\\readme.txt", false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  EXPECT_TRUE(std::filesystem::exists(env.Host("Caches/readme.TUR")));
}

// Imports of a folder run side by side and report in the same words: every
// box names its file, and the navigator's texts stay as they are.
TEST_F(FolderImport, EveryMessageNamesItsFile) {
  // A file of zero bytes fails in the parser and still ends with a summary, so each of the two
  // empty files accounts for two boxes. With one each for a.txt and b.TXT that makes six; c.TUR
  // and notes.doc add none.
  env.Write("Caches/empty.gpx", "");
  env.Write("Caches/hollow.kml", "");
  env.driver->filterIndex = kAllFilesFilterIndex;
  env.driver->ImportPath(u"\\Caches");
  env.driver->WaitForImports();
  struct Box {
    WString subject, caption, text;
    bool operator==(const Box&) const = default;
    // The order in which boxes of parallel imports appear is not fixed, so they are sorted by
    // file, then caption, then text.
    bool operator<(const Box& o) const {
      return std::tie(subject, caption, text) < std::tie(o.subject, o.caption, o.text);
    }
  };
  std::vector<Box> shown;
  for (const MessageBoxRequest& box : env.platform.messageBoxes.shown())
    shown.push_back({box.subject, box.caption, box.text});
  std::sort(shown.begin(), shown.end());
  // The entries must stand in sorted order, as they are compared position by position. For
  // hollow.kml "KML Import" comes before "Tour Import"; for empty.gpx the captions are equal and
  // the text starting with "0" comes before the one starting with "Error".
  const std::vector<Box> expected = {
      {u"\\Caches\\a.txt", u"Tour Import", u"2 track points and 0 waypoints/POI's imported!"},
      {u"\\Caches\\b.TXT", u"Tour Import", u"1 track points and 1 waypoints/POI's imported!"},
      {u"\\Caches\\empty.gpx", u"Tour Import", u"0 track points and 0 waypoints/POI's imported!"},
      {u"\\Caches\\empty.gpx", u"Tour Import", u"Error GPS file!\r\nLine=1 Column=0, err=3, no element found"},
      {u"\\Caches\\hollow.kml", u"KML Import", u"Error 0x3, line 1, byte 0"},
      {u"\\Caches\\hollow.kml", u"Tour Import", u"0 track points and 0 waypoints/POI's imported!"},
  };
  // This must stop the test on a mismatch, because the loop below reads shown at each index of
  // expected and would run past the end of a shorter list.
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ToUtf8(shown[i].subject), ToUtf8(expected[i].subject)) << i;
    EXPECT_EQ(ToUtf8(shown[i].caption), ToUtf8(expected[i].caption)) << i;
    EXPECT_EQ(ToUtf8(shown[i].text), ToUtf8(expected[i].text)) << i;
  }
}

TEST_F(FolderImport, ChosenTourFileIsLoadedAndHandedOnWithoutSummary) {
  // Loading a tour file is done when the call returns, so no wait is needed here. Chosen by itself
  // the file is handed to the listener, whereas one met in a folder import is only loaded.
  const ImportResult result = env.driver->ImportFile(u"\\Caches\\c.TUR", false);
  EXPECT_EQ(result.status, ImportStatus::Loaded);
  ASSERT_EQ(env.listener.tours().size(), 1u);
  const ImportedTour handed = env.listener.tours()[0];
  EXPECT_EQ(handed.format, ImportFormat::Tur);
  // The listener gets the very object that the list holds, not a second one. Loading the file
  // again closes it, so handed.tour must not be used after the second ImportFile below.
  EXPECT_EQ(handed.tour, env.list.FindByPath(kTourMapCacheList, u"\\Caches\\c.TUR"));
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());
  EXPECT_TRUE(env.platform.progress.created().empty());
  EXPECT_FALSE(env.list.IsInUse(handed.tour));
  EXPECT_EQ(env.Walk(u"\\Caches\\c.TUR").size(), 2u);  // loading leaves the file as it was

  // Loading it again closes the first load: one list entry.
  env.driver->ImportFile(u"\\Caches\\c.TUR", false);
  EXPECT_EQ(env.list.Count(kTourMapCacheList), 1);
}

TEST_F(FolderImport, ImportReplacesTheTourLoadedFromItsTarget) {
  // The tour is loaded first so that the import finds its target c.TUR already listed. It is not
  // in use, so the import may close and replace it: still one entry, but with the one named point
  // instead of the two written at set-up.
  env.driver->ImportFile(u"\\Caches\\c.TUR", false);
  env.Write("Caches/c.txt", kWaypoint);
  ASSERT_EQ(env.driver->ImportFile(u"\\Caches\\c.txt", false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  EXPECT_EQ(env.list.Count(kTourMapCacheList), 1);
  const auto points = env.Walk(u"\\Caches\\c.TUR");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].name, u"Old Mill");
}

// --- failures --------------------------------------------------------------------------------

TEST(ImportFailures, UnknownExtensionAndMissingSourceLeaveNoTraces) {
  ImportEnv env;
  env.Write("notes.doc", kTwoPoints);
  EXPECT_EQ(env.driver->ImportFile(u"\\notes.doc", false).status, ImportStatus::Ignored);
  EXPECT_FALSE(std::filesystem::exists(env.Host("notes.TUR")));

  // A tour of the missing source's name is neither replaced nor listed anew.
  {
    TourMapList scratch;
    InstallTourMapList(&scratch);
    WriteTourFile(u"\\gone.TUR");
    InstallTourMapList(&env.list);
  }
  // The size is taken before the attempt, so the comparison shows whether the driver emptied or
  // extended the tour before it noticed that the source is missing.
  const auto before = std::filesystem::file_size(env.Host("gone.TUR"));
  EXPECT_EQ(env.driver->ImportFile(u"\\gone.txt", false).status, ImportStatus::SourceMissing);
  EXPECT_EQ(std::filesystem::file_size(env.Host("gone.TUR")), before);

  // A source that exists but cannot be read.
  env.Write("locked.txt", kTwoPoints);
  std::filesystem::permissions(env.Host("locked.txt"), std::filesystem::perms::none);
  if (::access(env.Host("locked.txt").c_str(), R_OK) != 0) {  // root reads everything
    EXPECT_EQ(env.driver->ImportFile(u"\\locked.txt", false).status, ImportStatus::SourceMissing);
    EXPECT_FALSE(std::filesystem::exists(env.Host("locked.TUR")));
  }
  // No import should be running at this point. Waiting anyway makes sure that one started by
  // mistake would have left its box, window or tour before the checks below.
  env.driver->WaitForImports();
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());
  EXPECT_TRUE(env.platform.progress.created().empty());
  EXPECT_TRUE(env.listener.tours().empty());
  EXPECT_EQ(env.list.Count(kTourMapCacheList), 0);
}

TEST(ImportFailures, ActiveCacheListIsNotReplaced) {
  ImportEnv env;
  // Written without a scratch list on purpose: the tour has to be listed in env.list before it can
  // be marked as in use.
  WriteTourFile(u"\\busy.TUR");  // listed in env.list
  Tour* listed = dynamic_cast<Tour*>(env.list.FindByPath(kTourMapCacheList, u"\\busy.TUR"));
  ASSERT_NE(listed, nullptr);
  env.list.SetInUse(listed, true);  // a recording writes it
  env.Write("busy.txt", kTwoPoints);
  EXPECT_EQ(env.driver->ImportFile(u"\\busy.txt", false).status, ImportStatus::Busy);
  // Being listed does not protect a tour; being in use does. The refusal comes before anything is
  // written, so both points are still there.
  EXPECT_EQ(env.Walk(u"\\busy.TUR").size(), 2u);
  ASSERT_EQ(env.platform.messageBoxes.shown().size(), 1u);
  EXPECT_EQ(env.platform.messageBoxes.shown()[0].icon, MessageIcon::Warning);
  env.list.SetInUse(listed, false);
}

// --- the hand-over of a second instance ------------------------------------------------------

TEST(ImportHandOver, AcceptsOnlyATerminatedPathWithinTheData) {
  ImportEnv env;
  env.Write("hand.txt", kTwoPoints);
  const WString path = u"\\hand.txt";
  WString terminated = path + u'\0';
  // The size is in bytes and includes the terminator: "\hand.txt" has 9 characters, with the
  // terminator 10, so 20 bytes. The cases below pass 18, which leaves the terminator out, and 19,
  // which cuts it in half.
  const std::size_t bytes = terminated.size() * sizeof(char16_t);

  struct Case {
    const char* what;
    std::uint32_t id;
    std::size_t size;
    bool accepted;
  };
  const Case cases[] = {
      {"other message", kImportFileMessage + 1, bytes, false},
      {"no data", kImportFileMessage, 0, false},
      {"terminator outside the size", kImportFileMessage, bytes - 2, false},
      {"odd size cuts the terminator", kImportFileMessage, bytes - 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(env.driver->HandOver(c.id, terminated.data(), c.size), c.accepted) << c.what;
  EXPECT_FALSE(env.driver->HandOver(kImportFileMessage, nullptr, 8));
  // The data holds only a terminator, 2 bytes. It is well formed, but an empty path is refused.
  const char16_t empty[] = u"";
  EXPECT_FALSE(env.driver->HandOver(kImportFileMessage, empty, sizeof empty));
  // A path longer than the program's path buffers.
  const WString tooLong = u"\\" + WString(300, u'x') + u".txt" + u'\0';
  EXPECT_FALSE(env.driver->HandOver(kImportFileMessage, tooLong.data(), tooLong.size() * 2));
  // HandOver's answer alone does not prove that nothing was started, so the test waits and then
  // checks that no summary came up.
  env.driver->WaitForImports();
  EXPECT_TRUE(env.Summaries().empty());

  // Unaligned data, more bytes than the path: the path up to its terminator.
  std::vector<char> unaligned(bytes + 9, 'z');
  std::memcpy(unaligned.data() + 1, terminated.data(), bytes);
  EXPECT_TRUE(env.driver->HandOver(kImportFileMessage, unaligned.data() + 1, bytes + 8));
  env.driver->WaitForImports();
  EXPECT_EQ(env.Summaries(), std::vector<WString>{u"2 track points and 0 waypoints/POI's imported!"});
}

// --- the finished event ------------------------------------------------------------------------

TEST(ImportFinishedEvent, AnotherProcessSeesTheEndOfAnImport) {
  ImportEnv env;
  EXPECT_TRUE(env.driver->FinishedEvent().IsOpen());
  EXPECT_FALSE(env.driver->FinishedEvent().IsSet());  // not signalled at creation
  testing::HelperProcess observer("import_event_waiter", {env.eventName, "10000"});
  ASSERT_TRUE(observer.Started());
  // Reading this line first makes sure that the other process is up and about to wait before the
  // import starts.
  ASSERT_EQ(observer.NextLine(), "waiting");
  env.Write("e.txt", kTwoPoints);
  ASSERT_EQ(env.driver->ImportFile(u"\\e.txt", false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  EXPECT_EQ(observer.NextLine(), "signalled");
  EXPECT_EQ(observer.Wait(), 0);
  EXPECT_FALSE(env.driver->FinishedEvent().IsSet());  // the observer took the signal
}

TEST(ImportFinishedEvent, SignalsDoNotPileUpAndAStaleOneIsClearedAtCreation) {
  // The process id keeps test runs that go on at the same time from sharing one event.
  const std::string name = "QuillferEventTest-" + std::to_string(getpid());
  {
    NamedEvent event(name);
    ASSERT_TRUE(event.Set());
    ASSERT_TRUE(event.Set());
    // Waiting by name takes the signal, just as the observer process does in the test above. The
    // check after it would find the event still set if the second Set had been counted separately.
    EXPECT_TRUE(NamedEvent::WaitFor(name, 1000));
    EXPECT_FALSE(event.IsSet());  // two sets without a waiter make one signal
    // Nobody takes this signal, so it outlives the event object and stands for what an earlier run
    // left behind.
    event.Set();
  }
  NamedEvent again(name);  // what an earlier run left is not a signal
  EXPECT_FALSE(again.IsSet());
  // The system-wide name contains the user id, which keeps the events of different users apart.
  EXPECT_NE(NamedEvent::SystemNameFor(name).find(std::to_string(getuid())), std::string::npos);
  // A named semaphore stays in the system after the last process has closed it, so the test
  // removes it itself.
  sem_unlink(NamedEvent::SystemNameFor(name).c_str());
}

// --- imports side by side ----------------------------------------------------------------------

// Holds every summary until `hold` imports have reached theirs (or the
// test releases them), so that the imports are known to run at once.
class GateMessageBoxes : public MessageBoxes {
 public:
  explicit GateMessageBoxes(int hold) : hold_(hold) {}
  MessageAnswer Show(const MessageBoxRequest& request) override {
    std::unique_lock<std::mutex> lock(mutex_);
    shown_.push_back(request);
    // Boxes without an icon are the summaries, and only these are held. A warning returns at once,
    // which matters because a refused ImportFile shows it on the test's own thread, where a wait
    // would also delay the call to Release.
    if (request.icon == MessageIcon::None) {
      ++arrived_;
      changed_.notify_all();
      // The wait gives up the mutex, so other imports can record their boxes meanwhile. arrived_
      // never goes down, so once the count is reached later summaries pass straight through. The
      // limit of ten seconds turns a missing import into a failed check instead of a hanging test.
      changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_ || arrived_ >= hold_; });
    }
    return MessageAnswer::Ok;
  }
  bool WaitForArrivals(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The gate stays open from here on, so an import started later is not held in its summary.
    released_ = true;
    changed_.notify_all();
  }
  std::vector<MessageBoxRequest> shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MessageBoxRequest> shown_;
  int hold_;
  int arrived_ = 0;
  bool released_ = false;
};

TEST(ImportsSideBySide, TwoImportsRunAtOnceEachWithItsOwnCounts) {
  ImportEnv env;
  GateMessageBoxes gate(2);
  // Copies the services in force and changes only the message boxes, so progress windows are still
  // recorded in env.platform. The scope is declared after the gate and therefore ends before it,
  // so the services do not go on pointing at a gate that is gone.
  PlatformServices services = Services();
  services.messageBoxes = &gate;
  ScopedServices scope(services);
  env.Write("one.txt", kTwoPoints);
  // Two waypoint lines and two plain lines make 4 track points and 2 waypoints, against 2 and 0
  // for the other file. Counts shared between the imports would show up as wrong numbers in one of
  // the summaries.
  env.Write("two.txt", std::string(kWaypoint) + kWaypoint + kTwoPoints);
  ASSERT_EQ(env.driver->ImportFile(u"\\one.txt", false).status, ImportStatus::Started);
  ASSERT_EQ(env.driver->ImportFile(u"\\two.txt", false).status, ImportStatus::Started);
  ASSERT_TRUE(gate.WaitForArrivals(2));
  EXPECT_EQ(ProgressDialog::OpenCount(), 0u);  // each closed its own window before the summary
  env.driver->WaitForImports();

  std::vector<WString> texts;
  for (const auto& box : gate.shown()) texts.push_back(box.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<WString>{u"2 track points and 0 waypoints/POI's imported!",
                                         u"4 track points and 2 waypoints/POI's imported!"}));
  EXPECT_EQ(env.Walk(u"\\one.TUR").size(), 2u);
  const auto two = env.Walk(u"\\two.TUR");
  ASSERT_EQ(two.size(), 4u);
  EXPECT_EQ(two[1].name, u"Old Mill");
  EXPECT_EQ(env.platform.progress.created().size(), 2u);
  // Each progress window is captioned with its file's name.
  std::vector<WString> titles;
  for (const auto& window : env.platform.progress.created()) titles.push_back(window.window->title());
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<WString>{u"one.txt", u"two.txt"}));
}

TEST(ImportsSideBySide, SecondImportIntoARunningTargetIsRefused) {
  ImportEnv env;
  // 99 summaries never arrive in this test, so the first import stays in its summary, and its
  // target stays taken, until Release is called.
  GateMessageBoxes gate(99);
  PlatformServices services = Services();
  services.messageBoxes = &gate;
  ScopedServices scope(services);
  env.Write("same.txt", kWaypoint);
  env.Write("same.loc", "<loc/>");
  ASSERT_EQ(env.driver->ImportFile(u"\\same.txt", false).status, ImportStatus::Started);
  ASSERT_TRUE(gate.WaitForArrivals(1));  // the first is in its summary, still writing
  EXPECT_EQ(env.driver->RunningImports(), 1u);
  // The factory takes over the document and the path and passes both on to the importer. With the
  // text importer behind LOC files as well, the refusal of same.loc can rest only on the shared
  // target same.TUR.
  env.driver->SetFactory(ImportFormat::Loc, [](ImportDriver& d, std::unique_ptr<TourDocument> doc, WString p) {
    return std::unique_ptr<Importer>(new TxtImport(d, std::move(doc), std::move(p)));
  });
  EXPECT_EQ(env.driver->ImportFile(u"\\same.txt", false).status, ImportStatus::Busy);
  EXPECT_EQ(env.driver->ImportFile(u"\\same.loc", false).status, ImportStatus::Busy);
  gate.Release();
  env.driver->WaitForImports();
  EXPECT_EQ(env.driver->RunningImports(), 0u);

  // The summary of the first import was recorded before the two refusals, so it is entry 0 and the
  // warnings are entries 1 and 2.
  const auto shown = gate.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].icon, MessageIcon::Warning);
  EXPECT_NE(ToUtf8(shown[1].text).find("\\same.TUR"), std::string::npos);
  EXPECT_EQ(env.Walk(u"\\same.TUR").size(), 1u);  // the first import's tour, whole
  // Once it is done the same target imports again.
  EXPECT_EQ(env.driver->ImportFile(u"\\same.txt", false).status, ImportStatus::Started);
  env.driver->WaitForImports();
}

// --- documents of imports -----------------------------------------------------------------------

TEST(ImportDocuments, AreForcedToStorageOnceInsteadOfPerRecord) {
  ImportEnv env;
  auto appendWaypoints = [](TourDocument& doc) {
    TourPoint p{TourPoint::NoTime{}};
    for (int i = 0; i < 60; ++i) {
      doc.AppendPoint(1, 1, 0, 0, true, 0, &p, true);
      doc.AppendRecord("Geocache", 0, 0, 0);
      doc.AppendPoint(1, 1, 0, 0, false, 0, &p, false);
    }
  };
  TourDocument bulk(nullptr, u"\\bulk.TUR", -1, kTourMapCacheList, false);
  // Creating a document may itself force data to storage, so the count after creation is the base
  // for both comparisons.
  const std::uint64_t atCreation = bulk.stats().storageFlushes;
  // Has to be set before the first record is written, as the check below allows no flush at all
  // during the 60 rounds.
  bulk.syncAtEnd = true;
  appendWaypoints(bulk);
  EXPECT_EQ(bulk.stats().storageFlushes, atCreation);

  TourDocument plain(nullptr, u"\\plain.TUR", -1, kTourMapCacheList, false);
  appendWaypoints(plain);
  // Without the flag each of the 60 rounds costs at least one flush. It is a lower bound, so a
  // document that flushes more often still passes.
  EXPECT_GE(plain.stats().storageFlushes, atCreation + 60);
}

// --- the dialogs and their folders -------------------------------------------------------------

// What the user chose and the import cannot start is said, not left to look
// as if nothing had been chosen; what it imports has its summary only.
TEST(ImportDialogs, AChoiceThatImportsNothingIsSaid) {
  ImportEnv env;
  env.Write("Downloads/notes.pdf", "%PDF-1.4\n");
  env.Write("Downloads/caches.txt", kTwoPoints);
  env.Write("Other/readme.doc", "text\n");
  struct Case {
    const char16_t* chosen;
    int filterIndex;
    const char* said;  // null: no warning
  };
  // Index 2 admits "*.gpx" only, and Downloads holds a PDF and a text file, so the folder has
  // nothing to offer. With all files admitted the text file is imported, and the PDF beside it is
  // passed over silently; it is named only when it is the file chosen.
  const Case cases[] = {
      {u"\\Downloads\\notes.pdf", kAllFilesFilterIndex,
       "\\Downloads\\notes.pdf cannot be imported: the import takes GPX, LOC, KML, TXT and ZIP files and cache lists "
       "(TUR)."},
      {u"\\Downloads\\gone.gpx", kAllFilesFilterIndex, "\\Downloads\\gone.gpx cannot be read."},
      {u"\\Other", kAllFilesFilterIndex, "\\Other holds no file of the chosen type to import."},
      {u"\\Downloads", 2, "\\Downloads holds no file of the chosen type to import."},  // GPX files only
      {u"\\Downloads", kAllFilesFilterIndex, nullptr},
      {u"\\Downloads\\caches.txt", kAllFilesFilterIndex, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.chosen));
    const std::size_t before = env.platform.messageBoxes.shown().size();
    env.platform.fileDialogs.answers.push_back(FileDialogResult{c.chosen, c.filterIndex});
    // A value means that the user chose something, even when nothing could be imported. Only a
    // cancelled dialog returns none.
    ASSERT_TRUE(env.driver->ImportCommand().has_value());
    env.driver->WaitForImports();
    std::vector<std::string> warnings;
    const std::vector<MessageBoxRequest> shown = env.platform.messageBoxes.shown();
    for (std::size_t i = before; i < shown.size(); ++i) {
      if (shown[i].icon != MessageIcon::Warning) continue;
      EXPECT_EQ(ToUtf8(shown[i].caption), "Tour Import");
      warnings.push_back(ToUtf8(shown[i].text));
    }
    EXPECT_EQ(warnings, c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
  }
}

TEST(ImportDialogs, ImportCommandUsesTheRememberedFolderAndFilter) {
  ImportEnv env;
  EXPECT_EQ(env.driver->tourFolder, u"\\My Documents\\Tessory\\GeoCaches");
  EXPECT_EQ(env.driver->poiFolder, env.driver->tourFolder);
  EXPECT_EQ(env.driver->filterIndex, kAllFilesFilterIndex);  // every file the import takes
  // No answer is queued for the dialog, which makes it behave as cancelled.
  EXPECT_FALSE(env.driver->ImportCommand().has_value());  // cancelled: nothing changes
  EXPECT_EQ(env.driver->tourFolder, u"\\My Documents\\Tessory\\GeoCaches");

  env.Write("Storage Card/caches.txt", kTwoPoints);
  env.platform.fileDialogs.answers.push_back(FileDialogResult{u"\\Storage Card\\caches.txt", 1});
  const auto results = env.driver->ImportCommand();
  env.driver->WaitForImports();
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].status, ImportStatus::Started);
  // What is remembered is the folder of the chosen file, not the file's path, together with the
  // filter used in the dialog.
  EXPECT_EQ(env.driver->tourFolder, u"\\Storage Card");
  EXPECT_EQ(env.driver->filterIndex, 1);

  const auto& requests = env.platform.fileDialogs.requests;
  // The cancelled dialog was recorded too, so the second request is the one that was answered. It
  // still opened in the default folder, since the new one is stored only after the answer.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].title, u"Select file");
  EXPECT_EQ(requests[1].filter, ImportFilter());
  EXPECT_EQ(requests[1].folder, u"\\My Documents\\Tessory\\GeoCaches");
  EXPECT_TRUE(requests[1].allowFolder);

  // The convert command starts where the import left off.
  env.driver->ConvertCommand();
  // No answer is left, so this dialog is cancelled as well, but its request shows the folder and
  // filter it was opened with.
  EXPECT_EQ(env.platform.fileDialogs.requests.back().folder, u"\\Storage Card");
  EXPECT_EQ(env.platform.fileDialogs.requests.back().filterIndex, 1);
}

TEST(ImportDialogs, FoldersComeFromTheSettings) {
  ImportEnv env;
  Registry registry;
  constexpr char16_t kKey[] = u"SOFTWARE\\Morvane\\Quillfer";
  // Of the folders parted by the semicolon only the first is used, and "GeoCaches" is added to it.
  // Both the tour folder and the POI folder start there.
  registry.SetString(RegRoot::LocalMachine, kKey, u"Folders", u"\\Data\\Caches;\\Other");
  OptionWords words;
  {
    // The driver gets a pointer to the settings, so they are declared first and outlive it. The
    // block ends both before the registry is changed for the second half.
    Settings settings(registry, env.fs, words, SettingsEnvironment{u"", {}, true});
    ImportDriver::Options options = env.Options();
    options.settings = &settings;
    ImportDriver driver(options);
    EXPECT_EQ(driver.tourFolder, u"\\Data\\Caches\\GeoCaches");
    EXPECT_EQ(driver.poiFolder, u"\\Data\\Caches\\GeoCaches");
  }
  // The "Folders" value is still present, so this shows that the two paths take precedence over
  // it. They are used as they stand, without "GeoCaches" added, and each sets its own folder.
  registry.SetString(RegRoot::LocalMachine, kKey, u"TPath", u"\\Tours");
  registry.SetString(RegRoot::LocalMachine, kKey, u"PPath", u"\\Points");
  Settings settings(registry, env.fs, words, SettingsEnvironment{u"", {}, true});
  ImportDriver::Options options = env.Options();
  options.settings = &settings;
  ImportDriver driver(options);
  EXPECT_EQ(driver.tourFolder, u"\\Tours");
  EXPECT_EQ(driver.poiFolder, u"\\Points");
}

}  // namespace
}  // namespace qf
