/*
 * Lays out the about page as fixed sections of rows, with texts copied from the localizations and
 * addresses taken from the legal link constants.
 */
#include "state/settings_pane/about_detail_model.h"

#include "config/sign_in/legal_links.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

std::vector<AboutSection> aboutDetailModel(const AppLocalizations& texts) {
  // In each row the fourth value is the subtitle and the fifth the page to open. The licences row
  // fills the subtitle and leaves the page empty, the reverse of the privacy and terms rows.
  return {
      {std::string(texts.profileLegal()),
       {
           {"about-privacy", KitIcon::privacyTip, std::string(texts.profilePrivacy()), std::nullopt, kPrivacyPolicyUri},
           {"about-terms", KitIcon::gavel, std::string(texts.profileTerms()), std::nullopt, kTermsOfServiceUri},
           {"about-licenses", KitIcon::description, std::string(texts.profileOpenSourceLicenses()),
            std::string(texts.profileLibrimeRimeMozcDictionaries()), std::nullopt},
       }},
      {std::string(texts.profileHelp()),
       {
           {"about-support", KitIcon::supportAgent, std::string(texts.profileSupport()),
            std::string(texts.profileGetHelpReportProblem()), kSupportUri},
       }},
  };
}

}  // namespace vessa
