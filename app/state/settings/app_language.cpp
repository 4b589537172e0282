/*
 * Turns locales into the tags a user can choose and back, and picks the supported locale that fits
 * the device's preferred list. appLanguageTags and appLocaleFromTag both check against
 * appLanguageNames, the one list of choosable tags. Codes are brought into their current form
 * before they are compared, while the resolution hands back the supported entry as it was written.
 */
#include "state/settings/app_language.h"

#include <algorithm>
#include <map>

namespace vessa {

namespace {

// The same locale with its codes in their current form.
AppLocale canonical(const AppLocale& locale) {
  AppLocale out{locale.currentLanguageCode(), locale.scriptCode, locale.currentCountryCode()};
  // An empty code counts as absent; kept, it would give keys such as "en_" that differ from "en".
  if (out.countryCode && out.countryCode->empty()) out.countryCode.reset();
  if (out.scriptCode && out.scriptCode->empty()) out.scriptCode.reset();
  return out;
}

bool isChoosable(std::string_view tag) {
  const auto& names = appLanguageNames();
  return std::any_of(names.begin(), names.end(), [&](const auto& entry) { return entry.first == tag; });
}

std::u16string utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    char32_t point;
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // The lead byte keeps its payload bits and each following byte adds six. For "é", C3 A9:
    // length 2, mask 1F, 3 from the first byte, then 3 << 6 | 29 gives E9.
    point = length == 1 ? byte : byte & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (point >= 0x10000) {
      // Points past FFFF take two units: 1F600 leaves F600, which gives D83D and DE00.
      point -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(point));
    }
  }
  return out;
}

