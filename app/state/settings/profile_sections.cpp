/*
 * Builds the list of settings sections in the current language and resolves section ids against
 * it. The ids are fixed strings that other lookups compare, while titles and subtitles are copied
 * out of the localizations on every call.
 */
#include "state/settings/profile_sections.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::vector<ProfileSectionSpec> profileSections(const AppLocalizations& texts) {
  // Copies the texts into owned strings, so a section does not depend on the lifetime of the
  // localizations.
  auto section = [](std::string id, std::string_view title, std::string_view subtitle, KitIcon icon) {
    return ProfileSectionSpec{std::move(id), std::string(title), std::string(subtitle), icon};
  };
  return {
      section("account", texts.profileAccount(), texts.profileSignSync(), KitIcon::accountCircle),
      section("devices", texts.profileDevices(), texts.profileSignedDevices(), KitIcon::devices),
      section("appearance", texts.profileAppearance(), texts.profileThemeColor(), KitIcon::palette),
      section("keyboard", texts.profileKeyboard(), texts.profileInputLanguagesKeyboardFeedback(), KitIcon::keyboard),
      section("sessions", texts.profileSessions(), texts.profileHiddenSessionsCleanup(), KitIcon::viewAgenda),
      section("about", texts.profileAbout(), texts.profileLegalSupportLicenses(), KitIcon::info),
  };
}

ProfileSectionSpec profileSectionFor(const AppLocalizations& texts, const std::string& id) {
  auto sections = profileSections(texts);
  for (auto& section : sections) {
    if (section.id == id) return std::move(section);
  }
  // The list is never empty, so front() is valid; moving from it is fine because the list is local
  // to this call.
  return std::move(sections.front());
}

std::string effectiveProfileSection(bool signedOut, const std::string& section) {
  // Signed in, the id passes through unchecked, even an unknown one. Signed out, "devices" and
  // "sessions" both become "account".
  if (!signedOut || section == "appearance" || section == "keyboard" || section == "about") return section;
  return "account";
}

}  // namespace vessa
