#include "io/XmlLimits.h"

#include <algorithm>
#include <climits>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qf {

bool XmlLimits::Scan(const char* data, std::size_t size, bool final) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  if (!started_ && size > 0) {
    // UTF-16 files show it in their first two bytes (a byte order mark or
    // the '<' of the declaration); everything else is read byte by byte.
    started_ = size >= 2 || final;
    if (size >= 2) {
      const unsigned a = bytes[0], b = bytes[1];
      if ((a == 0xFF && b == 0xFE) || (a == '<' && b == 0)) unitBytes_ = 2;
      if ((a == 0xFE && b == 0xFF) || (a == 0 && b == '<')) unitBytes_ = 2, bigEndian_ = true;
    }
  }
  for (; i < size; ++i) {
    if (unitBytes_ == 1) {
      // The bytes that cannot change the state are passed over at once.
      i = SkipRun(bytes, i, size);
      if (breach_ != Breach::None) return false;
      if (i == size) break;
    }
    std::uint32_t unit = bytes[i];
    if (unitBytes_ == 2) {
      if (pendingByte_ < 0) {
        pendingByte_ = static_cast<int>(unit);
        continue;
      }
      unit = bigEndian_ ? static_cast<std::uint32_t>(pendingByte_) << 8 | unit
                        : unit << 8 | static_cast<std::uint32_t>(pendingByte_);
      pendingByte_ = -1;
    }
    if (!Step(unit)) {
      breach_ = Breach::Size;
      return false;
    }
  }
  return true;
}

XML_Status XmlLimits::Parse(XML_Parser parser, const char* data, std::size_t size, bool final) {
  if (breach_ != Breach::None) return XML_STATUS_ERROR;
  if (stopped_) return XML_STATUS_OK;
  if (!Scan(data, size, final)) return XML_STATUS_ERROR;
  // Blocks are far below INT_MAX (the readers' are at most 300 000 bytes).
  const XML_Status status = XML_Parse(parser, data, static_cast<int>(size > INT_MAX ? INT_MAX : size), final ? 1 : 0);
  return stopped_ ? XML_STATUS_OK : status;
}

XML_Status XmlLimits::ParseBuffer(XML_Parser parser, const char* data, std::size_t size, bool final) {
  if (breach_ != Breach::None) return XML_STATUS_ERROR;
  if (stopped_) return XML_STATUS_OK;
  if (!Scan(data, size, final)) return XML_STATUS_ERROR;
  const XML_Status status = XML_ParseBuffer(parser, static_cast<int>(size > INT_MAX ? INT_MAX : size), final ? 1 : 0);
  return stopped_ ? XML_STATUS_OK : status;
}

void XmlLimits::Stop(XML_Parser parser) {
  if (stopped_) return;
  stopped_ = true;
  XML_StopParser(parser, XML_FALSE);
}

std::size_t XmlLimits::SkipRun(const unsigned char* bytes, std::size_t i, std::size_t size) {
  const unsigned char* from = bytes + i;
  const std::size_t rest = size - i;
  const unsigned char* stop = nullptr;
  bool counted = true;
  switch (state_) {
    case State::Text: {
      // Text and the short references in it ("&lt;" and the like, which
      // end as text again): up to the next '<', or a '&' whose reference
      // does not end with ';' soon.
      const unsigned char* const last = from + rest;
      const unsigned char* p = from;
      const unsigned char* tag = nullptr;
      counted = false;
      // No reference in a run shorter than the bound can exceed it, and
      // the '<' opens markup whether a reference was open or not: the run
      // goes at once. So does a start or end tag that ends in the block
      // within the bound, after which the text goes on.
      // One pass over the bytes that matter here ('<', '>' and quotes),
      // sixteen at a time: in text a '<' opens a tag, in a tag a quote
      // opens a value and '>' ends it, in a value only its own quote counts.
      enum class In { Text, Tag, Value } in = In::Text;
      unsigned char quote = 0;
      bool done = false;
      // Answers true when the scan ends at q (stop or tag set).
      const auto see = [&](const unsigned char* q) {
        const unsigned char c = *q;
        switch (in) {
          case In::Text:
            if (c != '<') return false;
            tag = q;
            if (static_cast<std::size_t>(tag - p) > kMaxXmlMarkupBytes) return true;
            if (tag + 1 >= last || tag[1] == '!' || tag[1] == '?') {
              stop = tag;
              return true;
            }
            in = In::Tag;
            return false;
          case In::Tag:
            if (c == '>') {
              if (static_cast<std::size_t>(q - tag) + 1 > kMaxXmlMarkupBytes) {
                stop = tag;
                return true;
              }
              in = In::Text;
              p = q + 1;
              tag = nullptr;
            } else if (c == '"' || c == '\'') {
              quote = c;
              in = In::Value;
            }
            return false;
          case In::Value:
            if (c == quote) in = In::Tag;
            return false;
        }
        return false;
      };
      const unsigned char* at = p;
#ifdef __SSE2__
      for (; !done && last - at >= 16; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('<')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('>'))),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\''))));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
          if (see(at + __builtin_ctz(mask))) {
            done = true;
            break;
          }
        }
      }
