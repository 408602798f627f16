#pragma once
// The core reads all XML through expat's UTF-8 build (XML_Char is char):
// handlers receive the UTF-8 bytes and convert to UTF-16 only what they
// keep (platform/ExpatText). Built against the UTF-16 variant, every
// handler would read 16-bit units as bytes, so the program checks the
// library at start.

#include <expat.h>

namespace qf {

static_assert(sizeof(XML_Char) == 1, "expat must be built and used without XML_UNICODE");

// True when the linked expat reports a 1-byte XML_Char.
bool ExpatIsUtf8();

}  // namespace qf
