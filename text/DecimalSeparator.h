// The decimal separator of the user's regional settings: one rule, on the C library alone,
// for the window and the command-line runner alike.
#pragma once

namespace velmora {

// The separator of the locale that the user's settings name for numbers: LC_ALL, else
// LC_NUMERIC, else LANG. '.' where none is set, where the named locale is not installed,
// or where its separator is not a single character.
char UserDecimalSeparator();

}  // namespace velmora
