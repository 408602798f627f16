/*
 * Walks expat's feature list for the character size compiled into the linked library.
 */
#include "platform/ExpatCheck.h"

namespace qf {

bool ExpatIsUtf16() {
  for (const XML_Feature* f = XML_GetFeatureList(); f != nullptr && f->feature != XML_FEATURE_END; ++f) {
    if (f->feature == XML_FEATURE_SIZEOF_XML_CHAR) return f->value == 2;
  }
  return false;
}

}  // namespace qf
