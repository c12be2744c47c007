/*
 * Turns the single integer that libpq reports for itself into dotted text, since the library's
 * numbering changed from three parts to two at version 10.
 */
#include "runtime/postgres/pg_version.h"

#include <libpq-fe.h>

namespace vek {

std::string libpqVersion() {
  // 150005 is 15.5; before version 10, 90624 was 9.6.24.
  int v = PQlibVersion();
  std::string text = v >= 100000 ? std::to_string(v / 10000) + "." + std::to_string(v % 10000)
                                 : std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
                                       std::to_string(v % 100);
  return "libpq " + text;
}

}  // namespace vek
