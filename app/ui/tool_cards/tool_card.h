#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/timeline/tool_card_group_position.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/peer_send_link.h"
#include "l10n/l10n_context.h"
#include "state/tool_cards/tool_card_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The turn section's inputs of one card; an absent callback is an action the
// chat cannot offer.
struct ToolCardInputs {
  std::shared_ptr<const ToolCallBlock> block;
  std::optional<AgentSessionRef> session;
  ToolCardGroupPosition groupPosition = ToolCardGroupPosition::single;
  bool isLastVisible = false;
  std::string hostId;
  std::optional<std::string> cacheKey;
  TurnToolCardActions links;
  std::function<void(const AgentPromptMenu&)> onUserAnswer;
  // The catalogue of the chat's scope; English outside one.
  L10nContext l10n;
};

class AgentHeaderRow;
class PaintedLine;
class ToolCardFrameBox;
class ToolCardHeaderRow;

// The card of one tool call among a turn's work rows: a header row that
// opens the body above it (keeping the header in place on screen), a
// preview while it is the closed last card, a chip for a peer it wrote to;
// or one row leading into the agent work the call started.
class ToolCard : public Gtk::Box {
 public:
  ToolCard(ProviderContainer& container, ToolCardInputs inputs, std::function<AppTheme()> theme);
  ~ToolCard() override;

  // New inputs for the same row: the user's open state is kept.
  void setInputs(ToolCardInputs inputs);

  ToolCardForm form() const { return form_; }
  const ToolCardFlags& flags() const { return flags_; }
  const ToolCardHeaderFace& headerFace() const { return face_; }
  bool expanded() const { return expanded_; }
  // While open, the list that holds it keeps it when scrolled away.
  bool wantKeepAlive() const { return expanded_; }
  // The title opens its file here: it names one and a link scope is above.
  bool titleTappable() const;

  // As the user would: a tap on the header row, on the title.
  void tapHeader();
  void tapTitle();
  // What the body's close action does.
  void closeFromBody();

  // The parts on screen, or none where the card has no such part.
  Gtk::Widget* headerRow();
  Gtk::Widget* body() const { return body_; }
  Gtk::Widget* preview() const;
  Gtk::Widget* peerChip() const { return chip_; }
  AgentHeaderRow* agentHeader() const { return agentHeader_; }

 protected:
  void on_hierarchy_changed(Gtk::Widget* previousTopLevel) override;

 private:
  void setExpanded(bool expanded);
  void refresh();
  void buildNormal();
  void buildAgentHeader();
  // Takes a part out of the column; GTK destroys it, being managed.
  template <typename Part>
  void drop(Part*& part) {
    if (part == nullptr) return;
    column_->remove(*part);
    part = nullptr;
  }
  // The anchor of open and close: the header, or the card before it exists.
  Gtk::Widget& anchor();

  ProviderContainer& container_;
  ToolCardInputs inputs_;
  std::function<AppTheme()> theme_;
  bool expanded_ = false;
  bool scopeAbove_ = false;
  ToolCardFlags flags_;
  ToolCardForm form_ = ToolCardForm::normal;
  ToolCardHeaderFace face_;
  ToolCardFrameBox* frame_ = nullptr;
  Gtk::Box* column_ = nullptr;
  ToolCardHeaderRow* header_ = nullptr;
  Gtk::Widget* body_ = nullptr;
  PaintedLine* preview_ = nullptr;
  Gtk::Widget* chip_ = nullptr;
  AgentHeaderRow* agentHeader_ = nullptr;
  bool keptAlive_ = false;
};

}  // namespace vessa::ui
