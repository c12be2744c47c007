/*
 * Takes the first of three environment variables that is set and not empty, asks the C library for
 * that locale's character set, and falls back to the name itself, then to UTF-8.
 */
#include "runtime/posix/locale_charset.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace vek {

std::string localeCharset(Env& env) {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = env.variable(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  std::string charset;
  // A locale object of its own: the program's own locale stays as it is.
  if (locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), nullptr)) {
    charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  } else if (size_t dot = name.find('.'); dot != std::string::npos) {
    // "de_DE.ISO-8859-1@euro" gives "ISO-8859-1"; without an "@" the length wraps to a huge number
    // and substr stops at the end.
    charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  }
  if (charset.empty() || strcasecmp(charset.c_str(), "ANSI_X3.4-1968") == 0 ||
      strcasecmp(charset.c_str(), "ASCII") == 0)
    return "UTF-8";
  return charset;
}

}  // namespace vek
