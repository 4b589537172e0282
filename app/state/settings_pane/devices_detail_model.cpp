#include "state/settings_pane/devices_detail_model.h"

#include <algorithm>

#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

constexpr double kDimmedOpacity = 0.55;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::vector<DeviceDetailRowModel> detailRows(const AppLocalizations& texts, const AccountHost& device, Instant now) {
  std::vector<DeviceDetailRowModel> rows;
  rows.push_back({std::string(texts.profilePlatform()), device.platform});
  if (!device.sshUsername.empty()) rows.push_back({std::string(texts.profileUser()), device.sshUsername});
  if (device.waitingForConnectionDetails) {
    rows.push_back({std::string(texts.profileConnection()), std::string(texts.profileWaitingTrustedDeviceShare())});
  }
  if (!device.lanIps.empty()) rows.push_back({std::string(texts.profileNetwork()), joined(device.lanIps, ", ")});
  rows.push_back({std::string(texts.profileLastSeen()), device.online(now) ? std::string(texts.profileOnlineNow())
                                                                           : relativeLastSeen(device.lastSeenAt, now)});
  rows.push_back({std::string(texts.profileInstallationId()), device.id});
  return rows;
}

DeviceCardModel deviceCard(const AppLocalizations& texts, const DevicesDetailInputs& inputs, const AccountHost& device) {
  DeviceCardModel card;
  card.device = device;
  card.thisDevice = device.id == inputs.installationId;
  card.expanded = inputs.expandedId == device.id;
  card.opacity = card.thisDevice || isDeviceRecentlySeen(device.lastSeenAt, inputs.now) ? 1.0 : kDimmedOpacity;
  card.icon = deviceIconFor(device.platform);
  card.iconMirrored = deviceIconMirrored(device.platform);
  card.title = device.name + " (" + device.shortId() + ")";
  if (card.thisDevice) card.badges.push_back({std::string(texts.profileDevice()), DeviceBadgeTone::thisDevice});
  if (device.canHost) card.badges.push_back({std::string(texts.shellHost()), DeviceBadgeTone::host});
  card.followsConnection = !card.thisDevice && device.canHost;
  if (!card.expanded) return card;

  card.rows = detailRows(texts, device, inputs.now);
  card.webPushSettings = card.thisDevice;
  card.setupSummary = device.canHost && device.setupState.has_value();
  card.hostControls = device.canHost;
  card.enhancedInputHostId = card.thisDevice ? "local" : device.id;
  card.endpointsSummary = texts.reachableEndpointsSummary(static_cast<std::int64_t>(device.reachableEndpoints.size()));
  card.directConnectionStatus = card.thisDevice && device.canHost;
  // A project of this computer is stored under "local".
  std::int64_t unnamed = 0;
  for (const auto& project : inputs.projects) {
    const bool mine = project.hostId == device.id || (card.thisDevice && project.hostId == "local");
    if (!mine) continue;
    if (project.name.empty()) {
      ++unnamed;
    } else {
      card.namedProjects.push_back(project.name);
    }
  }
  if (unnamed > 0) card.unnamedProjects = texts.profileNamesSyncAfterConnect(unnamed);
  return card;
}

}  // namespace

KitIcon deviceIconFor(std::string_view platform) {
  if (platform == "macos") return KitIcon::laptopMac;
  if (platform == "linux" || platform == "windows") return KitIcon::laptop;
  if (platform == "android") return KitIcon::android;
  // The icon font has no Apple logo; the phone stands for the iPhone.
  if (platform == "ios") return KitIcon::phoneIphone;
  if (platform == "web") return KitIcon::web;
  return KitIcon::devicesOther;
}

bool deviceIconMirrored(std::string_view platform) { return deviceIconFor(platform) == KitIcon::devicesOther; }

DeviceStatusLine deviceStatusLine(const AppLocalizations& texts, const AccountHost& device, bool thisDevice,
                                  const std::optional<LiveConnectionFacts>& live, Instant now) {
  if (thisDevice) return {std::string(texts.profileActiveNow()), true};
  if (device.waitingForConnectionDetails) return {std::string(texts.profileWaitingConnectionDetails()), false};
  if (live && live->connected && live->channel) {
    auto route = connectionChannelLabel(*live->channel);
    if (*live->channel == ConnectionChannel::userRelay && live->relayDeviceName) {
      route = texts.connectionChannelRelayVia(route, *live->relayDeviceName);
    }
    return {texts.profileConnected(route), true};
  }
  if (device.online(now)) return {std::string(texts.profileOnline()), false};
  return {texts.profileLastSeen2(relativeLastSeen(device.lastSeenAt, now)), false};
}

DevicesDetailModel devicesDetailModel(const AppLocalizations& texts, const DevicesDetailInputs& inputs) {
  DevicesDetailModel model;
  if (inputs.draft) {
    model.editing = inputs.draft;
    return model;
  }
  model.intro = texts.profileDevicesSignedAppearHere(inputs.email.value_or("your account"));
  bool anyHost = false;
  for (const auto& device : sortedDevices(inputs.devices, inputs.installationId)) {
    if (inputs.loggedOutIds.count(device.id) != 0 || inputs.retiredIds.count(device.id) != 0) continue;
    anyHost = anyHost || device.canHost;
    model.cards.push_back(deviceCard(texts, inputs, device));
  }
  model.addComputer = !anyHost;
  model.manualHostsSection = inputs.signedIn;
  for (const auto& host : inputs.hosts) {
    if (!host.address.empty() && host.id != "local") model.manualHosts.push_back(host);
  }
  return model;
}

HostCardModel hostCardModel(const AppLocalizations& texts, const HostConfig& host) {
  switch (host.transport) {
    case HostTransport::direct:
      return {KitIcon::lan, host.name, texts.profileText(host.username, host.address, std::to_string(host.port))};
    case HostTransport::cloudflare:
      // Without a relay host name the connection goes to the address, so
      // that is what the card names.
      return {KitIcon::cloudSync, host.name, texts.profileVia(host.username, host.relayHostname.value_or(host.address))};
    case HostTransport::local:
      return {KitIcon::laptop, host.name, std::string(texts.profileLocalTerminalNoSetup())};
  }
  return {KitIcon::lan, host.name, ""};
}

std::optional<HostSetupSummaryModel> hostSetupSummary(const AppLocalizations& texts, const Json& setupState,
                                                      Instant now) {
  if (!setupState.is_object()) return std::nullopt;
  const std::pair<const char*, std::string> checks[] = {
      {"menu_bar", std::string(texts.profileMenuBar())},
      {"login_item", std::string(texts.setupStartAtLogin())},
      {"remote_login", std::string(texts.reachableEndpointTransportSsh())},
      {"screen_recording", std::string(texts.profileScreenRecording())},
      {"accessibility", std::string(texts.setupAccessibility())},
      {"full_disk", std::string(texts.profileFileAccess())},
  };
  HostSetupSummaryModel summary;
  for (const auto& [key, label] : checks) {
    const auto value = setupState.find(key);
    if (value == setupState.end() || !value->is_boolean()) continue;
    summary.chips.push_back({label, value->get<bool>()});
  }
  if (summary.chips.empty()) return std::nullopt;
  std::optional<Instant> checkedAt;
  if (const auto value = setupState.find("checked_at"); value != setupState.end()) {
    checkedAt = Instant::parseIso8601(value->is_string() ? value->get<std::string>() : toJsonText(*value));
  }
  summary.heading = checkedAt ? texts.profileHostSetup2(relativeLastSeen(checkedAt->toUtc(), now))
                              : std::string(texts.profileHostSetup());
  return summary;
}

}  // namespace vessa
