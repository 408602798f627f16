/*
 * Searches the linked expat's feature list for its character size; a missing entry gives false.
 */
#include "platform/ExpatCheck.h"

namespace qf {

bool ExpatIsUtf8() {
  for (const XML_Feature* f = XML_GetFeatureList(); f != nullptr && f->feature != XML_FEATURE_END; ++f) {
    if (f->feature == XML_FEATURE_SIZEOF_XML_CHAR) return f->value == 1;
  }
  return false;
}

}  // namespace qf
