#pragma once

// What the browser's two rows of controls show: the link bar over a page and
// the home actions beside the quick dial, with the faces of their small
// buttons. GTK-free; the views in ui/browser/link_bar only draw these.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async_value.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "domain/hosts/host_config.h"
#include "domain/settings/device_prefs_enums.h"
#include "state/browser/browser_network_route.h"
#include "state/browser/web_preview_controller.h"

namespace vessa {

class AppLocalizations;

struct LinkBarInputs {
  // The active tab's last committed address.
  std::optional<std::string> committedAddress;
  // The active page's status.
  WebPreviewStatus status;
  bool fullscreen = false;
  // A page is attached to the active slot's controller.
  bool pageAttached = false;
  bool stripExpanded = true;
  // The configured host a host-local page is served through.
  std::optional<std::string> hostLabel;
  // The active page's title, asked only when a dial is saved.
  std::function<Task<std::optional<std::string>>()> titleSource;
};

struct HomeActionsInputs {
  bool fullscreen = false;
  // The shell has a return tab that still exists.
  bool canReturn = false;
  std::optional<std::string> activeAddress;
  bool stripExpanded = true;
};

enum class LinkBarAction { copy, star, home, strip, network, fullscreen, back, close };
enum class HomeAction { pageReturn, strip, adBlock, network, addressSync, fullscreen, close };

// The widest the title may be while it scrolls on one line.
inline constexpr double linkBarTitleMaxWidth = 240;
inline constexpr int linkBarCopyIconSize = 18;
inline constexpr int linkBarCopyFeedbackMs = 1400;

struct LinkBarFace {
  // Plain text: an address, or "Loading…".
  std::string title;
  // "via <host>", shown two spaces after the title, smaller and dimmer;
  // empty without a host label.
  std::string trailer;
  // What copy and the star act on: the committed address, else the status's.
  std::optional<std::string> titleAddress;
  std::vector<LinkBarAction> actions;
  bool copyEnabled = false;
  // Without a host label the title is one line that scrolls sideways.
  bool singleLineTitle = true;

  // The title with its trailer, and the trailer's byte range in it.
  std::string fullText() const;
  struct Span {
    std::size_t start = 0, end = 0;
    bool operator==(const Span&) const = default;
  };
  std::optional<Span> trailerSpan() const;

  bool operator==(const LinkBarFace&) const = default;
};

LinkBarFace linkBarFace(const LinkBarInputs& inputs, const AppLocalizations& texts);
std::vector<HomeAction> homeActions(const HomeActionsInputs& inputs);

// The host label of a tab: the configured host's name when the tab's
// address is host-local and its host id is a configured host's; else none.
std::optional<std::string> linkBarHostLabel(const std::optional<std::string>& committedAddress,
                                            const std::string& tabHostId, const std::vector<HostConfig>& hosts);

struct FullScreenButtonFace {
  std::string tooltip;
  // The exit icon in full-screen form, the enter icon otherwise.
  bool exitIcon = false;
  bool operator==(const FullScreenButtonFace&) const = default;
};
FullScreenButtonFace fullScreenButtonFace(bool fullscreen, const AppLocalizations& texts);

// The dial star. Only an http(s) address is a web page; its full text is the
// key the pinned links know it by, anything else the empty text.
std::string starAddressKey(const std::optional<std::string>& address);
struct StarButtonFace {
  std::string tooltip;
  bool enabled = false;
  bool filled = false;
  bool operator==(const StarButtonFace&) const = default;
};
StarButtonFace starButtonFace(const std::optional<std::string>& address, bool starred, const AppLocalizations& texts);

// The origin whose favicon the page-return button shows: scheme, host and a
// port other than the scheme's, for an http(s) address with a host that is
// not host-local; else empty, which shows the fallback icon.
std::string pageReturnIconOrigin(const std::optional<std::string>& address);

enum class HostNetworkIcon { globe, globeOff, laptop };
enum class HostNetworkEntryKind { header, mode, divider, recheck };
struct HostNetworkMenuEntry {
  HostNetworkEntryKind kind = HostNetworkEntryKind::mode;
  std::string label;
  std::optional<BrowserRouteMode> mode;
  bool checked = false;
  int height = 48;
  bool operator==(const HostNetworkMenuEntry&) const = default;
};
struct HostNetworkButtonFace {
  // False where the platform's web view cannot take a proxy.
  bool shown = false;
  std::string tooltip;
  HostNetworkIcon icon = HostNetworkIcon::globe;
  // Some traffic goes through the computer.
  bool filled = false;
  std::vector<HostNetworkMenuEntry> menu;
  bool operator==(const HostNetworkButtonFace&) const = default;
};
// The configured host's name, the id itself when no host has it, empty for
// no id.
std::string hostNetworkLabel(const std::string& hostId, const std::vector<HostConfig>& hosts);
HostNetworkButtonFace hostNetworkButtonFace(const BrowserRouteStatus& status, const std::vector<HostConfig>& hosts,
                                            const AppLocalizations& texts);

struct AdBlockButtonFace {
  // Only once the platform said it can block.
  bool shown = false;
  std::string tooltip;
  bool filled = false;
  bool operator==(const AdBlockButtonFace&) const = default;
};
AdBlockButtonFace adBlockButtonFace(const AsyncValue<bool>& supported, bool enabled, const AppLocalizations& texts);

// The state operations the bars start, with the ref they need. Main loop.
class BrowserBarOperations {
 public:
  explicit BrowserBarOperations(Ref ref) : ref_(std::move(ref)) {}
  // True when the address is now a dial.
  Task<bool> toggleStarred(std::optional<std::string> title, std::string address);
  Task<void> setAdBlockEnabled(bool enabled);

 private:
  Ref ref_;
};
extern const Provider<BrowserBarOperations> browserBarOperationsProvider;

}  // namespace vessa
