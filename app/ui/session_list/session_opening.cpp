/*
 * Passes session-opening requests on to the tab functions, and asks for a tmux session name in a
 * dialog before attaching to it. The text field, the Create button and the refusal label all go by
 * checkTmuxSessionName, and the dialog's result is the name that check returned. After the dialog
 * closes, the name is checked again and the calling view is asked whether it is still there; only
 * then does attachSession run with the project's host, id and folder.
 */
#include "ui/session_list/session_opening.h"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "domain/host_sessions/tmux_session_name_rule.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

Task<void> openAgentSession(ProviderContainer& container, ProjectEntry entry, std::optional<std::string> targetName,
                            AgentSessionRef session, OpenAgentSessionArgs args) {
  openAgentSessionTab(container, entry, targetName, session, args);
  co_return;
}

Task<void> attachSession(ProviderContainer& container, std::string hostId, std::string projectId,
                         std::string sessionName, AttachSessionArgs args) {
  co_await attachSessionTab(container, std::move(hostId), std::move(projectId), std::move(sessionName),
                            std::move(args));
}

Task<void> promptNewSession(FrameContext& context, ProjectEntry entry, std::function<bool()> mounted) {
  const auto texts = context.l10n.l10n();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  auto* field = Gtk::make_managed<Gtk::Entry>();
  field->set_placeholder_text(std::string(texts->sessionSessionName()));
  field->set_activates_default(false);
  auto* reason = Gtk::make_managed<Gtk::Label>();
  reason->set_text(std::string(texts->sessionNameRefused()));
  reason->set_line_wrap(true);
  reason->set_xalign(0);
  // A show_all on the dialog skips this label, so the refusal appears only once refresh has found
  // a refused name.
  reason->set_no_show_all(true);
  content->pack_start(*field, Gtk::PACK_SHRINK);
  content->pack_start(*reason, Gtk::PACK_SHRINK);

  auto* create = UnifiedOverlay::actionView(
      {.label = std::string(texts->sessionCreate()),
       .style = ActionStyle::primary,
       .onPressed = [field] { UnifiedOverlay::closeRouteOf(*field, checkTmuxSessionName(field->get_text().raw()).name); }},
      context.theme);
  const auto refresh = [field, reason, create] {
    const bool refused = checkTmuxSessionName(field->get_text().raw()).verdict == TmuxSessionNameVerdict::refused;
    create->set_sensitive(!refused);
    reason->set_visible(refused);
  };
  field->signal_changed().connect(refresh);
  // Enter does not pass through the Create button, so its insensitive state is no guard here and
  // the name has to be checked again.
  field->signal_activate().connect([field] {
    const auto check = checkTmuxSessionName(field->get_text().raw());
    if (check.verdict != TmuxSessionNameVerdict::refused) UnifiedOverlay::closeRouteOf(*field, check.name);
  });
  field->signal_map().connect([field] { field->grab_focus(); });

  // Refers into the by-value entry, which lives in the coroutine's frame and so is still valid
  // after the dialog's await.
  const auto& project = entry.project;
  OverlayOptions options;
  options.title = std::string(texts->sessionNewSession());
  options.description = texts->sessionCreateTmuxSession(project.name);
  options.content = content;
  options.actions = {UnifiedOverlay::cancelAction(*texts, context.theme), create};
  options.actionsAlignment = ActionsAlignment::end;
  options.asDialog = true;
  const auto typed = co_await context.overlay.show(std::move(options));
  if (!typed) co_return;
  // The dialog closes only with an accepted or blank name.
  const auto check = checkTmuxSessionName(*typed);
  if (check.verdict != TmuxSessionNameVerdict::accepted) co_return;
  // An empty mounted callback counts as a view that is still there.
  if (mounted && !mounted()) co_return;
  AttachSessionArgs args;
  if (!project.path.empty()) args.dir = project.path;
  co_await attachSession(context.container, project.hostId, project.id, check.name, std::move(args));
}

}  // namespace vessa::ui
