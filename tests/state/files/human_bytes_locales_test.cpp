#include <gtest/gtest.h>

#include <string>

#include "domain/files/human_bytes.h"
#include "l10n/locale_formats.h"

namespace vessa {
namespace {

// humanBytes keeps its own table of digit grouping, as the domain has no
// ICU; it must group as the catalogue's ICU does for every language the app
// has messages in.
TEST(HumanBytesLocales, groups_digits_as_icu_does_for_every_catalogue_language) {
  for (const char* locale : {"de", "en", "es", "fr", "id", "it", "ja", "ko", "nl", "pt", "pt_BR", "ru", "tr", "zh",
                             "zh_Hans", "zh_Hant"}) {
    std::string expected;
    LocaleFormats::forLocale(locale).appendDecimal(1023, expected);
    EXPECT_EQ(humanBytes(1023, locale), expected + " B") << locale;
  }
}

}  // namespace
}  // namespace vessa
