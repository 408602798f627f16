#pragma once
// The program's string table: the texts of the user interface by resource
// id. English is built in; a language module replaces it while loaded.
//
// A language module ("Zub%s.DLL" in the program folder, e.g. ZubDEU.DLL) is
// a resource-only catalog, not code: UTF-8 text whose first line is the
// magic line "QUILLFER-STRINGS 1", followed by lines "<id><TAB><text>".
//   - id: decimal 1 ... 65535;
//   - text: escapes \n, \r, \t and \\ stand for line feed, carriage return,
//     tab and backslash; any other backslash is kept as it is;
//   - empty lines and lines starting with '#' are comments;
//   - a line without a TAB, with a bad id or a text longer than
//     kMaxStringChars is ignored (the rest of the file still counts);
//   - a later line for the same id replaces the earlier one;
//   - CR LF and LF line ends are both accepted.
// A file larger than kMaxCatalogBytes or without the magic line is no
// module. Ids the module lacks fall back to the English text.
//
// LoadString may be called from any thread (import workers build their
// summaries with it); loading and releasing happen on the user-interface
// thread.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"

namespace qf {

// Texts this program shows beyond the handheld's table, from 41000 on.
inline constexpr unsigned kMenuBarHiddenHint = 41001;
inline constexpr unsigned kFileNotFoundText = 41002;
inline constexpr unsigned kDataFolderLabel = 41003;
inline constexpr unsigned kLocalTimeTimeLabel = 41010;
inline constexpr unsigned kLocalTimeOffsetLabel = 41011;
inline constexpr unsigned kLocalTimeSyncLabel = 41012;
inline constexpr unsigned kPortNotFoundNotice = 41020;
inline constexpr unsigned kPortPermissionNotice = 41021;
inline constexpr unsigned kPortBusyNotice = 41022;
inline constexpr unsigned kPortFailedNotice = 41023;
inline constexpr unsigned kReceiverSearchNotice = 41024;
inline constexpr unsigned kReceiverFoundNotice = 41025;
inline constexpr unsigned kReceiverNotFoundNotice = 41026;
// The standard buttons' texts beyond OK and Cancel (kOkText, kCancelText).
inline constexpr unsigned kYesButtonText = 41032;
inline constexpr unsigned kNoButtonText = 41033;
inline constexpr unsigned kRetryButtonText = 41034;
inline constexpr unsigned kAbortButtonText = 41035;
inline constexpr unsigned kIgnoreButtonText = 41036;
inline constexpr unsigned kCloseButtonText = 41037;
// The shell's small dialogs and the file dialog.
inline constexpr unsigned kOkText = 41100;
inline constexpr unsigned kCancelText = 41101;
inline constexpr unsigned kRenameTitle = 41102;
inline constexpr unsigned kRenameOldLabel = 41103;
inline constexpr unsigned kRenameNewLabel = 41104;
inline constexpr unsigned kNetworkTitle = 41105;
inline constexpr unsigned kNetworkOwnAddressLabel = 41106;
inline constexpr unsigned kNetworkTargetAddressLabel = 41107;
inline constexpr unsigned kNetworkTargetPortLabel = 41108;
inline constexpr unsigned kNetworkSendText = 41109;
inline constexpr unsigned kHelpTitle = 41110;
inline constexpr unsigned kSelectFolderTitle = 41120;
inline constexpr unsigned kCopyText = 41121;
inline constexpr unsigned kCannotDeleteText = 41122;
inline constexpr unsigned kFolderRefusedText = 41123;
inline constexpr unsigned kDeleteFailedText = 41124;
inline constexpr unsigned kCopyFailedText = 41125;
inline constexpr unsigned kFileTypeLabel = 41126;

inline constexpr char kStringCatalogMagic[] = "QUILLFER-STRINGS 1";
inline constexpr std::size_t kMaxCatalogBytes = 1u << 20;
inline constexpr std::size_t kMaxStringChars = 4096;

// The built-in English text of an id; empty when the table has none.
WStringView EnglishString(unsigned id);
// The ids of the built-in table, ascending.
std::vector<unsigned> EnglishStringIds();

// The current language's text of id, else the English one, else empty.
WString LoadString(unsigned id);

struct StringCatalog {
  std::unordered_map<unsigned, WString> texts;
  std::size_t ignoredLines = 0;  // malformed lines skipped
};
// Nothing when the bytes are no catalog (no magic line, too large).
std::optional<StringCatalog> ParseStringCatalog(std::string_view bytes);
// The catalog escape of one text (the inverse of the parser's unescaping).
std::string EscapeCatalogText(WStringView text);

// Fills a string-table text with arguments given as texts: every printf
// conversion of format ("%s", "%d", "%ld", "%2.2d" ...) is replaced by the
// next argument (nothing once they run out), "%%" by "%". A translated text
// is never handed to printf, so a module cannot make the program read
// arguments that are not there.
WString FormatText(WStringView format, std::initializer_list<WStringView> args);

// "Zub" + code + ".DLL".
WString LanguageModuleName(WStringView code);
// Releases the loaded module, then loads the program folder's module of
// code and makes its texts current. False (English serves) when the code
// is empty or not 1 ... 8 ASCII letters and digits (it becomes part of a
// file name), or the module is missing or no catalog.
bool LoadLanguageModule(WStringView code);
// Back to English.
void ReleaseLanguageModule();
// The code of the loaded module; empty with English.
WString LoadedLanguageModule();
// How often a module file was read since start (the language switch reads
// only when the language changes).
unsigned LanguageModuleReads();

}  // namespace qf