#endif
      for (; !done && at < last; ++at) {
        const unsigned char c = *at;
        if ((c == '<' || c == '>' || c == '"' || c == '\'') && see(at)) done = true;
      }
      // A tag that does not end in the block goes to the state machine.
      if (!done && in != In::Text) stop = tag;
      if (stop != nullptr) break;
      const unsigned char* const textEnd = tag ? tag : last;
      for (;;) {
        const auto* amp = static_cast<const unsigned char*>(std::memchr(p, '&', static_cast<std::size_t>(textEnd - p)));
        if (amp == nullptr) {
          stop = tag;
          break;
        }
        const unsigned char* q = amp + 1;
        const unsigned char* const limit = std::min(textEnd, amp + 32);
        while (q < limit && *q != ';') ++q;
        if (q == limit) {
          stop = amp;
          break;
        }
        p = q + 1;  // the reference is done, text goes on
      }
      break;
    }
    case State::Tag: {
      // A tag's name, its attributes and the blanks between them, up to
      // its end; a value that does not end in the block stops at its quote.
      const unsigned char* q = from;
      const unsigned char* const last = from + rest;
      for (;;) {
        while (q < last && *q != '"' && *q != '\'' && *q != '>') ++q;
        if (q == last || *q == '>') break;
        const auto* close = static_cast<const unsigned char*>(
            std::memchr(q + 1, *q, static_cast<std::size_t>(last - q - 1)));
        if (close == nullptr) break;
        q = close + 1;
      }
      stop = q == last ? nullptr : q;
      break;
    }
    case State::Value: stop = static_cast<const unsigned char*>(std::memchr(from, static_cast<int>(quote_), rest)); break;
    case State::Comment: stop = static_cast<const unsigned char*>(std::memchr(from, '>', rest)); break;
    case State::CData:
      stop = static_cast<const unsigned char*>(std::memchr(from, '>', rest));
      counted = false;
      break;
    default: return i;
  }
  const std::size_t n = stop ? static_cast<std::size_t>(stop - from) : rest;
  if (n == 0) return i;
  if (n >= 2) {
    last_[0] = from[n - 2];
    last_[1] = from[n - 1];
  } else {
    last_[0] = last_[1];
    last_[1] = from[0];
  }
  if (counted && !Grow(n)) breach_ = Breach::Size;
  return i + n;
}

// An element exactly at the limit passes; the next one stops the parser for good, as XML_FALSE
// makes the stop final.
bool XmlLimits::Enter(XML_Parser parser) {
  if (++depth_ <= kMaxXmlDepth) return true;
  breach_ = Breach::Depth;
  XML_StopParser(parser, XML_FALSE);
  return false;
}

int XmlLimits::ErrorCode(XML_Parser parser) const {
  // After a size breach expat has not seen the block and has no error for it.
  if (breach_ != Breach::None) return static_cast<int>(XML_ERROR_ABORTED);
  return static_cast<int>(XML_GetErrorCode(parser));
}

const char* XmlLimits::ErrorText(XML_Parser parser) const {
  switch (breach_) {
    case Breach::Depth: return "elements nested deeper than 1000 levels";
    case Breach::Size: return "markup (an attribute, a tag, a comment) longer than 1 MB";
    case Breach::None: break;
  }
  const XML_LChar* text = XML_ErrorString(XML_GetErrorCode(parser));
  return text != nullptr ? text : "";
}

bool XmlLimits::Grow(std::size_t units) {
  // Counted in bytes: the tag <a> costs 3, or 6 in UTF-16.
  markupBytes_ += units * static_cast<std::size_t>(unitBytes_);
  return markupBytes_ <= kMaxXmlMarkupBytes;
}

// One unit of the input. Only the characters that begin and end markup
// matter; text between elements is streamed by expat and not counted.
bool XmlLimits::Step(std::uint32_t c) {
  const std::uint32_t before = last_[1], twoBefore = last_[0];
  last_[0] = last_[1];
  last_[1] = c;
  switch (state_) {
    case State::Text:
      if (c == '<') {
        state_ = State::Open;
        markupBytes_ = 0;
        return Grow(1);
      }
      if (c == '&') {
        state_ = State::Reference;
        markupBytes_ = 0;
        return Grow(1);
      }
      return true;
    case State::Reference:
      if (c == ';' || c == '<') state_ = c == '<' ? State::Open : State::Text;
      if (c == '<') markupBytes_ = 0;
      return Grow(1);
    case State::Open:
      state_ = c == '!' ? State::Bang : c == '?' ? State::Pi : State::Tag;
      // The nested call handles and counts c as part of the tag; Grow(0) adds nothing.
      if (state_ == State::Tag) return Step(c) && Grow(0);
      return Grow(1);
    case State::Bang:
      if (c == '-' && before == '-') {
        state_ = State::Comment;
      } else if (c == '[') {
        state_ = State::CData;  // streamed by expat: no bound
      } else if (c != '-') {
        state_ = State::Decl;
        bracketDepth_ = 0;
        return Step(c);
      }
      return Grow(1);
    case State::Comment:
      if (c == '>' && before == '-' && twoBefore == '-') state_ = State::Text;
      return Grow(1);
    case State::CData:
      if (c == '>' && before == ']' && twoBefore == ']') state_ = State::Text;
      return true;
    case State::Pi:
      if (c == '>' && before == '?') state_ = State::Text;
      return Grow(1);
    case State::Tag:
      if (c == '"' || c == '\'') {
        quote_ = c;
        afterValue_ = State::Tag;
        state_ = State::Value;
      } else if (c == '>') {
        state_ = State::Text;
      }
      return Grow(1);
    case State::Value:
      // Only the quote that opened the value ends it, so a '>' inside does not close the tag.
      if (c == quote_) state_ = afterValue_;
      return Grow(1);
    case State::Decl:
      if (c == '"' || c == '\'') {
        quote_ = c;
        afterValue_ = State::Decl;
        state_ = State::Value;
      } else if (c == '[') {
        // Within a DOCTYPE's brackets a '>' ends an inner declaration, not this one.
        ++bracketDepth_;
      } else if (c == ']') {
        if (bracketDepth_ > 0) --bracketDepth_;
      } else if (c == '>' && bracketDepth_ == 0) {
        state_ = State::Text;
      }
      return Grow(1);
  }
  return true;
}

}  // namespace qf
