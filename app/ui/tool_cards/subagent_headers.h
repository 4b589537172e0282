#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "l10n/l10n_context.h"
#include "state/tool_cards/tool_card_model.h"
#include "theme/app_theme.h"
#include "ui/chat_bubbles/painted_line.h"

namespace vessa::ui {

class BreathingIcon;

// One row that leads into other agent work: its glyph (breathing while the
// work is live), title, meta line, summary and a chevron. A primary click,
// Enter or space runs `onTap`; read out as a button named by the title.
class AgentHeaderRow : public Gtk::EventBox {
 public:
  AgentHeaderRow(AgentHeaderFace face, std::function<void()> onTap, std::function<AppTheme()> theme);
  ~AgentHeaderRow() override;

  const AgentHeaderFace& face() const { return face_; }
  // The breathing glyph of a live row, else none.
  const BreathingIcon* breathing() const { return breathing_; }
  void tap();
  // Paints the row at `width` onto `cr`, as on screen.
  void paintAt(cairo_t* cr, double width) const { line_.paintAt(cr, width); }

 protected:
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  AgentHeaderFace face_;
  std::function<void()> onTap_;
  std::function<AppTheme()> theme_;
  Gtk::Overlay overlay_;
  PaintedLine line_;
  BreathingIcon* breathing_ = nullptr;
};

// A sub-agent call drawn as its row; `live` is the card's decision.
class SubagentHeader : public AgentHeaderRow {
 public:
  SubagentHeader(const ToolCallBlock& block, bool live, std::function<void()> onTap, std::function<AppTheme()> theme,
                 const L10nContext& l10n = {});
};

// A call whose spawned agent session was found, drawn as that session's row.
class SpawnedSessionHeader : public AgentHeaderRow {
 public:
  SpawnedSessionHeader(const ToolCallBlock& block, const AgentSessionRef& session, std::function<void()> onTap,
                       std::function<AppTheme()> theme, const L10nContext& l10n = {});
};

}  // namespace vessa::ui
