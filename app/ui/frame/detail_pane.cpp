#include "ui/frame/detail_pane.h"

#include <glibmm/main.h>

#include "l10n/gen/app_localizations.h"
#include "state/chat/chat_data_route.h"
#include "state/navigation/nav_context.h"
#include "state/session_catalog/selected_project.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/chat_screen/chat_screen.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/timeline/restoring_session_pane.h"

namespace vessa::ui {
namespace {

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

DetailPane::DetailPane(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                       bool terminalAutofocus, UnifiedOverlay* overlay)
    : container_(container), l10n_(l10n), theme_(std::move(theme)), terminalAutofocus_(terminalAutofocus),
      overlay_(overlay),
      stack_(Gtk::ORIENTATION_VERTICAL), launcher_(Gtk::ORIENTATION_VERTICAL), terminal_(Gtk::ORIENTATION_VERTICAL, 8) {
  banner_.set_margin_top(8);
  banner_.set_margin_bottom(8);
  for (auto* label : {&title_, &status_, &error_}) {
    label->set_margin_start(16);
    label->set_margin_end(16);
    label->set_line_wrap(true);
    label->set_justify(Gtk::JUSTIFY_CENTER);
    banner_.pack_start(*label, Gtk::PACK_SHRINK);
  }
  title_.get_style_context()->add_class("title");
  error_.get_style_context()->add_class("error");
  retry_.set_label(std::string(l10n_.l10n()->commonRetry()));
  retry_.set_halign(Gtk::ALIGN_CENTER);
  retry_.signal_clicked().connect([this] {
    if (tab_ && tab_->controller) tab_->controller->reattach();
  });
  banner_.pack_start(retry_, Gtk::PACK_SHRINK);
  terminal_.pack_start(banner_, Gtk::PACK_SHRINK);
  screen_ = std::make_unique<TerminalScreen>(container_, theme_);
  terminal_.pack_start(*screen_, Gtk::PACK_EXPAND_WIDGET);
  screen_->show();
  stack_.pack_start(launcher_, Gtk::PACK_EXPAND_WIDGET);
  stack_.pack_start(terminal_, Gtk::PACK_EXPAND_WIDGET);
  add(stack_);
  // Each part is shown by what the tab holds, not by a show_all above.
  for (Gtk::Widget* part :
       {static_cast<Gtk::Widget*>(&launcher_), static_cast<Gtk::Widget*>(&terminal_), static_cast<Gtk::Widget*>(&banner_),
        static_cast<Gtk::Widget*>(&title_), static_cast<Gtk::Widget*>(&status_), static_cast<Gtk::Widget*>(&error_),
        static_cast<Gtk::Widget*>(&retry_)}) {
    part->set_no_show_all(true);
  }
  stack_.show();
  fade_.set_valign(Gtk::ALIGN_START);
  fade_.set_no_show_all(true);
  fade_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    const Argb surface = theme_().colorScheme.surface;
    auto gradient = Cairo::LinearGradient::create(0, 0, 0, fade_.get_allocated_height());
    const auto channel = [surface](int shift) { return ((surface >> shift) & 0xFF) / 255.0; };
    gradient->add_color_stop_rgba(0, channel(16), channel(8), channel(0), 1);
    gradient->add_color_stop_rgba(1, channel(16), channel(8), channel(0), 0);
    cr->set_source(gradient);
    cr->paint();
    return true;
  });
  add_overlay(fade_);
  set_overlay_pass_through(fade_, true);
  fade_.set_size_request(-1, detailChatFadeHeight(0));
  signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    const int height = detailChatFadeHeight(allocation.get_width());
    int width = 0;
    int requested = 0;
    fade_.get_size_request(width, requested);
    if (height == requested) return;
    // Not inside the allocation that asks for it.
    Glib::signal_idle().connect_once([this, height, weak = weak_.weakRef()] {
      if (weak) fade_.set_size_request(-1, height);
    });
  });
  current_ = container_.listen(
      currentTabProvider, [this](const auto&, const auto& tab) { follow(*tab); }, true);
  navigation_ = container_.listen(
      navFinalProvider, [this](const auto&, const auto&) { show(); }, false);
  project_ = container_.listen(
      selectedProjectConfigProvider, [this](const auto&, const auto&) { show(); }, false);
  chatRouteChanged_ = container_.listen(
      chatPostgresEnabledProvider, [this](const auto&, const auto&) { show(); }, false);
}

DetailPane::~DetailPane() {
  if (chat_) stack_.remove(*chat_);
  terminal_.remove(*screen_);
}

