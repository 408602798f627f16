#pragma once
// Bounds on what a hostile XML file can make a reader hold in memory: the
// nesting depth of elements and the size of one piece of markup (a tag
// with its attributes, an attribute value, a comment, a declaration, an
// entity reference). Expat keeps every open element and the whole piece
// of markup being read, so without bounds ten million unclosed elements
// or one attribute of fifty megabytes cost memory many times their size.
// The bounds lie far above anything a real GPX, KML or LOC file holds.
//
// Use: Parse() instead of XML_Parse (each block is scanned before expat
// sees it, so expat never holds more than one block beyond the size
// bound), Enter() and Leave() in the element handlers, and ErrorCode() and
// ErrorText() in place of expat's after a failed parse.
//
// A reader whose writes failed ends the parse with Stop(): the rest of the
// file would only be read to be thrown away.

#include <cstddef>
#include <cstdint>

#include "platform/ExpatCheck.h"

namespace qf {

inline constexpr std::size_t kMaxXmlDepth = 1000;
inline constexpr std::size_t kMaxXmlMarkupBytes = 1u << 20;

class XmlLimits {
 public:
  // XML_Parse of one block, unless the block takes a piece of markup beyond
  // the size bound: then XML_STATUS_ERROR without parsing.
  XML_Status Parse(XML_Parser parser, const char* data, std::size_t size, bool final);
  // The same for a block read into expat's own buffer (XML_GetBuffer):
  // XML_ParseBuffer of its first size bytes, without XML_Parse's copy.
  XML_Status ParseBuffer(XML_Parser parser, const char* data, std::size_t size, bool final);
  // In the start handler: false, with the parser stopped, when the element
  // lies deeper than the bound (the handler then does nothing more).
  bool Enter(XML_Parser parser);
  // In the end handler.
  void Leave() {
    if (depth_ > 0) --depth_;
  }

  bool Exceeded() const { return breach_ != Breach::None; }
  // In a handler: ends the parse without an error; Parse() then answers
  // XML_STATUS_OK and parses nothing more.
  void Stop(XML_Parser parser);
  bool Stopped() const { return stopped_; }
  // XML_ERROR_ABORTED when a bound ended the parse, else expat's code.
  int ErrorCode(XML_Parser parser) const;
  // The bound that ended the parse, else expat's text for the code.
  const char* ErrorText(XML_Parser parser) const;

  // For a new parse of the same or another document.
  void Reset() { *this = XmlLimits(); }

 private:
  enum class Breach { None, Depth, Size };
  enum class State { Text, Open, Bang, Tag, Value, Comment, CData, Pi, Decl, Reference };
  bool Step(std::uint32_t c);
  // From bytes[i] of a one-byte file: the index of the next byte Step must
  // see (size when none in the block), the bytes before it accounted for.
  std::size_t SkipRun(const unsigned char* bytes, std::size_t i, std::size_t size);
  bool Grow(std::size_t units);
  // Scans one block; false when it breaches the size bound.
  bool Scan(const char* data, std::size_t size, bool final);

  Breach breach_ = Breach::None;
  bool stopped_ = false;
  std::size_t depth_ = 0;
  // The scanner: input units (bytes, or 16-bit units of a UTF-16 file).
  bool started_ = false;
  int unitBytes_ = 1;
  bool bigEndian_ = false;
  int pendingByte_ = -1;
  State state_ = State::Text;
  State afterValue_ = State::Tag;
  std::uint32_t quote_ = 0;
  std::uint32_t last_[2] = {0, 0};  // the two units before the current one
  int bracketDepth_ = 0;
  std::size_t markupBytes_ = 0;  // of the piece of markup being read
};

}  // namespace qf
