/*
 * Holds the process's one GPS fix, constructed on first use.
 */
#include "gps/GpsFix.h"

namespace qf {

GpsFix& CurrentFix() {
  static GpsFix fix;
  return fix;
}

}  // namespace qf
