#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa {
struct OpenTab;
struct ChatScreenBar;
struct ChatScreenState;
}  // namespace vessa

namespace vessa::ui {

class ChatComposer;
class Timeline;
class UnifiedOverlay;

// One open agent tab in the chat area: the timeline of its session (or of
// the first session of its project), a drilled sub-agent's timeline over
// it, and the bottom bar under them.
class ChatScreen : public Gtk::Box {
 public:
  // Without `overlay` (which outlives the screen) there is no composer.
  ChatScreen(ProviderContainer& container, std::shared_ptr<const OpenTab> tab, std::function<AppTheme()> theme,
             L10nContext l10n = {}, UnifiedOverlay* overlay = nullptr);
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
  // The composer in the bar; none while the bar is another one.
  ChatComposer* composer() const;
  // The search bar or the back button; none while the composer shows.
  Gtk::Widget* alternateBar() const;
  const ChatScreenState& state() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessa::ui
