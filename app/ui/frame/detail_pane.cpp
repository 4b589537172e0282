/*
 * Every route through this pane ends in show(). It reads the providers afresh, lets
 * chooseDetailPaneChoice() pick what to present, and has showLauncher(), showChat() and
 * showTerminal() bring their widgets in line with content_. A change of the current tab passes
 * through follow() first, which moves whatever is bound to the old controller or tab key. Work
 * that must not happen inside the running callback, such as resizing the fade, attaching, or
 * dropping a finished launcher, goes to an idle callback guarded by weak_.
 */
#include "ui/frame/detail_pane.h"

#include <glibmm/main.h>

#include "state/chat/chat_data_route.h"
#include "state/navigation/nav_context.h"
#include "state/session_catalog/selected_project.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/chat_screen/chat_screen.h"
#include "ui/launcher_pane/new_session_launcher_pane.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal_attach/no_tmux_placeholder.h"
#include "ui/terminal_attach/terminal_conn_banner.h"
#include "ui/timeline/restoring_session_pane.h"

namespace vessa::ui {

DetailPane::DetailPane(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                       bool terminalAutofocus, UnifiedOverlay* overlay)
    : container_(container), l10n_(l10n), theme_(std::move(theme)), terminalAutofocus_(terminalAutofocus),
      overlay_(overlay),
      stack_(Gtk::ORIENTATION_VERTICAL), launcher_(Gtk::ORIENTATION_VERTICAL), terminal_(Gtk::ORIENTATION_VERTICAL) {
  // Made once and kept for the pane's whole life; showTerminal() hands it each tab. It needs its
  // own show() because terminal_ is closed to show_all below.
  screen_ = std::make_unique<TerminalScreen>(container_, theme_);
  terminal_.pack_start(*screen_, Gtk::PACK_EXPAND_WIDGET);
  screen_->show();
  stack_.pack_start(launcher_, Gtk::PACK_EXPAND_WIDGET);
  stack_.pack_start(terminal_, Gtk::PACK_EXPAND_WIDGET);
  add(stack_);
  // Each part is shown by what the tab holds, not by a show_all above.
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&launcher_), static_cast<Gtk::Widget*>(&terminal_)}) {
    part->set_no_show_all(true);
  }
  stack_.show();
  fade_.set_valign(Gtk::ALIGN_START);
  fade_.set_no_show_all(true);
  fade_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    const Argb surface = theme_().colorScheme.surface;
    auto gradient = Cairo::LinearGradient::create(0, 0, 0, fade_.get_allocated_height());
    // Takes one byte of the packed colour and scales it to cairo's 0 to 1 range. For 0xFF336699,
    // shift 16 gives 0x33, or 51 / 255 = 0.2, shift 8 gives 0.4 and shift 0 gives 0.6. The
    // colour's own top byte is ignored: the two stops set the alpha, from opaque at the top to
    // clear at the bottom.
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
    // This test ends the cycle: the size request made in the idle brings another allocation, which
    // finds the height already requested and stops here.
    if (height == requested) return;
    // Not inside the allocation that asks for it.
    Glib::signal_idle().connect_once([this, height, weak = weak_.weakRef()] {
      if (weak) fade_.set_size_request(-1, height);
    });
  });
  // The subscriptions come after the widgets are built, because each handler ends in show(), which
  // touches screen_, fade_, launcher_ and terminal_.
  current_ = container_.listen(
      currentTabProvider, [this](const auto&, const auto& tab) { follow(*tab); }, true);
  navigation_ = container_.listen(
      navFinalProvider, [this](const auto&, const auto&) { show(); }, false);
  project_ = container_.listen(
      selectedProjectConfigProvider, [this](const auto&, const auto&) { show(); }, false);
  chatRouteChanged_ = container_.listen(
      chatPostgresEnabledProvider, [this](const auto&, const auto&) { show(); }, false);
}

// These children belong to unique_ptr members and are not managed, so they are taken out of their
// boxes before they are destroyed. launcherPane_ is also reset here, while every other member
// still exists. restoring_ is managed and goes with stack_.
DetailPane::~DetailPane() {
  if (launcherPane_) launcher_.remove(*launcherPane_);
  launcherPane_.reset();
  if (chat_) stack_.remove(*chat_);
  if (banner_) terminal_.remove(*banner_);
  if (placeholder_) terminal_.remove(*placeholder_);
  terminal_.remove(*screen_);
}

