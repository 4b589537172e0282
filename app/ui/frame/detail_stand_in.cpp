/*
 * Presents the current tab with a fixed set of widgets that are switched on and off; only the
 * restoring pane is built and removed as needed. follow() moves the status and error listeners to
 * the new tab's controller, then calls show(). Navigation, status and error changes call show()
 * directly, and it works out every widget again from tab_ and the providers. The one action going
 * the other way is Retry, which asks the controller to reattach.
 */
#include "ui/frame/detail_stand_in.h"

#include "l10n/gen/app_localizations.h"
#include "state/terminal/open_tabs.h"
#include "state/chat/interim_chat.h"
#include "state/navigation/nav_context.h"
#include "state/timeline/restoring_session.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/chat/interim_chat_view.h"
#include "ui/timeline/restoring_session_pane.h"

namespace vessa::ui {
namespace {

// The switch has no default, so a compiler that checks enum switches can report a status added
// later. The final return gives empty text for a value outside the enumerators.
std::string_view statusText(const AppLocalizations& texts, TabStatus status) {
  switch (status) {
    case TabStatus::waiting:
      return texts.navConnecting();
    case TabStatus::attaching:
      return texts.sessionConnectingToHost();
    case TabStatus::attached:
      return texts.navConnected();
    case TabStatus::failed:
      return texts.shellDisconnected();
    case TabStatus::ended:
      return texts.commonSessionEndedReattach();
  }
  return {};
}

}  // namespace

DetailStandIn::DetailStandIn(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), l10n_(l10n), theme_(theme) {
  set_spacing(8);
  set_valign(Gtk::ALIGN_CENTER);
  for (auto* label : {&title_, &status_, &error_}) {
    label->set_margin_start(16);
    label->set_margin_end(16);
    label->set_line_wrap(true);
    label->set_justify(Gtk::JUSTIFY_CENTER);
    pack_start(*label, Gtk::PACK_SHRINK);
  }
  title_.get_style_context()->add_class("title");
  error_.get_style_context()->add_class("error");
  retry_.set_label(std::string(l10n_.l10n()->commonRetry()));
  retry_.set_halign(Gtk::ALIGN_CENTER);
  // Reads tab_ at the moment of the click, so the handler needs no reconnecting when the tab
  // changes.
  retry_.signal_clicked().connect([this] {
    if (tab_ && tab_->controller) tab_->controller->reattach();
  });
  pack_start(retry_, Gtk::PACK_SHRINK);
  // theme_ took its copy in the initialiser list, so the parameter can be moved from here. It must
  // not be used after this line.
  chat_ = Gtk::make_managed<InterimChatView>(container_, std::move(theme));
  pack_start(*chat_, Gtk::PACK_EXPAND_WIDGET);
  // Each part is shown by what the tab holds, not by a show_all above.
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&title_), static_cast<Gtk::Widget*>(&status_),
                            static_cast<Gtk::Widget*>(&error_), static_cast<Gtk::Widget*>(&retry_),
                            static_cast<Gtk::Widget*>(chat_)}) {
    part->set_no_show_all(true);
  }
  current_ = container_.listen(
      currentTabProvider, [this](const auto&, const auto& tab) { follow(*tab); }, true);
  navigation_ = container_.listen(
      navFinalProvider, [this](const auto&, const auto&) { show(); }, false);
}

DetailStandIn::~DetailStandIn() = default;

// The listeners belong to the controller, not the tab: a new tab object with the same controller
// keeps them, while another controller, or no tab, drops both before any new ones are added.
void DetailStandIn::follow(std::optional<std::shared_ptr<const OpenTab>> tab) {
  auto next = tab.value_or(nullptr);
  const bool sameController = next && tab_ && next->controller == tab_->controller;
  tab_ = std::move(next);
  if (!sameController) {
    statusChanged_ = {};
    errorChanged_ = {};
    if (tab_ && tab_->controller) {
      statusChanged_ = tab_->controller->status().addListener([this] { show(); });
      errorChanged_ = tab_->controller->error().addListener([this] { show(); });
    }
  }
  show();
}

void DetailStandIn::show() {
  const bool any = tab_ != nullptr;
  auto restoringId = restoringSessionId(any, *container_.read(navFinalProvider));
  // Rebuilt only when the id changes, so a status or error update leaves a showing pane alone.
  // Removing the managed pane destroys it, hence the pointer is cleared.
  if (restoringId != restoringId_) {
    if (restoring_) remove(*restoring_);
    restoring_ = nullptr;
    restoringId_ = restoringId;
    if (restoringId) {
      restoring_ = Gtk::make_managed<RestoringSessionPane>(*restoringId, theme_, l10n_);
      pack_start(*restoring_, Gtk::PACK_EXPAND_WIDGET);
      restoring_->show();
    }
  }
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&title_), static_cast<Gtk::Widget*>(&status_)}) {
    part->set_visible(any);
  }
  // Both start hidden on each pass, so the early returns below cannot leave the previous tab's
  // error or Retry on screen.
  error_.set_visible(false);
  retry_.set_visible(false);
  auto key = any ? interimChatKeyOf(*tab_) : std::nullopt;
  // With a chat the pane fills with it; otherwise the status stands centred.
  set_valign(key ? Gtk::ALIGN_FILL : Gtk::ALIGN_CENTER);
  chat_->set_visible(key.has_value());
  if (key) chat_->show_all();
  std::optional<HostFileOrigin> files;
  if (key) files = HostFileOrigin{tab_->hostId, tab_->projectId, tab_->path, tab_->sessionKind, tab_->sessionId};
  auto session = key ? tab_->agentSession : std::nullopt;
  // Runs before the return for a missing tab, so the chat is handed empty values when there is no
  // tab or no chat key. key is moved here and is not read afterwards.
  chat_->follow(std::move(key), std::move(files), std::move(session));
  if (!any) return;
  // Host and session names are shown as they are, never as markup.
  title_.set_text(tab_->title);
  const auto* controller = tab_->controller.get();
  // A tab without a controller has no status to report, so only its title, and its chat if it has
  // one, remain.
  if (controller == nullptr) {
    status_.set_visible(false);
    return;
  }
  auto& mutableController = *tab_->controller;
  const auto status = mutableController.status().value();
  status_.set_text(std::string(statusText(*l10n_.l10n(), status)));
  if (const auto& error = mutableController.error().value()) {
    error_.set_text(*error);
    error_.set_visible(true);
  }
  // Retry depends on the status alone, not on the error text: an error reported while attaching is
  // shown without the button, and an ended session offers the button even with no error.
  retry_.set_visible(status == TabStatus::failed || status == TabStatus::ended);
}

}  // namespace vessa::ui
