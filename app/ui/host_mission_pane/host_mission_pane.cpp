#include "ui/host_mission_pane/host_mission_pane.h"

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>

#include "l10n/gen/app_localizations.h"
#include "services/browser/system_browser.h"
#include "ui/host_mission_pane/mission_view_parts.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/frame_context.h"
#include "ui/setup_assistant/setup_step_parts.h"

namespace vessa::ui {

HostMissionPane::HostMissionPane(FrameContext& context, std::function<void()> onOpenDetail)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
  set_name("host-mission");
  setAccessibleId(*this, "host-mission");
  HostMissionDesktop desktop;
  desktop.openUrl = [](std::string address) { spawn(openInSystemBrowser(std::move(address)), "download page"); };
  desktop.copy = [this](std::string text) {
    auto display = get_display();
    if (!display) return false;
    Gtk::Clipboard::get_for_display(display, GDK_SELECTION_CLIPBOARD)->set_text(text);
    return true;
  };
  model_ = std::make_unique<HostMissionList>(context.container, context.l10n.l10n(), std::move(desktop),
                                             std::move(onOpenDetail), [this] { refresh(); });
  const AppTheme theme = context.theme();
  const auto view = model_->view();
  surface_ = std::make_unique<MissionSurface>(context.theme);
  auto& column = surface_->column();
  column.pack_start(*Gtk::make_managed<MissionIcon>(view.icon, 56, context.theme), Gtk::PACK_SHRINK);
  column.pack_start(*missionLabel(view.title, MissionText::title, theme), Gtk::PACK_SHRINK);
  column.pack_start(*missionLabel(view.body, MissionText::body, theme), Gtk::PACK_SHRINK);
  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  actions->set_margin_top(8);
  for (const auto& row : view.actions) {
    auto* item = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    auto* button = Gtk::make_managed<AppActionButton>(row.label, row.style, context.theme, row.icon);
    button->set_halign(Gtk::ALIGN_START);
    button->signal_clicked().connect([this, action = row.action] { model_->press(action); });
    item->pack_start(*button, Gtk::PACK_SHRINK);
    if (row.caption) item->pack_start(*missionLabel(*row.caption, MissionText::caption, theme), Gtk::PACK_SHRINK);
    actions->pack_start(*item, Gtk::PACK_SHRINK);
    buttons_.emplace_back(row.action, button);
  }
  column.pack_start(*actions, Gtk::PACK_SHRINK);
  if (view.command) {
    auto* section = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    section->set_margin_top(8);
    section->pack_start(*missionLabel(view.commandCaption.value_or(""), MissionText::caption, theme), Gtk::PACK_SHRINK);
    const SetupStepContext steps{context.theme, context.l10n, &context.overlay, &context.container};
    section->pack_start(*Gtk::make_managed<CommandBlock>(steps, *view.command), Gtk::PACK_SHRINK);
    column.pack_start(*section, Gtk::PACK_SHRINK);
  }
  pack_start(*surface_, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
  refresh();
}

HostMissionPane::~HostMissionPane() { firstFrame_.disconnect(); }

AppActionButton* HostMissionPane::actionButton(HostMissionAction action) const {
  for (const auto& [each, button] : buttons_) {
    if (each == action) return button;
  }
  return nullptr;
}

bool HostMissionPane::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const bool handled = Gtk::Box::on_draw(cr);
  if (!drawn_) {
    drawn_ = true;
    // After the frame, not inside it: the pane may have been hidden again by
    // the time the frame is on screen.
    firstFrame_ = Glib::signal_idle().connect([this] {
      model_->firstFrameDrawn(get_mapped());
      return false;
    });
  }
  return handled;
}

void HostMissionPane::refresh() {
  const auto view = model_->view();
  for (const auto& row : view.actions) {
    if (auto* button = actionButton(row.action)) {
      button->set_sensitive(row.enabled);
      button->setIcon(row.icon);
    }
  }
}

}  // namespace vessa::ui
