#pragma once
// The texts of a geocache's description view that come from its details:
// the description without the hint appended to it, the hint encoded as the
// geocaching site encodes it (ROT13), the attributes line and the logs.

#include "io/CacheDetails.h"
#include "platform/Text.h"

namespace qf {

// ROT13 of the Latin letters; text in [brackets] stays as it is, as on the
// geocaching site (so that decoding an encoded hint gives it back).
WString Rot13(WStringView text);

// The description without its "\r\n\r\nHINT: ..." tail when the details
// hold the hint on its own; the description as it is otherwise.
WString DescriptionWithoutHint(WStringView description, const CacheDetails& details);

// "Dogs, Ticks, no Wheelchair accessible"; empty without attributes.
WString AttributesLine(const CacheDetails& details, WStringView no = u"no");

// The logs as text for after the description: per log a line
// "2017-11-11 · Found it · finder", then its text, an empty line between
// logs. Empty without logs.
WString LogsText(const CacheDetails& details);

}  // namespace qf
