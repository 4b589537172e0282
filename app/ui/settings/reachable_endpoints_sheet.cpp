/*
 * Lays out a device's endpoints as a column of address and kind, closes it with a read-only notice
 * and hands it to the overlay. The two text helpers translate the transport and route codes they
 * know and pass others through unchanged, so an unfamiliar code is still visible to the user.
 * Everything is built before the overlay is asked to show it, and the caller gets the overlay's
 * own future.
 */
#include "ui/settings/reachable_endpoints_sheet.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "domain/connection/connection_channel.h"
#include "l10n/gen/app_localizations.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

namespace {

std::string transportText(const AppLocalizations& texts, const std::string& transport) {
  if (transport == "ssh") return std::string(texts.reachableEndpointTransportSsh());
  if (transport == "app_auth_tcp_v1") return std::string(texts.reachableEndpointTransportApp());
  return transport;
}

// The relay label comes from the connection channel's own naming, not from `texts`, so the sheet
// uses the same word as other users of that function.
std::string routeText(const AppLocalizations& texts, const std::string& routeClass) {
  if (routeClass == "public_direct") return std::string(texts.reachableEndpointPublicDirect());
  if (routeClass == "user_relay") return connectionChannelLabel(ConnectionChannel::userRelay);
  return routeClass;
}

}  // namespace

std::string endpointAddress(const ReachableEndpoint& endpoint) {
  // A host name or an IPv4 address holds no colon, so one marks IPv6. Without brackets the port
  // would read as a further group: "a::b" with port 22 becomes "[a::b]:22", while "box" becomes
  // "box:22".
  const bool ipv6 = endpoint.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

Future<std::optional<std::string>> showReachableEndpointsSheet(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                                               std::function<AppTheme()> theme,
                                                               const std::vector<ReachableEndpoint>& endpoints,
                                                               const std::string& installationId) {
  // One snapshot styles all the labels here; the action below gets the function instead.
  const auto current = theme();
  const auto& scheme = current.colorScheme;
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  // The widget name differs by device, while the accessible id is the same for each sheet.
  content->set_name("reachable-endpoints-" + installationId);
  setAccessibleId(*content, "reachable-endpoints-sheet");
  // With no endpoints this line takes the place of the rows, the loop below adds nothing, and the
  // notice still follows.
  if (endpoints.empty()) {
    auto* none = Gtk::make_managed<Gtk::Label>(std::string(texts.reachableEndpointsEmpty()));
    none->set_xalign(0);
    styleLabel(*none, current, SettingsText::body, withOpacity(scheme.onSurface, 0.7));
    content->pack_start(*none, Gtk::PACK_SHRINK);
  }
  for (const auto& endpoint : endpoints) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* address = Gtk::make_managed<Gtk::Label>(endpointAddress(endpoint));
    address->set_name("reachable-endpoint");
    address->set_xalign(0);
    // Lets the user select the address and copy it.
    address->set_selectable(true);
    styleLabel(*address, current, SettingsText::title, scheme.onSurface);
    // Both halves are resolved separately, so a known transport with an unknown route gives a
    // translated word, the dot and the raw route code.
    auto* kind = Gtk::make_managed<Gtk::Label>(transportText(texts, endpoint.transport) + " · " +
                                               routeText(texts, endpoint.routeClass));
    kind->set_xalign(0);
    styleLabel(*kind, current, SettingsText::small, withOpacity(scheme.onSurface, 0.6));
    row->pack_start(*address, Gtk::PACK_SHRINK);
    row->pack_start(*kind, Gtk::PACK_SHRINK);
    content->pack_start(*row, Gtk::PACK_SHRINK);
  }
  auto* notice = Gtk::make_managed<Gtk::Label>(std::string(texts.reachableEndpointsReadOnlyNotice()));
  notice->set_xalign(0);
  notice->set_line_wrap(true);
  styleLabel(*notice, current, SettingsText::small, withOpacity(scheme.onSurface, 0.6));
  content->pack_start(*notice, Gtk::PACK_SHRINK);
  content->show_all();

  OverlayOptions options;
  options.title = std::string(texts.reachableEndpointsTitle());
  options.description = std::string(texts.reachableEndpointsDescription());
  options.content = content;
  // The only action is the overlay's cancel action under an OK label, since there is nothing to
  // confirm.
  options.actions = {UnifiedOverlay::cancelAction(texts, theme, std::string(texts.commonOk()))};
  return overlay.show(std::move(options));
}

}  // namespace vessa::ui
