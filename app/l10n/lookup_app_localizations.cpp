#include <array>
#include <string_view>

#include "core/base/errors.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/gen/app_localizations_de.h"
#include "l10n/gen/app_localizations_en.h"
#include "l10n/gen/app_localizations_es.h"
#include "l10n/gen/app_localizations_fr.h"
#include "l10n/gen/app_localizations_id.h"
#include "l10n/gen/app_localizations_it.h"
#include "l10n/gen/app_localizations_ja.h"
#include "l10n/gen/app_localizations_ko.h"
#include "l10n/gen/app_localizations_nl.h"
#include "l10n/gen/app_localizations_pt.h"
#include "l10n/gen/app_localizations_ru.h"
#include "l10n/gen/app_localizations_tr.h"
#include "l10n/gen/app_localizations_zh.h"

namespace vessa {
namespace {

constexpr std::array<std::string_view, 13> supportedLanguages{
    "de", "en", "es", "fr", "id", "it", "ja", "ko", "nl", "pt", "ru", "tr", "zh",
};

// The name a user would search for when reporting the error below.
constexpr char catalogueGenerator[] = "gen_catalogue.py";

template <class Catalogue>
std::shared_ptr<const AppLocalizations> make(const char* localeName) {
  return std::make_shared<const Catalogue>(localeName);
}

}  // namespace

const AppLocalizationsDelegate AppLocalizations::delegate;

const std::vector<AppLocale>& AppLocalizations::supportedLocales() {
  static const std::vector<AppLocale> locales = {
      {"de"}, {"en"}, {"es"}, {"fr"}, {"id"}, {"it"}, {"ja"}, {"ko"},
      {"nl"}, {"pt"}, {"pt", std::nullopt, "BR"}, {"ru"}, {"tr"}, {"zh"},
      {"zh", "Hans"}, {"zh", "Hant"},
  };
  return locales;
}

std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const AppLocale& locale) {
  auto language = locale.currentLanguageCode();
  if (language == "zh") {
    if (locale.scriptCode == "Hans") return make<AppLocalizationsZhHans>("zh_Hans");
    if (locale.scriptCode == "Hant") return make<AppLocalizationsZhHant>("zh_Hant");
  }
  if (language == "pt" && locale.currentCountryCode() == "BR") return make<AppLocalizationsPtBr>("pt_BR");
  if (language == "de") return make<AppLocalizationsDe>("de");
  if (language == "en") return make<AppLocalizationsEn>("en");
  if (language == "es") return make<AppLocalizationsEs>("es");
  if (language == "fr") return make<AppLocalizationsFr>("fr");
  if (language == "id") return make<AppLocalizationsId>("id");
  if (language == "it") return make<AppLocalizationsIt>("it");
  if (language == "ja") return make<AppLocalizationsJa>("ja");
  if (language == "ko") return make<AppLocalizationsKo>("ko");
  if (language == "nl") return make<AppLocalizationsNl>("nl");
  if (language == "pt") return make<AppLocalizationsPt>("pt");
  if (language == "ru") return make<AppLocalizationsRu>("ru");
  if (language == "tr") return make<AppLocalizationsTr>("tr");
  if (language == "zh") return make<AppLocalizationsZh>("zh");
  throw UnsupportedError(
      "AppLocalizations.delegate failed to load unsupported locale \"" + locale.toString() +
      "\". This is likely an issue with the localizations generation tool. Please file an issue on GitHub with a "
      "reproducible sample app and the " +
      catalogueGenerator + " configuration that was used.");
}

const AppLocalizations& englishAppLocalizations() {
  static const auto english = lookupAppLocalizations(AppLocale{"en"});
  return *english;
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const {
  auto language = locale.currentLanguageCode();
  for (auto supported : supportedLanguages) {
    if (language == supported) return true;
  }
  return false;
}

Future<std::shared_ptr<const AppLocalizations>> AppLocalizationsDelegate::load(const AppLocale& locale) const {
  return Future<std::shared_ptr<const AppLocalizations>>::fromValue(lookupAppLocalizations(locale));
}

}  // namespace vessa
