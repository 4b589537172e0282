#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "core/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa {
struct OpenTab;
struct ChatScreenBar;
struct ChatScreenState;
}  // namespace vessa

namespace vessa::ui {

class Timeline;

// One open agent tab in the chat area: the timeline of its session (or of
// the first session of its project), a drilled sub-agent's timeline over
// it, and the bottom bar under them.
class ChatScreen : public Gtk::Box {
 public:
  ChatScreen(ProviderContainer& container, std::shared_ptr<const OpenTab> tab, std::function<AppTheme()> theme,
             L10nContext l10n = {});
  ~ChatScreen() override;
  ChatScreen(const ChatScreen&) = delete;
  ChatScreen& operator=(const ChatScreen&) = delete;

  // Another tab id clears the old tab's drill-down.
  void setTab(std::shared_ptr<const OpenTab> tab);

  // The main timeline; none while no session is known.
  Timeline* mainTimeline() const;
  // The drilled timeline; none while not drilled.
  Timeline* drilledTimeline() const;
  // The bar the screen's state asks for under the timelines.
  const ChatScreenBar& bar() const;
  const ChatScreenState& state() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessa::ui
