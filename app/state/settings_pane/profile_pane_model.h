#pragma once

// What the settings pane lists and which section view its detail side
// shows, apart from GTK.

#include <set>
#include <string>
#include <vector>

#include "domain/hosts/account_host.h"
#include "state/settings/profile_sections.h"

namespace vessa {

class AppLocalizations;

struct ProfilePaneInputs {
  // A user is signed in; while the user still loads, nobody is.
  bool signedIn = false;
  // The section the navigation recorded.
  std::string section;
  // The account's devices; empty while they load.
  std::vector<AccountHost> devices;
  // Removed during this run, before the account's list catches up: signed
  // out from here, and retired as hosts.
  std::set<std::string> loggedOutIds;
  std::set<std::string> retiredIds;

  bool operator==(const ProfilePaneInputs&) const = default;
};

struct SectionCardModel {
  ProfileSectionSpec section;
  bool selected = false;

  bool operator==(const SectionCardModel&) const = default;
};

// The cards in display order. Signed out, the devices and the sessions are
// left out; signed in, the devices card counts the devices still signed in.
std::vector<SectionCardModel> profilePaneCards(const AppLocalizations& texts, const ProfilePaneInputs& inputs);

// The account's devices left once those removed during this run are taken out.
int signedInDeviceCount(const ProfilePaneInputs& inputs);

enum class ProfileDetailView { account, devices, appearance, keyboard, sessions, about };

// Appearance, keyboard, sessions and about show their own view signed in or
// out. Otherwise: signed out, the account view (the recorded section stays
// as it is); signed in, the account view for "account" and the devices view
// for every other section, none recorded included.
ProfileDetailView profileDetailView(bool signedIn, const std::string& section);

// Leaving for another section ends a host edit; the devices card is where
// the edit happens.
bool sectionTapEndsHostEdit(const std::string& sectionId);

}  // namespace vessa
