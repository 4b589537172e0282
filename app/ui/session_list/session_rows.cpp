#include "ui/session_list/session_rows.h"

#include <gtkmm/label.h>

namespace vessa::ui {

namespace {

Gtk::Widget* plainRow(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  label->set_xalign(0);
  return label;
}

}  // namespace

Gtk::Widget* makeAgentSessionRow(FrameContext&, AgentRowInputs inputs) { return plainRow(inputs.ref.id); }

Gtk::Widget* makeTmuxSessionCard(FrameContext&, TmuxCardInputs inputs) { return plainRow(inputs.session.name); }

Gtk::Widget* makePendingAgentSessionCard(FrameContext&, PendingCardInputs inputs) {
  return plainRow(inputs.launch.prompt);
}

Gtk::Widget* makeRestoringSessionCard(FrameContext&, RestoringCardInputs inputs) {
  return plainRow(inputs.sessionId);
}

Gtk::Widget* makeSessionTimeDivider(FrameContext&, int, int cumulativeCount) {
  return plainRow(std::to_string(cumulativeCount));
}

Gtk::Widget* makePinnedSectionHeader(FrameContext&, PinnedHeaderInputs inputs) {
  return plainRow(std::to_string(inputs.shown) + "/" + std::to_string(inputs.total));
}

Gtk::Widget* makeSessionFilterToggle(FrameContext&, FilterToggleInputs) { return plainRow(""); }

}  // namespace vessa::ui
