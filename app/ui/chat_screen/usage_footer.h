#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/provider_container.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "l10n/l10n_context.h"
#include "domain/virtual_display/host_screen_access.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct UsageFooterInputs {
  std::shared_ptr<const ChatSessionData> data;
  std::string hostId;
  // The agent's runtime id, else its session id; live reads need it.
  std::optional<std::string> terminalSessionId;
  std::optional<std::string> projectPath;
  std::optional<LiveToolsProjection> liveTools;
  bool showLiveTasks = true;
  // An entry without its action is plain text.
  std::function<void()> onModel;
  std::function<void()> onPermission;
  std::function<void()> onLiveTasks;
  std::function<void()> onScreen;
  std::optional<std::string> sessionToken;
  std::optional<std::string> sessionName;
};

// One line of what the agent runs with, under the composer: tasks, model,
// permissions, context and workspace, and the screen entry. It follows the
// live readings of the session by itself.
class ScreenAccessPill;

class UsageFooter : public Gtk::Box {
 public:
  // `leading` (managed, or none) stays first.
  UsageFooter(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
              Gtk::Widget* leading);
  ~UsageFooter() override;

  void setInputs(UsageFooterInputs inputs);
  // The texts of the entries shown, in order.
  std::vector<std::string> entryTexts() const;

 private:
  struct Entry {
    std::string name;
    std::string text;
    std::optional<std::string> tooltip;
    std::function<void()> onTap;
  };
  void listen();
  void rebuild();
  Gtk::Widget* entry(const Entry& wanted);
  // Last in the row, left out while the host's screen access is unavailable.
  void placeScreenPill(std::optional<HostScreenAccessState> state);

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  Gtk::Widget* leading_ = nullptr;
  Gtk::Box entries_{Gtk::ORIENTATION_HORIZONTAL, 12};
  UsageFooterInputs inputs_;
  std::vector<std::string> texts_;
  std::vector<ProviderSubscription> subscriptions_;
  std::string listenedKey_;
  // The entries shown, by what they show, in order.
  std::vector<std::pair<std::string, Gtk::Widget*>> shown_;
  std::map<std::string, std::function<void()>> taps_;
  std::unique_ptr<ScreenAccessPill> screenPill_;
};

}  // namespace vessa::ui