void DetailPane::follow(std::optional<std::shared_ptr<const OpenTab>> tab) {
  auto next = tab.value_or(nullptr);
  const bool sameController = next && tab_ && next->controller == tab_->controller;
  const bool sameKey = next && tab_ && detailViewTabKeyOf(*next) == detailViewTabKeyOf(*tab_);
  tab_ = std::move(next);
  if (!sameController) {
    statusChanged_ = {};
    errorChanged_ = {};
    if (tab_ && tab_->controller) {
      statusChanged_ = tab_->controller->status().addListener([this] { showTerminalStatus(); });
      errorChanged_ = tab_->controller->error().addListener([this] { showTerminalStatus(); });
    }
  }
  if (!sameKey) {
    resolution_ = {};
    if (tab_) {
      resolution_ = container_.listen(
          detailViewResolutionProvider(detailViewTabKeyOf(*tab_)), [this](const auto&, const auto&) { show(); },
          false);
    }
  }
  show();
}

void DetailPane::show() {
  const auto navigation = container_.read(navFinalProvider);
  const auto resolution = tab_ ? *container_.read(detailViewResolutionProvider(detailViewTabKeyOf(*tab_)))
                               : DetailViewResolution{};
  content_ = chooseDetailPaneChoice({.tab = tab_.get(),
                                      .navigation = navigation.get(),
                                      .hasSelectedProjectConfig =
                                          container_.read(selectedProjectConfigProvider)->config.has_value(),
                                      .resolution = resolution,
                                      .terminalAutofocus = terminalAutofocus_});

  const auto restoringId =
      content_.kind == DetailPaneChoiceKind::restoring ? content_.sessionId : std::optional<std::string>();
  if (restoringId != restoringId_) {
    if (restoring_) stack_.remove(*restoring_);
    restoring_ = nullptr;
    restoringId_ = restoringId;
    if (restoringId) {
      restoring_ = Gtk::make_managed<RestoringSessionPane>(*restoringId, theme_, l10n_);
      stack_.pack_start(*restoring_, Gtk::PACK_EXPAND_WIDGET);
      restoring_->show();
    }
  }
  launcher_.set_visible(content_.kind == DetailPaneChoiceKind::launcher);

  if (content_.kind == DetailPaneChoiceKind::terminal) {
    if (auto key = attach_.arm(tab_.get(), resolution)) scheduleAttach(*key);
  } else {
    attach_.arm(nullptr, resolution);
  }

  const bool chatShown = content_.kind == DetailPaneChoiceKind::terminal && content_.chatShown;
  terminal_.set_visible(content_.kind == DetailPaneChoiceKind::terminal && !chatShown);
  showChat(chatShown);
  showTerminalStatus();
}

void DetailPane::showChat(bool shown) {
  const auto route = shown ? std::optional<bool>(*container_.read(chatPostgresEnabledProvider)) : std::nullopt;
  // Another chat route is another screen, built afresh.
  if (chat_ && route != chatRoute_) {
    stack_.remove(*chat_);
    chat_.reset();
  }
  chatRoute_ = route;
  fade_.set_visible(shown);
  if (!shown) return;
  if (chat_) {
    if (chatTab_ != tab_) chat_->setTab(tab_);
    chatTab_ = tab_;
    return;
  }
  chat_ = std::make_unique<ChatScreen>(container_, tab_, theme_, l10n_, overlay_);
  chatTab_ = tab_;
  stack_.pack_start(*chat_, Gtk::PACK_EXPAND_WIDGET);
  chat_->show_all();
}

void DetailPane::showTerminalStatus() {
  const bool any = tab_ != nullptr;
  screen_->showTab(tab_);
  // Attached, the terminal speaks for itself.
  const bool attached = any && tab_->controller && tab_->controller->status().value() == TabStatus::attached &&
                        screen_->model() != nullptr;
  banner_.set_visible(any && !attached);
  title_.set_visible(any);
  status_.set_visible(any);
  error_.set_visible(false);
  retry_.set_visible(false);
  if (!any) return;
  // Host and session names are shown as they are, never as markup.
  title_.set_text(tab_->title);
  if (!tab_->controller) {
    status_.set_visible(false);
    return;
  }
  const auto status = tab_->controller->status().value();
  status_.set_text(std::string(statusText(*l10n_.l10n(), status)));
  if (const auto& error = tab_->controller->error().value()) {
    error_.set_text(*error);
    error_.set_visible(true);
  }
  retry_.set_visible(status == TabStatus::failed || status == TabStatus::ended);
}

void DetailPane::scheduleAttach(const std::string& key) {
  // A frame later, so the pane that asked is on screen; a newer pair or a
  // gone pane drops it.
  Glib::signal_idle().connect_once([this, weak = weak_.weakRef(), key] {
    if (!weak || !attach_.isCurrent(key) || !tab_ || !tab_->controller) return;
    tab_->controller->ensureAttached();
    container_.read(tabsProvider.notifier())->markTerminalActive(tab_->id);
  });
}

}  // namespace vessa::ui
