#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "l10n/app_locale.h"

namespace vessa {

// The languages a user can choose, by tag, with their own names.
const std::vector<std::pair<std::string_view, std::string_view>>& appLanguageNames();

// "zh-Hant" (a script wins over the region), "pt-BR", "en"; codes in their
// current form ("in" is "id").
std::string appLanguageTagOf(const AppLocale& locale);

// The choosable tags of the supported locales, sorted by their names.
std::vector<std::string> appLanguageTags(const std::vector<AppLocale>& supported);

// The locale a stored tag chooses; none for a tag that is not choosable.
std::optional<AppLocale> appLocaleFromTag(const std::optional<std::string>& tag);

// One of `supported` for the device's preferred list, most wanted first:
// exact, then script, region and language matches; a Chinese locale of
// Taiwan, Hong Kong or Macao reads as traditional script; English when
// nothing matches.
AppLocale appLocaleListResolution(const std::optional<std::vector<AppLocale>>& preferred,
                                  const std::vector<AppLocale>& supported);

}  // namespace vessa
