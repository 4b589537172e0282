#pragma once

#include <gtkmm/overlay.h>

#include <optional>

#include "domain/agent_cli/agent_brand.h"
#include "domain/session_list/agent_presence.h"
#include "l10n/l10n_context.h"
#include "state/agent_presence/agent_presence_row_model.h"
#include "state/agent_presence/agent_presence_ticker.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class PaintedLine;
class VessaReaction;

// The line at the end of the timeline saying what the agent does now; its
// times follow the clock (every second while working, every 30 s
// otherwise) and a minute of work brings the waiting mascot. Its accessible
// name is the line's text.
class AgentPresenceRow : public Gtk::Overlay {
 public:
  AgentPresenceRow(AgentPresence presence, AgentBrand brand, std::function<AppTheme()> theme, L10nContext l10n);
  ~AgentPresenceRow() override;

  void setInputs(AgentPresence presence, AgentBrand brand);
  // The face at the row's current width.
  const AgentPresenceRowFace& face() const { return face_; }
  VessaReaction* mascot() const { return mascot_; }

 protected:
  void on_map() override;
  void on_unmap() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  // Reads the clock again and shows what changed.
  void refresh();
  AgentPresenceRowFace faceAt(double width) const;

  AgentPresence presence_;
  AgentBrand brand_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  AgentPresenceRowFace face_;
  double width_ = 0;
  PaintedLine* line_ = nullptr;
  VessaReaction* mascot_ = nullptr;
  AgentPresenceTicker ticker_;
  sigc::connection resized_;
};

}  // namespace vessa::ui
