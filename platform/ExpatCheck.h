#pragma once
// The core reads all XML through expat's UTF-16 build (libexpatw with
// XML_UNICODE): handlers receive 16-bit units. Linking the narrow libexpat
// instead builds without a complaint, and every handler would then read
// 8-bit text as 16-bit units, so the program checks the library at start.

#include <expat.h>

namespace qf {

static_assert(sizeof(XML_Char) == 2, "expat must be built and used with XML_UNICODE");

// True when the linked expat reports a 2-byte XML_Char.
bool ExpatIsUtf16();

}  // namespace qf
