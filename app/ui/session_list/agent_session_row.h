#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/session_list/session_card_status.h"
#include "state/session_list/session_list_state.h"
#include "ui/session_list/session_rows.h"

namespace vessa {
struct SessionCardPaint;
}

namespace vessa::ui {

class SessionCardView;

// One agent session of a list: gathers what the list knows of it (card
// data, selection, its tmux target, the search hit), draws its card and
// turns a tap into opening the session.
class AgentSessionRow : public Gtk::Box {
 public:
  AgentSessionRow(FrameContext& context, AgentRowInputs inputs);
  ~AgentSessionRow() override;

  SessionCardView& card() { return *card_; }
  void tap();
  // The session's action sheet, as a long press or the context-menu key opens it.
  void openActions();

 private:
  AgentSessionRef shownRef() const;
  AgentCardFacts facts() const;
  SessionCardPaint paintFor(bool inGrid);
  void watch();
  bool presenceDead() const;
  std::optional<AgentSessionRef> liveTerminalOwner() const;
  void openSession(bool select, bool targetWhateverStatus);
  void keepOpenTabInStep();

  FrameContext& context_;
  AgentRowInputs inputs_;
  std::string tabId_;
  SessionCardView* card_ = nullptr;
  std::vector<ProviderSubscription> subscriptions_;
  bool reopenScheduled_ = false;
  WeakRefFactory<AgentSessionRow> weak_{this};
};

}  // namespace vessa::ui