// Sorts a tab change by what it invalidates. The banner and the attach command listener hang on
// the controller, while the resolution subscription hangs on the tab key. A new tab object with
// the same controller and key therefore keeps all three and only refreshes the view. With no tab
// before or after, both tests are false and everything bound is dropped.
void DetailPane::follow(std::optional<std::shared_ptr<const OpenTab>> tab) {
  auto next = tab.value_or(nullptr);
  const bool sameController = next && tab_ && next->controller == tab_->controller;
  const bool sameKey = next && tab_ && detailViewTabKeyOf(*next) == detailViewTabKeyOf(*tab_);
  // Both comparisons above need the old tab, so it is replaced only now. next is empty after the
  // move; the code below reads tab_.
  tab_ = std::move(next);
  if (!sameController) {
    attachCommandChanged_ = {};
    if (banner_) terminal_.remove(*banner_);
    banner_.reset();
    if (tab_ && tab_->controller) {
      // Without one an agent tab shows its placeholder; with one, its terminal.
      attachCommandChanged_ = tab_->controller->attachCommand().addListener([this] { show(); });
    }
    if (tab_) {
      banner_ = std::make_unique<TerminalConnBanner>(l10n_, theme_, tab_);
      terminal_.pack_start(*banner_, Gtk::PACK_SHRINK);
      // pack_start puts the banner after the screen and any placeholder, so it is moved to the
      // top.
      terminal_.reorder_child(*banner_, 0);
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

// Takes nothing from the callback that triggered it, so listeners may fire in any order or
// repeatedly and the result follows from the current state alone.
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
  // One comparison covers opening, switching and closing. From "a" to "a" nothing happens, from
  // "a" to "b" the pane is replaced, and from "a" to none it is only removed. Removing the managed
  // pane also destroys it, so the pointer is cleared at once.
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
  showLauncher();

  // The chat is part of the terminal choice, so attaching is armed even while the chat covers the
  // terminal.
  if (content_.kind == DetailPaneChoiceKind::terminal) {
    if (auto key = attach_.arm(tab_.get(), resolution)) scheduleAttach(*key);
  } else {
    attach_.arm(nullptr, resolution);
  }

  const bool chatShown = content_.kind == DetailPaneChoiceKind::terminal && content_.chatShown;
  const bool terminalShown = content_.kind == DetailPaneChoiceKind::terminal && !chatShown;
  terminal_.set_visible(terminalShown);
  showChat(chatShown);
  // Called when the terminal is hidden too, so the screen and an existing placeholder still
  // receive the current tab.
  showTerminal(terminalShown);
}

void DetailPane::showLauncher() {
  // overlay_ is required because the launcher's FrameContext holds a reference to it. Without an
  // overlay launcher_ can still be visible, but stays empty.
  const bool wanted = content_.kind == DetailPaneChoiceKind::launcher && overlay_ && content_.projectId;
  std::optional<ProjectConfig> project;
  if (wanted) {
    const auto selected = container_.read(selectedProjectConfigProvider);
    // The selected project's config is used only if it is the project the choice names; otherwise
    // the config is looked up by id. If that finds none, project stays empty and the code below
    // treats it as no launcher wanted.
    if (selected->config && selected->config->id == *content_.projectId) {
      project = selected->config;
    } else {
      project = container_.read(projectConfigSelectionProvider(*content_.projectId))->config;
    }
  }
  launcher_.set_visible(content_.kind == DetailPaneChoiceKind::launcher);
  // Made while the launcher shows, and gone with it: leaving it flushes the
  // prompt's draft and ends the draft terminal. Another project is handed
  // to the same pane.
  if (!project) {
    // A launch under way keeps its pane, so its failure can still be shown
    // and its prompt put back; the pane goes once the launch is over.
    if (launcherPane_ && launcherPane_->model().launching()) return;
    if (launcherPane_) launcher_.remove(*launcherPane_);
    launcherPane_.reset();
    return;
  }
  ProjectEntry entry{.project = *project};
  if (launcherPane_) {
    launcherPane_->setEntry(std::move(entry));
    return;
  }
  launcherPane_ = std::make_unique<NewSessionLauncherPane>(
      FrameContext{container_, l10n_, theme_, *overlay_, [] { return true; }}, std::move(entry));
  // show() may destroy the very pane that is making this call, so it waits for an idle. It then
  // also removes a pane that was kept only for its launch.
  launcherPane_->setOnLaunchEnded([this, weak = weak_.weakRef()] {
    Glib::signal_idle().connect_once([this, weak] {
      if (weak) show();
    });
  });
  launcher_.pack_start(*launcherPane_, Gtk::PACK_EXPAND_WIDGET);
  launcherPane_->show();
}

void DetailPane::showChat(bool shown) {
  // A hidden chat has no route, so the comparison below handles hiding as well. Going from true to
  // none destroys the screen, and going from true to false destroys it and builds another further
  // down.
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
    // Compared by pointer, so repeated show() calls with the same tab object do not reach the
    // chat.
    if (chatTab_ != tab_) chat_->setTab(tab_);
    chatTab_ = tab_;
    return;
  }
  chat_ = std::make_unique<ChatScreen>(container_, tab_, theme_, l10n_, overlay_);
  chatTab_ = tab_;
  stack_.pack_start(*chat_, Gtk::PACK_EXPAND_WIDGET);
  chat_->show_all();
}

void DetailPane::showTerminal(bool shown) {
  screen_->showTab(tab_);
  const bool wanted =
      tab_ && tab_->agentSession && tab_->controller && !tab_->controller->attachCommand().value().has_value();
  const auto key = wanted ? std::optional<DetailViewTabKey>(detailViewTabKeyOf(*tab_)) : std::nullopt;
  // Another agent session gets a placeholder of its own, and its own grace.
  if (placeholder_ && key != placeholderKey_) {
    terminal_.remove(*placeholder_);
    placeholder_.reset();
  }
  // Made once the terminal view shows, so its grace runs while it can be seen.
  if (!placeholder_ && key && shown) {
    placeholder_ = std::make_unique<NoTmuxPlaceholder>(container_, l10n_, theme_, overlay_, tab_);
    placeholderKey_ = key;
    terminal_.pack_start(*placeholder_, Gtk::PACK_EXPAND_WIDGET);
    placeholder_->show();
  } else if (placeholder_) {
    placeholder_->setTab(tab_);
  }
  screen_->set_visible(placeholder_ == nullptr);
}

void DetailPane::scheduleAttach(const std::string& key) {
  // A frame later, so the pane that asked is on screen; a newer pair or a
  // gone pane drops it.
  Glib::signal_idle().connect_once([this, weak = weak_.weakRef(), key] {
    // weak is tested first because the other tests read members. The tab is checked again since it
    // may have changed or gone after the idle was queued.
    if (!weak || !attach_.isCurrent(key) || !tab_ || !tab_->controller) return;
    tab_->controller->ensureAttached();
    container_.read(tabsProvider.notifier())->markTerminalActive(tab_->id);
  });
}

}  // namespace vessa::ui
