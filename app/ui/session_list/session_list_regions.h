#pragma once

// The fixed rows around a session list's sessions (the new-session card,
// the status line, the empty hint and the footer) and the hints they show.
// Texts are set as plain text.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/projects/project_entry.h"
#include "state/session_list_pane/session_list_pane_state.h"
#include "ui/kit/frame_context.h"
#include "ui/session_list/hidden_sessions_toggle.h"
#include "ui/session_list/session_rows.h"

namespace vessa::ui {

struct NewSessionCardInputs {
  bool selected = false;
  std::string filter = "all";
  std::function<void()> onTap;
  std::function<void()> onToggleStarred;
  std::function<void()> onToggleFollowUp;
};
// The new-session entry with its two filter toggles and, while there are
// hidden sessions, the switch that shows them. Updated in place, so a change
// of filter blends the toggles and the keyboard focus stays put.
class NewSessionCard : public Gtk::Box {
 public:
  NewSessionCard(FrameContext& context, NewSessionCardInputs inputs);
  void update(NewSessionCardInputs inputs);
  Gtk::Button& card() { return card_; }
  SessionFilterToggle& starToggle() { return starToggle_; }
  SessionFilterToggle& followUpToggle() { return followUpToggle_; }
  HiddenSessionsToggle& hiddenToggle() { return hiddenToggle_; }

 private:
  FrameContext& context_;
  NewSessionCardInputs inputs_;
  Gtk::Button card_;
  Gtk::Label title_;
  SessionFilterToggle starToggle_;
  SessionFilterToggle followUpToggle_;
  HiddenSessionsToggle hiddenToggle_;
};
Gtk::Widget* makeNewSessionCard(FrameContext& context, NewSessionCardInputs inputs);

// Deselects the open tab and records a new-session draft for the project,
// which opens the launcher; then `opened` runs if `mounted()` still holds.
void openNewSessionDraft(ProviderContainer& container, std::string projectId, std::function<bool()> mounted,
                         std::function<void()> opened);

// The starred and follow-up toggles switch to their filter, or back to all.
void toggleSessionListFilter(ProviderContainer& container, const std::string& projectId, const std::string& current,
                             const std::string& filter);

Gtk::Widget* makeCheckingSessionsHint(FrameContext& context, const std::string& text);
Gtk::Widget* makeInlineDiscoveryErrorHint(FrameContext& context, const std::string& text, std::function<void()> retry);
Gtk::Widget* makeListHint(FrameContext& context, const std::string& text, std::function<void()> retry = {});
Gtk::Widget* makeFirstRunChecklist(FrameContext& context);
// A spinner that calls `onVisible` once, after the first frame it was
// built in, while still shown.
Gtk::Widget* makeCatalogLoadMoreTrigger(FrameContext& context, std::function<void()> onVisible);

// A fixed row of the agent list that draws its part of the pane's state
// and swaps its view when that part changes.
class SessionListRegion : public Gtk::Box {
 public:
  enum class Kind { newSession, status, empty, footer };
  SessionListRegion(FrameContext& context, Kind kind, ProjectEntry entry, std::function<void()> onSessionOpened);
  ~SessionListRegion() override;

 private:
  void show(const SessionListPaneState& state);
  Gtk::Widget* build(const SessionListPaneState& state);
  std::string signatureOf(const SessionListPaneState& state) const;
  NewSessionCardInputs newSessionInputs(const SessionListPaneState& state);

  FrameContext& context_;
  Kind kind_;
  ProjectEntry entry_;
  std::function<void()> onSessionOpened_;
  std::optional<std::string> shown_;
  Gtk::Widget* child_ = nullptr;
  ProviderSubscription subscription_;
  WeakRefFactory<SessionListRegion> weak_{this};
};

// The footer's offline line: why the host is offline and what to do, else
// the generic last-known text.
std::string sessionListOfflineText(const AppLocalizations& texts, const SessionListFooterState& footer);

}  // namespace vessa::ui
