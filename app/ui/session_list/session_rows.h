#pragma once

// The rows the session lists place: agent session rows, the small cards
// and the dividers between age groups. Each returns a managed widget.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/drawingarea.h>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/projects/project_entry.h"
#include "domain/session_catalog/project_catalog_key.h"
#include "domain/host_sessions/session_list_role.h"
#include "domain/session_search/session_search.h"
#include "state/kit/kit_icon.h"
#include "state/launcher/new_session_reaching.h"
#include "theme/app_theme.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

struct AgentRowInputs {
  ProjectEntry entry;
  ProjectCatalogKey catalogKey;
  AgentSessionKey sessionKey;
  AgentSessionRef ref;
  std::optional<SessionListRole> roleFilter;
  std::string query;
  // The hits of the project's search while it has a query.
  std::shared_ptr<const SessionSearchResults> searchResults;
  std::function<void()> onSessionOpened;
};
Gtk::Widget* makeAgentSessionRow(FrameContext& context, AgentRowInputs inputs);

struct TmuxCardInputs {
  TmuxSession session;
  // With a project the card follows that project's session of this name
  // and the marks the user gave it there.
  std::optional<ProjectCatalogKey> project;
  std::string projectId;
  SessionListRole fallbackRole = SessionListRole::none;
  bool selected = false;
  // Being created: the card shows it starting.
  bool creating = false;
  std::function<void()> onTap;
  // Opens the session's actions; given whether the card is still there.
  std::function<void(std::function<bool()> mounted)> onActions;
};
Gtk::Widget* makeTmuxSessionCard(FrameContext& context, TmuxCardInputs inputs);

struct PendingCardInputs {
  NewSessionReaching launch;
  bool selected = false;
  std::function<void()> onTap;
};
Gtk::Widget* makePendingAgentSessionCard(FrameContext& context, PendingCardInputs inputs);

// A session the list is bringing back into view after a restart.
struct RestoringCardInputs {
  std::string sessionId;
  Instant startedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::function<void()> onTap;
};
Gtk::Widget* makeRestoringSessionCard(FrameContext& context, RestoringCardInputs inputs);

// "Past day · 3 sessions"; it does not react to taps.
Gtk::Widget* makeSessionTimeDivider(FrameContext& context, int bucket, int cumulativeCount);

struct PinnedHeaderInputs {
  int shown = 0;
  int total = 0;
  bool collapsed = false;
  // None when every pinned session is shown anyway.
  std::function<void()> onToggle;
};
Gtk::Widget* makePinnedSectionHeader(FrameContext& context, PinnedHeaderInputs inputs);

struct FilterToggleGlyphs {
  KitIcon active;
  KitIcon inactive;
  bool operator==(const FilterToggleGlyphs&) const = default;
};

struct FilterToggleInputs {
  SessionListRole role = SessionListRole::starred;
  bool active = false;
  std::function<void()> onToggle;
  // None: the role's star or flag.
  std::optional<FilterToggleGlyphs> glyphs;
};

// The starred or follow-up filter switch of the new-session card. A change
// of state blends its background into the other over 200 ms of the loop's
// clock; Enter and Space toggle it like a click.
class SessionFilterToggle : public Gtk::DrawingArea {
 public:
  SessionFilterToggle(std::function<AppTheme()> theme, FilterToggleInputs inputs);
  ~SessionFilterToggle() override;

  void update(FilterToggleInputs inputs);
  // 0 inactive to 1 active, as drawn now.
  double activeness() const { return activeness_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void toggle();

  std::function<AppTheme()> theme_;
  FilterToggleInputs inputs_;
  double activeness_ = 0;
  double from_ = 0;
  MonoTime start_{};
  guint tick_ = 0;
};

}  // namespace vessa::ui
