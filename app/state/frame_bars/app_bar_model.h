#pragma once

// What the app bar shows: the breadcrumb of where the user is, the tag of
// how the selected project's host is reached, its collapse 3 s after a tab
// becomes current, and the thin strip of short windows.

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/async/timer.h"
#include "domain/connection/connection_channel.h"
#include "services/connection/conn_state.h"

namespace vessa {

class AppLocalizations;

// The selected project's name, and the open session's name or the profile
// section's title.
struct BreadcrumbParts {
  std::optional<std::string> project;
  std::optional<std::string> tail;

  bool operator==(const BreadcrumbParts&) const = default;
};

struct BreadcrumbInputs {
  bool accountSurface = false;
  bool signedOut = false;
  std::string profileSection = "devices";
  std::optional<std::string> projectName;
  bool tabOpen = false;
  std::optional<std::string> tabDisplayName;
  // Used when the tab has no display name.
  std::string tabTitle;
};
BreadcrumbParts breadcrumbParts(const AppLocalizations& texts, const BreadcrumbInputs& inputs);

// The product name, the project with its tag in brackets and the tail,
// joined by " > "; collapsed (only with a project) without the product name,
// beginning with "> ".
std::string composeBreadcrumb(const AppLocalizations& texts, const BreadcrumbParts& parts, bool collapsed,
                              const std::optional<std::string>& tag);

// "Host" for this computer, else "via " and the route's label.
std::string channelTag(const AppLocalizations& texts, ConnectionChannel channel);
// The route once it is up (or this computer), else "Connecting" or
// "Disconnected". None for a live link whose route is not known yet.
std::optional<std::string> connectionTag(const AppLocalizations& texts, std::optional<ConnectionChannel> channel,
                                         ConnPhase phase);

// Shorter than 500 the bar is only a strip; a height that is not a number is
// not short.
bool appBarCompact(double windowHeight);

struct AppBarInputs {
  BreadcrumbParts parts;
  bool collapsed = false;
  bool tabOpen = false;
  double windowHeight = std::numeric_limits<double>::quiet_NaN();
  // The phase of the connection the bar follows; none without one.
  std::optional<ConnPhase> phase;
  // That connection's route; without a connection, the selected project's
  // channel.
  std::optional<ConnectionChannel> channel;
};

struct AppBarModel {
  std::string title;
  // Regular while a tab is open; else the bar's own.
  std::optional<int> fontWeight;
  bool compact = false;

  bool operator==(const AppBarModel&) const = default;
};
AppBarModel appBarModel(const AppLocalizations& texts, const AppBarInputs& inputs);

// The breadcrumb's collapse: full while no tab is current, collapsed 3 s
// after a tab becomes current, full again for 3 s whenever another does.
class AppBarCollapse {
 public:
  static constexpr auto kDelay = std::chrono::seconds(3);

  // `collapsed` runs when the timer has collapsed the breadcrumb.
  explicit AppBarCollapse(std::function<void()> collapsed) : onCollapsed_(std::move(collapsed)) {}

  // With the current tab's id, or none; answers whether the breadcrumb is
  // collapsed now.
  bool sync(const std::optional<std::string>& tabId);
  bool collapsed() const { return collapsed_; }

 private:
  std::function<void()> onCollapsed_;
  std::optional<std::string> tabId_;
  bool collapsed_ = false;
  Timer timer_;
};

}  // namespace vessa
