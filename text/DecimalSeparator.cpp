#include "text/DecimalSeparator.h"

#include <langinfo.h>
#include <locale.h>

namespace velmora {

char UserDecimalSeparator() {
  constexpr char kDefaultSeparator = '.';
  // A locale object of its own, named by "" (the C library resolves it from LC_ALL,
  // LC_NUMERIC, LANG in that order): the process's global locale stays as it is, so no
  // other conversion in the program is affected by the user's settings.
  const locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return kDefaultSeparator;
  const char* radix = nl_langinfo_l(RADIXCHAR, user);
  char separator = kDefaultSeparator;
  if (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') separator = radix[0];
  freelocale(user);
  return separator;
}

}  // namespace velmora
