/*
 * One shared, changeable options object carries the choices between exports.
 */
#include "io/ExportOptions.h"

namespace qf {

ExportOptions& ExportOptions::Instance() {
  static ExportOptions options;
  return options;
}

}  // namespace qf
