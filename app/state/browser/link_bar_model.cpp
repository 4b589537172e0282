/*
 * Turns browser state into plain values that describe the controls: which actions appear and in
 * what order, their texts, icons and fill. The functions keep no state, so equal inputs and texts
 * give equal faces, and the faces can be compared to see whether anything changed. Address checks
 * come first in most of them, since an address that is missing, not http(s) or host-local changes
 * what may be offered. The operations class at the end is the part that changes state, by
 * forwarding to the pinned links and the ad block setting.
 */
#include "state/browser/link_bar_model.h"

#include <utility>

#include "domain/browser/host_local_address.h"
#include "domain/browser/web_uri.h"
#include "l10n/gen/app_localizations.h"
#include "state/browser/ad_block.h"
#include "state/browser/pinned_links.h"

namespace vessa {
namespace {

bool isWebScheme(const WebUri& uri) { return uri.scheme == "http" || uri.scheme == "https"; }

}  // namespace

std::string LinkBarFace::fullText() const { return trailer.empty() ? title : title + "  " + trailer; }

// Counts bytes, not characters. The 2 is the width of the two spaces fullText() puts between the
// parts, so both must change together: a 3-byte title with a 5-byte trailer gives the span 5 to
// 10.
std::optional<LinkBarFace::Span> LinkBarFace::trailerSpan() const {
  if (trailer.empty()) return std::nullopt;
  const std::size_t start = title.size() + 2;
  return Span{start, start + trailer.size()};
}

LinkBarFace linkBarFace(const LinkBarInputs& inputs, const AppLocalizations& texts) {
  LinkBarFace face;
  // The committed address wins over the status's. When both are missing the title is only the
  // loading text, and `titleAddress` stays empty so that this text can't be copied as an address.
  face.titleAddress = inputs.committedAddress ? inputs.committedAddress : inputs.status.address;
  face.title = face.titleAddress ? *face.titleAddress : std::string(texts.previewLoading());
  if (inputs.hostLabel) {
    face.trailer = texts.shellVia(*inputs.hostLabel);
    face.singleLineTitle = false;
  }
  face.copyEnabled = face.titleAddress.has_value();
  face.actions.push_back(LinkBarAction::copy);
  // The star needs an attached page and back needs history, so the list runs from six actions to
  // eight, with close at the end.
  if (inputs.pageAttached) face.actions.push_back(LinkBarAction::star);
  face.actions.insert(face.actions.end(),
                      {LinkBarAction::home, LinkBarAction::strip, LinkBarAction::network, LinkBarAction::fullscreen});
  // Absent rather than disabled: a page without history has no way back.
  if (inputs.status.canGoBack) face.actions.push_back(LinkBarAction::back);
  face.actions.push_back(LinkBarAction::close);
  return face;
}

// Only `canReturn` changes the result: seven actions with the return button in front, six without
// it. The other inputs are not read here.
std::vector<HomeAction> homeActions(const HomeActionsInputs& inputs) {
  std::vector<HomeAction> actions;
  if (inputs.canReturn) actions.push_back(HomeAction::pageReturn);
  actions.insert(actions.end(), {HomeAction::strip, HomeAction::adBlock, HomeAction::network, HomeAction::addressSync,
                                 HomeAction::fullscreen, HomeAction::close});
  return actions;
}

std::optional<std::string> linkBarHostLabel(const std::optional<std::string>& committedAddress,
                                            const std::string& tabHostId, const std::vector<HostConfig>& hosts) {
  // The label explains how a host-local address is reached, so other addresses get none. An id
  // that matches no configured host also gives none, whereas hostNetworkLabel falls back to the
  // id.
  if (!committedAddress || tabHostId.empty() || !isHostLocalUrl(*committedAddress)) return std::nullopt;
  for (const auto& host : hosts) {
    if (host.id == tabHostId) return host.name;
  }
  return std::nullopt;
}

FullScreenButtonFace fullScreenButtonFace(bool fullscreen, const AppLocalizations& texts) {
  if (fullscreen) return {std::string(texts.previewFullScreenViewOpen()), true};
  return {std::string(texts.previewDialogViewOpenSelect()), false};
}

std::string starAddressKey(const std::optional<std::string>& address) {
  if (!address) return {};
  const auto uri = parseWebUri(*address);
  // Returns the address exactly as given, not rebuilt from the parsed parts, so two spellings of
  // one page are two different keys.
  return uri && isWebScheme(*uri) ? *address : std::string();
}

// The order of the checks matters: `starred` counts only once the address has proved to be a web
// page, so a disabled star is never filled.
StarButtonFace starButtonFace(const std::optional<std::string>& address, bool starred, const AppLocalizations& texts) {
  if (!address) return {std::string(texts.previewSavingIsnTAvailable()), false, false};
  if (starAddressKey(address).empty()) return {std::string(texts.previewPageTSaved()), false, false};
  if (starred) return {std::string(texts.previewSavedAsDialSelect()), true, true};
  return {std::string(texts.previewSaveAsDial()), true, false};
}

std::string pageReturnIconOrigin(const std::optional<std::string>& address) {
  if (!address) return {};
  const auto uri = parseWebUri(*address);
  // A loopback page's icon would be the tunnel's, which means nothing here.
  if (!uri || !isWebScheme(*uri) || uri->host.empty() || isHostLocalUrl(*address)) return {};
  std::string origin = uri->scheme + "://";
  // A colon inside the host means an IPv6 literal, which needs brackets to keep its colons apart
  // from the one before the port.
  origin += uri->host.find(':') != std::string::npos ? "[" + uri->host + "]" : uri->host;
  // Only http and https get this far, so anything that is not https has 80 as its usual port. An
  // https address on 8443 keeps ":8443", one on 443 loses it, and a negative port adds nothing.
  const int schemePort = uri->scheme == "https" ? 443 : 80;
  if (uri->port >= 0 && uri->port != schemePort) origin += ":" + std::to_string(uri->port);
  return origin;
}

std::string hostNetworkLabel(const std::string& hostId, const std::vector<HostConfig>& hosts) {
  if (hostId.empty()) return {};
  for (const auto& host : hosts) {
    if (host.id == hostId) return host.name;
  }
  return hostId;
}

HostNetworkButtonFace hostNetworkButtonFace(const BrowserRouteStatus& status, const std::vector<HostConfig>& hosts,
                                            const AppLocalizations& texts) {
  HostNetworkButtonFace face;
  // The default face is hidden and has an empty menu.
  if (!status.supported) return face;
  face.shown = true;
  const bool direct = status.mode == BrowserRouteMode::direct;
  // Learned via-host sites count only while the computer may be used.
  const bool via = !direct && status.viaHostCount > 0;
  face.filled = via;
  if (direct) {
    face.tooltip = std::string(texts.browserNetworkTooltipOff());
    face.icon = HostNetworkIcon::globeOff;
  } else {
    face.tooltip = via ? texts.browserNetworkTooltipViaHost(hostNetworkLabel(status.hostId, hosts))
                       : std::string(texts.browserNetworkTooltipDirect());
    // The laptop also stands for the via-host mode before any site has used it. With that mode and
    // a count of 0 the icon is the laptop, but the button is unfilled and the tooltip is the
    // direct one; automatic with 0 shows the globe, and automatic with 3 a filled laptop.
    face.icon = via || status.mode == BrowserRouteMode::viaHost ? HostNetworkIcon::laptop : HostNetworkIcon::globe;
  }
  // Without an available host only this header's text changes; the three modes are still listed
  // below it.
  face.menu.push_back({.kind = HostNetworkEntryKind::header,
                       .label = std::string(status.hostAvailable() ? texts.browserNetworkMenuTitle()
                                                                   : texts.browserNetworkNoHost()),
                       .height = 32});
  const std::pair<BrowserRouteMode, std::string_view> modes[] = {
      {BrowserRouteMode::automatic, texts.browserNetworkAutoLabel()},
      {BrowserRouteMode::viaHost, texts.browserNetworkViaHostLabel()},
      {BrowserRouteMode::direct, texts.browserNetworkDirectLabel()},
  };
  for (const auto& [mode, label] : modes) {
    face.menu.push_back({.kind = HostNetworkEntryKind::mode,
                         .label = std::string(label),
                         .mode = mode,
                         .checked = mode == status.mode,
                         .height = 48});
  }
  // Tests the count alone and not `via`, so the recheck entry is offered in direct mode too. The
  // menu has four entries without it and six with it and its divider.
  if (status.viaHostCount > 0) {
    face.menu.push_back({.kind = HostNetworkEntryKind::divider, .height = 16});
    face.menu.push_back({.kind = HostNetworkEntryKind::recheck,
                         .label = texts.browserNetworkViaHostCount(status.viaHostCount) + " · " +
                                  std::string(texts.browserNetworkRecheck()),
                         .height = 48});
  }
  return face;
}

AdBlockButtonFace adBlockButtonFace(const AsyncValue<bool>& supported, bool enabled, const AppLocalizations& texts) {
  AdBlockButtonFace face;
  // Loading and failure alike show nothing: only a platform that said yes.
  const bool* answer = supported.valueOrNull();
  // Loading is tested apart from the value, so an answer held during a reload doesn't show the
  // button either. `enabled` affects only the fill and the tooltip.
  if (supported.isLoading() || supported.hasError() || answer == nullptr || !*answer) return face;
  face.shown = true;
  face.filled = enabled;
  face.tooltip = std::string(enabled ? texts.previewAdTrackerBlockingSelect() : texts.previewAdsTrackersAllowedSelect());
  return face;
}

Task<bool> BrowserBarOperations::toggleStarred(std::optional<std::string> title, std::string address) {
  const bool starred = co_await toggleStarredLink(ref_, std::move(title), std::move(address));
  co_return starred;
}

// The qualifier is needed: inside the class the plain name finds this one-argument member and
// hides the free function.
Task<void> BrowserBarOperations::setAdBlockEnabled(bool enabled) { co_await vessa::setAdBlockEnabled(ref_, enabled); }

const Provider<BrowserBarOperations> browserBarOperationsProvider(
    "browserBarOperations", [](Ref ref) { return std::make_shared<BrowserBarOperations>(ref); });

}  // namespace vessa
