#pragma once

// What the devices section of the settings shows, apart from GTK: the
// account's device cards with their status and details, the add-computer
// invitation, and the saved SSH hosts.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/connection/connection_channel.h"
#include "domain/hosts/account_host.h"
#include "domain/hosts/host_config.h"
#include "domain/projects/project_config.h"
#include "state/host_setup/host_edit.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

// The glyph of a device by its platform word; the generic one for a word
// it does not know, mirrored in right-to-left layouts.
KitIcon deviceIconFor(std::string_view platform);
bool deviceIconMirrored(std::string_view platform);

// What a live connection to the device says about it.
struct LiveConnectionFacts {
  bool connected = false;
  std::optional<ConnectionChannel> channel;
  // The device relaying the connection, when the route knows it.
  std::optional<std::string> relayDeviceName;

  bool operator==(const LiveConnectionFacts&) const = default;
};

struct DeviceStatusLine {
  std::string text;
  // In the primary colour; otherwise the muted surface text.
  bool primary = false;

  bool operator==(const DeviceStatusLine&) const = default;
};

// This device is active now; a device waiting for its details says so; a
// connected connection names its route; otherwise online or last seen.
DeviceStatusLine deviceStatusLine(const AppLocalizations& texts, const AccountHost& device, bool thisDevice,
                                  const std::optional<LiveConnectionFacts>& live, Instant now);

enum class DeviceBadgeTone { thisDevice, host };
struct DeviceBadgeModel {
  std::string text;
  DeviceBadgeTone tone = DeviceBadgeTone::host;
  bool operator==(const DeviceBadgeModel&) const = default;
};

struct DeviceDetailRowModel {
  std::string label;
  std::string value;
  bool operator==(const DeviceDetailRowModel&) const = default;
};

struct DeviceCardModel {
  AccountHost device;
  bool thisDevice = false;
  bool expanded = false;
  // 1 for this device and devices seen within 14 days, else 0.55.
  double opacity = 1;
  KitIcon icon = KitIcon::devicesOther;
  bool iconMirrored = false;
  // The name and the short id in parentheses.
  std::string title;
  std::vector<DeviceBadgeModel> badges;
  // Whether the status follows a live connection: another device that can host.
  bool followsConnection = false;

  // Only while expanded:
  std::vector<DeviceDetailRowModel> rows;
  bool webPushSettings = false;
  bool setupSummary = false;
  // The enhanced input switch and the external addresses button.
  bool hostControls = false;
  // The host id the enhanced input switch is for ("local" for this device).
  std::string enhancedInputHostId;
  std::string endpointsSummary;
  bool directConnectionStatus = false;
  std::vector<std::string> namedProjects;
  // The count line of projects whose names have not synced yet.
  std::optional<std::string> unnamedProjects;

  bool operator==(const DeviceCardModel&) const = default;
};

struct DevicesDetailInputs {
  std::optional<HostDraft> draft;
  bool signedIn = false;
  std::string installationId;
  std::optional<std::string> email;
  std::optional<std::string> expandedId;
  std::set<std::string> loggedOutIds;
  std::set<std::string> retiredIds;
  // The account's devices; empty while they load.
  std::vector<AccountHost> devices;
  std::vector<HostConfig> hosts;
  std::vector<ProjectConfig> projects;
  Instant now = Instant::fromSecondsSinceEpoch(0, true);

  bool operator==(const DevicesDetailInputs&) const = default;
};

struct DevicesDetailModel {
  // While set, the section is only the form for this draft.
  std::optional<HostDraft> editing;
  std::string intro;
  std::vector<DeviceCardModel> cards;
  // No listed device can host: the invitation to add a computer.
  bool addComputer = false;
  // The saved SSH hosts under their heading with the button that adds one;
  // shown whenever somebody is signed in.
  bool manualHostsSection = false;
  std::vector<HostConfig> manualHosts;

  bool operator==(const DevicesDetailModel&) const = default;
};

DevicesDetailModel devicesDetailModel(const AppLocalizations& texts, const DevicesDetailInputs& inputs);

// One saved host of the "Manual SSH hosts" list.
struct HostCardModel {
  KitIcon icon = KitIcon::lan;
  std::string title;
  std::string detail;
  bool operator==(const HostCardModel&) const = default;
};
HostCardModel hostCardModel(const AppLocalizations& texts, const HostConfig& host);

// The checks a host published, in the order of the summary.
struct SetupChipModel {
  std::string label;
  bool passed = false;
  bool operator==(const SetupChipModel&) const = default;
};
struct HostSetupSummaryModel {
  std::string heading;
  std::vector<SetupChipModel> chips;
  bool operator==(const HostSetupSummaryModel&) const = default;
};
// None when the state holds none of the checks as a yes/no value.
std::optional<HostSetupSummaryModel> hostSetupSummary(const AppLocalizations& texts, const Json& setupState,
                                                      Instant now);

}  // namespace vessa
