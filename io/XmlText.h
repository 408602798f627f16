#pragma once
// UTF-16 text as the content of an XML element in a UTF-8 file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/StagingBuffer.h"
#include "platform/Text.h"

namespace qf {

// '&', '\'', '<' and '>' become "&amp;", "&apos;", "&lt;" and "&gt;"; the
// double quote stays (the text only ever goes into element content). Every
// other character is encoded as UTF-8; a surrogate pair becomes one 4-byte
// sequence. What XML 1.0 cannot hold at all (an unpaired surrogate, the
// control characters other than TAB, LF and CR, U+FFFE and U+FFFF) becomes
// U+FFFD, so that a stray character never makes the file unreadable.
std::string XmlText(WStringView text);
// The same appended to out, in one pass.
void AppendXmlText(std::string& out, WStringView text);
void AppendXmlText(StagingBuffer& out, WStringView text);
// The same for the text area of a tour file's text block (little-endian
// UTF-16, ending at its first zero unit or its end), decoded, escaped and
// encoded in one pass: AppendXmlText(out, DecodeText(data, bytes)).
void AppendXmlTextFromBlock(std::string& out, const std::uint8_t* data, std::size_t bytes);
void AppendXmlTextFromBlock(StagingBuffer& out, const std::uint8_t* data, std::size_t bytes);

}  // namespace qf