// Without a second part the key is the language alone, so nested calls give "zh_Hant_TW",
// "zh_Hant" or "zh".
std::string key(const std::string& language, const std::optional<std::string>& second = std::nullopt) {
  return second ? language + "_" + *second : language;
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& appLanguageNames() {
  static const std::vector<std::pair<std::string_view, std::string_view>> names{
      {"en", "English"},          {"de", "Deutsch"},      {"es", "Español"},
      {"fr", "Français"},         {"id", "Bahasa Indonesia"}, {"it", "Italiano"},
      {"ja", "日本語"},           {"ko", "한국어"},       {"nl", "Nederlands"},
      {"pt-BR", "Português (Brasil)"}, {"ru", "Русский"},  {"tr", "Türkçe"},
      {"zh-Hans", "简体中文"},    {"zh-Hant", "繁體中文"},
  };
  return names;
}

std::string appLanguageTagOf(const AppLocale& locale) {
  AppLocale current = canonical(locale);
  if (current.scriptCode) return current.languageCode + "-" + *current.scriptCode;
  if (current.countryCode) return current.languageCode + "-" + *current.countryCode;
  return current.languageCode;
}

std::vector<std::string> appLanguageTags(const std::vector<AppLocale>& supported) {
  std::vector<std::string> tags;
  for (const auto& locale : supported) {
    auto tag = appLanguageTagOf(locale);
    // The tag must match a listed one in full: a supported en_US is dropped, as the list has "en".
    // Two locales that give the same tag, such as zh_Hant and zh_Hant_TW, leave one entry.
    if (tag != "zh" && isChoosable(tag) && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  auto nameOf = [](const std::string& tag) {
    for (const auto& [key, name] : appLanguageNames()) {
      if (key == tag) return utf16(name);
    }
    return std::u16string();
  };
  // Plain code unit order, not the order of some language: Latin names come first, then Русский,
  // the Japanese and Chinese names, and 한국어 last.
  std::stable_sort(tags.begin(), tags.end(), [&](const auto& a, const auto& b) { return nameOf(a) < nameOf(b); });
  return tags;
}

std::optional<AppLocale> appLocaleFromTag(const std::optional<std::string>& tag) {
  if (!tag || tag->empty() || !isChoosable(*tag)) return std::nullopt;
  auto dash = tag->find('-');
  if (dash == std::string::npos) return AppLocale{*tag};
  std::string language = tag->substr(0, dash);
  // For "pt-BR" there is no second dash and the length wraps to a huge value, which substr cuts to
  // the rest of the tag.
  std::string second = tag->substr(dash + 1, tag->find('-', dash + 1) - dash - 1);
  // Four letters are a script, as in "zh-Hant"; otherwise the part is a region, as in "pt-BR".
  if (second.size() == 4) return AppLocale{language, second, std::nullopt};
  return AppLocale{language, std::nullopt, second};
}

AppLocale appLocaleListResolution(const std::optional<std::vector<AppLocale>>& preferred,
                                  const std::vector<AppLocale>& supported) {
  if (supported.empty()) return AppLocale{"en"};
  auto fallback = std::find_if(supported.begin(), supported.end(),
                               [](const AppLocale& locale) { return locale.currentLanguageCode() == "en"; });
  if (fallback == supported.end()) fallback = supported.begin();
  // The fallback goes first because try_emplace keeps the first entry for a key: with en_US and
  // es_US supported, the region US leads to en_US.
  std::vector<AppLocale> ordered{*fallback};
  for (auto it = supported.begin(); it != supported.end(); ++it) {
    if (it != fallback) ordered.push_back(*it);
  }

  std::map<std::string, AppLocale> exact, byLanguageAndScript, byLanguageAndCountry, byLanguage, byCountry;
  for (const auto& raw : ordered) {
    AppLocale locale = canonical(raw);
    exact.try_emplace(key(key(locale.languageCode, locale.scriptCode), locale.countryCode), raw);
    byLanguageAndScript.try_emplace(key(locale.languageCode, locale.scriptCode), raw);
    byLanguageAndCountry.try_emplace(key(locale.languageCode, locale.countryCode), raw);
    byLanguage.try_emplace(locale.languageCode, raw);
    if (locale.countryCode) byCountry.try_emplace(*locale.countryCode, raw);
  }

  std::vector<AppLocale> wanted;
  for (const auto& raw : preferred.value_or(std::vector<AppLocale>{})) {
    AppLocale locale = canonical(raw);
    // Chinese of these regions is written in traditional characters.
    if (locale.languageCode == "zh" && !locale.scriptCode && locale.countryCode &&
        (*locale.countryCode == "TW" || *locale.countryCode == "HK" || *locale.countryCode == "MO")) {
      locale.scriptCode = "Hant";
    }
    wanted.push_back(std::move(locale));
  }

  std::optional<AppLocale> languageMatch;
  std::optional<AppLocale> countryMatch;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto& locale = wanted[i];
    if (auto found = exact.find(key(key(locale.languageCode, locale.scriptCode), locale.countryCode));
        found != exact.end()) {
      return found->second;
    }
    // For a preferred zh_TW the exact key is "zh_Hant_TW"; if that is missing, "zh_Hant" is tried
    // here, and failing that the region lookup below can find a plain zh_TW.
    if (locale.scriptCode) {
      if (auto found = byLanguageAndScript.find(key(locale.languageCode, locale.scriptCode));
          found != byLanguageAndScript.end()) {
        return found->second;
      }
    }
    if (locale.countryCode) {
      if (auto found = byLanguageAndCountry.find(key(locale.languageCode, locale.countryCode));
          found != byLanguageAndCountry.end()) {
        return found->second;
      }
    }
    // The entry before had the same language, and this one brought no closer match. For pt_PT then
    // pt_BR, with pt_BR supported, the second entry returns above as exact and doesn't get here.
    if (languageMatch) return *languageMatch;
    if (auto found = byLanguage.find(locale.languageCode); found != byLanguage.end()) {
      languageMatch = found->second;
      // A later entry of the same language may still match more closely.
      if (i + 1 == wanted.size() || wanted[i + 1].languageCode != locale.languageCode) return found->second;
    }
    // A region match is weak, so it is kept aside until the whole list has failed by language; the
    // most wanted one stays.
    if (!countryMatch && locale.countryCode) {
      if (auto found = byCountry.find(*locale.countryCode); found != byCountry.end()) countryMatch = found->second;
    }
  }
  if (languageMatch) return *languageMatch;
  if (countryMatch) return *countryMatch;
  return ordered.front();
}

}  // namespace vessa
