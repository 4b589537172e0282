#include "state/settings_pane/profile_pane_model.h"

#include <algorithm>

#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// The devices and the sessions are the account's; the rest is this device's.
bool listed(const std::string& id, bool signedIn) { return signedIn || (id != "devices" && id != "sessions"); }

}  // namespace

int signedInDeviceCount(const ProfilePaneInputs& inputs) {
  return static_cast<int>(std::count_if(inputs.devices.begin(), inputs.devices.end(), [&](const AccountHost& device) {
    return inputs.loggedOutIds.count(device.id) == 0 && inputs.retiredIds.count(device.id) == 0;
  }));
}

std::vector<SectionCardModel> profilePaneCards(const AppLocalizations& texts, const ProfilePaneInputs& inputs) {
  const int devices = signedInDeviceCount(inputs);
  std::vector<SectionCardModel> cards;
  for (auto& section : profileSections(texts)) {
    if (!listed(section.id, inputs.signedIn)) continue;
    if (section.id == "devices" && devices > 0) {
      section.subtitle = devices == 1 ? std::string(texts.profileSignedDevice()) : texts.profileSignedDevices2(devices);
    }
    const bool selected = section.id == inputs.section;
    cards.push_back({std::move(section), selected});
  }
  return cards;
}

ProfileDetailView profileDetailView(bool signedIn, const std::string& section) {
  if (section == "appearance") return ProfileDetailView::appearance;
  if (section == "keyboard") return ProfileDetailView::keyboard;
  if (section == "sessions") return ProfileDetailView::sessions;
  if (section == "about") return ProfileDetailView::about;
  if (!signedIn || section == "account") return ProfileDetailView::account;
  return ProfileDetailView::devices;
}

bool sectionTapEndsHostEdit(const std::string& sectionId) { return sectionId != "devices"; }

}  // namespace vessa
