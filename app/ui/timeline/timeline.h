#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/timeline/work_view_mode.h"
#include "l10n/l10n_context.h"
#include "state/timeline_model/timeline_callbacks.h"
#include "theme/app_theme.h"

namespace vessa {
struct OpenTab;
}  // namespace vessa

namespace vessa::ui {

class VirtualList;

// What a timeline reports to the screen that holds it; its model hands the
// reports on.
using TimelineCallbacks = vessa::TimelineCallbacks;

// The scrolling body of a chat: one agent session's turns (or prompt
// segments in the bubble view) on a reversed list, newest at the bottom,
// with the loading, error and before-transcript views around it.
class Timeline : public Gtk::Box {
 public:
  Timeline(ProviderContainer& container, std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
           std::map<std::string, WorkViewMode> overrides, TimelineCallbacks callbacks,
           std::function<AppTheme()> theme, L10nContext l10n = {});
  ~Timeline() override;
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Another session key or transcript path resets the view state; the same
  // ones keep scroll, search and reading state.
  void setInputs(std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
                 std::map<std::string, WorkViewMode> overrides);

  const AgentSessionRef& session() const;
  // None while a loading, error or before-transcript view is shown.
  VirtualList* list() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessa::ui
