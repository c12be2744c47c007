// The character set of the locale the program was started in: what its
// command line and the text files it is handed are written in.
#pragma once

#include <string>

#include "runtime/env/env.h"

namespace vek {

// The set of the locale that LC_ALL, LC_CTYPE or LANG of `env` names, as the
// C library reports it ("UTF-8", "ISO-8859-1"). The C locale's plain ASCII
// is taken as UTF-8, which holds it, as most tools now do; a locale that is
// not installed gives the set its name ends in (".UTF-8"), else UTF-8.
std::string localeCharset(Env& env);

}  // namespace vek
