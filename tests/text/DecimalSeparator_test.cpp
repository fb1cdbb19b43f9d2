#include <gtest/gtest.h>

#include <clocale>

#include <langinfo.h>
#include <locale.h>

#include "support/UserLocale.h"
#include "text/DecimalSeparator.h"

namespace velmora {
namespace {

using testing::UserLocale;

TEST(UserDecimalSeparator, PointWhereNothingUsableIsSet) {
  UserLocale settings;
  EXPECT_EQ('.', UserDecimalSeparator());
  settings.Set("LANG", "C");
  EXPECT_EQ('.', UserDecimalSeparator());
  // Named but not installed.
  settings.Set("LANG", UserLocale::kComma);
  EXPECT_EQ('.', UserDecimalSeparator());
  settings.Set("LC_ALL", "xx_NOWHERE.UTF-8");
  EXPECT_EQ('.', UserDecimalSeparator());
}

TEST(UserDecimalSeparator, FollowsTheUserSettingsInTheirOrder) {
  UserLocale settings;
  settings.InstallCommaLocale();
  struct Case {
    const char* lcAll;
    const char* lcNumeric;
    const char* lang;
    char separator;
  } const cases[] = {
      {nullptr, nullptr, UserLocale::kComma, ','},
      {nullptr, "C", UserLocale::kComma, '.'},
      {nullptr, UserLocale::kComma, "C", ','},
      {UserLocale::kComma, "C", "C", ','},
      {"C", UserLocale::kComma, UserLocale::kComma, '.'},
      // An empty variable counts as not set.
      {"", "", UserLocale::kComma, ','},
      // A missing locale named first is not passed over for the next variable.
      {"xx_NOWHERE.UTF-8", UserLocale::kComma, UserLocale::kComma, '.'},
      // Only the numeric category counts: LANG names the other categories' locale, and
      // that it is missing does not matter.
      {nullptr, UserLocale::kComma, "xx_NOWHERE.UTF-8", ','},
      {"", UserLocale::kComma, "xx_NOWHERE.UTF-8", ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcNumeric ? c.lcNumeric : "-") +
                 " " + (c.lang ? c.lang : "-"));
    for (const auto& [name, value] : {std::pair{"LC_ALL", c.lcAll}, std::pair{"LC_NUMERIC", c.lcNumeric},
                                      std::pair{"LANG", c.lang}}) {
      if (value) {
        settings.Set(name, value);
      } else {
        unsetenv(name);
      }
    }
    EXPECT_EQ(c.separator, UserDecimalSeparator());
  }
  // The process's own locale is left alone.
  EXPECT_STREQ(".", localeconv()->decimal_point);
}

// The separator is one character: a locale whose radix takes two bytes (U+066B, the Arabic
// decimal separator, in UTF-8) gives '.', never the first byte of it.
TEST(UserDecimalSeparator, PointWhereTheLocalesRadixIsMoreThanOneByte) {
  UserLocale settings;
  settings.InstallTwoByteRadixLocale();
  // The case is worth its name: the locale is installed and its radix is U+066B.
  const locale_t twoByte =
      newlocale(LC_NUMERIC_MASK, UserLocale::kTwoByteRadix, static_cast<locale_t>(0));
  ASSERT_NE(twoByte, static_cast<locale_t>(0));
  EXPECT_STREQ("\xD9\xAB", nl_langinfo_l(RADIXCHAR, twoByte));
  freelocale(twoByte);

  settings.Set("LC_NUMERIC", UserLocale::kTwoByteRadix);
  EXPECT_EQ('.', UserDecimalSeparator());
  settings.Set("LC_ALL", UserLocale::kTwoByteRadix);
  EXPECT_EQ('.', UserDecimalSeparator());
}

}  // namespace
}  // namespace velmora
