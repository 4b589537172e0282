/*
 * Turns a tab's state into a column of icon or spinner, message and buttons. Reports from the
 * model, changes of the detail view's resolution and a republished tab lead to rebuild(), which
 * asks the model for a view and calls present() when it differs from the one on screen. A click
 * goes through an idle callback into run(), which acts on the tab held at that moment. Resuming is
 * a coroutine that can outlast the widget and reaches it through a weak reference.
 */
#include "ui/terminal_attach/no_tmux_placeholder.h"

#include <glibmm/main.h>

#include <exception>

#include "state/kit/kit_paint.h"
#include "state/kit/pango_owned.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/terminal/open_tabs.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr double kPlaceholderTextOpacity = 0.5;

KitIcon kitIconOf(NoTmuxIcon icon) {
  switch (icon) {
    case NoTmuxIcon::openInNew:
      return KitIcon::openInNew;
    case NoTmuxIcon::chat:
      return KitIcon::chat;
    case NoTmuxIcon::play:
      return KitIcon::playArrow;
    case NoTmuxIcon::refresh:
      return KitIcon::refresh;
  }
  return KitIcon::refresh;
}

ActionStyle actionStyleOf(NoTmuxButtonStyle style) {
  return style == NoTmuxButtonStyle::transparent ? ActionStyle::transparent : ActionStyle::primary;
}

}  // namespace

NoTmuxPlaceholder::NoTmuxPlaceholder(ProviderContainer& container, const L10nContext& l10n,
                                     std::function<AppTheme()> theme, UnifiedOverlay* overlay,
                                     std::shared_ptr<const OpenTab> tab)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      l10n_(l10n),
      theme_(std::move(theme)),
      dialogs_(overlay != nullptr ? std::make_shared<UnifiedOverlayContext>(*overlay) : nullptr),
      tab_(std::move(tab)) {
  set_name("no-tmux-placeholder");
  set_margin_start(12);
  set_margin_end(12);
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_valign(Gtk::ALIGN_CENTER);
  setIconGlyph(icon_, KitIcon::terminal);
  message_.set_margin_top(8);
  message_.set_line_wrap(true);
  message_.set_lines(3);
  message_.set_ellipsize(Pango::ELLIPSIZE_END);
  message_.set_justify(Gtk::JUSTIFY_CENTER);
  buttonColumn_.set_margin_top(12);
  buttonColumn_.set_halign(Gtk::ALIGN_CENTER);
  column_.pack_start(icon_, Gtk::PACK_SHRINK);
  column_.pack_start(message_, Gtk::PACK_SHRINK);
  column_.pack_start(buttonColumn_, Gtk::PACK_SHRINK);
  pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  // present() decides whether the icon and the button column are visible; without this a show_all
  // from above would bring the icon back beside the spinner.
  icon_.set_no_show_all(true);
  buttonColumn_.set_no_show_all(true);
  column_.show();
  message_.show();
  model_ = std::make_unique<NoTmuxPlaceholderModel>([this] { rebuild(); });
  resolution_ = container_.listen(
      detailViewResolutionProvider(detailViewTabKeyOf(*tab_)), [this](const auto&, const auto&) { rebuild(); },
      false);
  // The model's report during its construction was dropped by rebuild(), as model_ was still null,
  // so the first view is asked for here.
  rebuild();
}

NoTmuxPlaceholder::~NoTmuxPlaceholder() {
  // A resume still running asks nobody once its placeholder is gone.
  if (dialogs_) dialogs_->unmount();
  // The unique_ptrs own the buttons and the spinner, so these are taken out of their boxes while
  // both sides still exist.
  for (auto& button : buttons_) buttonColumn_.remove(*button);
  if (spinner_) column_.remove(*spinner_);
}

void NoTmuxPlaceholder::setTab(std::shared_ptr<const OpenTab> tab) {
  tab_ = std::move(tab);
  rebuild();
}

std::vector<AppActionButton*> NoTmuxPlaceholder::buttons() const {
  std::vector<AppActionButton*> shown;
  for (const auto& button : buttons_) shown.push_back(button.get());
  return shown;
}

// Relies on buttons_[i] having been made from view_.buttons[i]; present() keeps the two in step by
// refilling buttons_ in the view's order. With equal keys the upper button wins.
AppActionButton* NoTmuxPlaceholder::button(std::string_view key) const {
  for (std::size_t index = 0; index < buttons_.size(); ++index) {
    if (view_.buttons[index].key == key) return buttons_[index].get();
  }
  return nullptr;
}

void NoTmuxPlaceholder::rebuild() {
  // The model reports its first state before it is in place.
  if (!model_) return;
  const auto presence = container_.read(detailViewResolutionProvider(detailViewTabKeyOf(*tab_)))->presence;
  auto next = model_->view(*l10n_.l10n(), *tab_, presence);
  // Without presented_, a first view equal to a default-made one would be skipped and leave the
  // widgets unfilled. Later, an equal view returns early and the shown buttons stay as they are.
  if (presented_ && next == view_) return;
  presented_ = true;
  view_ = std::move(next);
  present();
}

void NoTmuxPlaceholder::present() {
  const auto theme = theme_();
  const Argb muted = withOpacity(theme.colorScheme.onSurface, kPlaceholderTextOpacity);
  const bool checking = view_.indicator == NoTmuxIndicator::spinner;
  // A new spinner each time the check starts again, in the colours of now.
  if (spinner_ && !checking) {
    column_.remove(*spinner_);
    spinner_.reset();
  } else if (!spinner_ && checking) {
    spinner_ = std::make_unique<PulseSpinner>(nullptr, theme_, 20, muted, 1200);
    spinner_->set_halign(Gtk::ALIGN_CENTER);
    column_.pack_start(*spinner_, Gtk::PACK_SHRINK);
    // pack_start appends, which would put the spinner under the buttons; index 0 puts it at the
    // top, where the hidden icon was.
    column_.reorder_child(*spinner_, 0);
    spinner_->show();
  }
  setLabelAttributes(icon_, {.family = std::string(kitIconFontFamily), .size = 32}, muted);
  icon_.set_visible(!checking);

  message_.set_text(view_.message);
  setLabelAttributes(message_, {.family = theme.fontFamily, .size = 12}, muted);
  // Line height goes beside the label's own attributes; the label keeps it.
  const PangoAttrListPtr attributes(pango_attr_list_copy(gtk_label_get_attributes(message_.gobj())));
  // The list takes over the attribute, so it is not freed here.
  pango_attr_list_insert(attributes.get(), pango_attr_line_height_new(1.4));
  gtk_label_set_attributes(message_.gobj(), attributes.get());

  for (auto& button : buttons_) buttonColumn_.remove(*button);
  buttons_.clear();
  for (const auto& wanted : view_.buttons) {
    auto button =
        std::make_unique<AppActionButton>(wanted.label, actionStyleOf(wanted.style), theme_, kitIconOf(wanted.icon));
    button->set_name(wanted.key);
    setAccessibleId(*button, wanted.key);
    button->set_halign(Gtk::ALIGN_CENTER);
    // A rebuild during a resume makes a fresh button, so its disabled state is derived again from
    // resuming_.
    if (wanted.action == NoTmuxAction::resumeInTerminal) button->set_sensitive(dialogs_ != nullptr && !resuming_);
    // After the click is done: an action may rebuild the buttons, this one too.
    button->signal_clicked().connect([weak = weak_.weakRef(), action = wanted.action] {
      Glib::signal_idle().connect_once([weak, action] {
        // The placeholder may be destroyed between the click and this idle call; the weak
        // reference is then null and the click is dropped.
        if (auto* self = weak.get()) self->run(action);
      });
    });
    buttonColumn_.pack_start(*button, Gtk::PACK_SHRINK);
    button->show();
    buttons_.push_back(std::move(button));
  }
  buttonColumn_.set_visible(!buttons_.empty());
}

void NoTmuxPlaceholder::run(NoTmuxAction action) {
  switch (action) {
    case NoTmuxAction::openLiveOwner:
      NoTmuxPlaceholderModel::openLiveOwner(*container_.read(tabsProvider.notifier()), *tab_);
      return;
    case NoTmuxAction::openChat:
      NoTmuxPlaceholderModel::openChat(container_, *tab_);
      return;
    case NoTmuxAction::resumeInTerminal:
      resume();
      return;
    case NoTmuxAction::retry:
      model_->retry(container_, *tab_);
      return;
  }
}

// Disabling the button is not enough: two clicks can queue two idle calls before the first runs.
// The first sets resuming_, the second returns here.
void NoTmuxPlaceholder::resume() {
  if (resuming_ || !dialogs_) return;
  resuming_ = true;
  if (auto* resumeButton = button("resume-chat")) resumeButton->set_sensitive(false);
  spawn(resumeThenSettle(dialogs_, container_, l10n_.l10n(), tab_, weak_.weakRef()), "resume in terminal");
}

void NoTmuxPlaceholder::resumeSettled() {
  resuming_ = false;
  if (auto* resumeButton = button("resume-chat")) resumeButton->set_sensitive(true);
}

// Static, so nothing depends on `this` staying alive: the shared pointers keep the dialogs, texts
// and tab in the coroutine. The container is a plain reference and must outlive the resume.
Task<void> NoTmuxPlaceholder::resumeThenSettle(std::shared_ptr<UnifiedOverlayContext> dialogs,
                                               ProviderContainer& container,
                                               std::shared_ptr<const AppLocalizations> texts,
                                               std::shared_ptr<const OpenTab> tab,
                                               WeakRef<NoTmuxPlaceholder> placeholder) {
  std::exception_ptr failure;
  try {
    // A resume that worked gives the tab its attach command; the terminal
    // then takes this placeholder's place.
    co_await NoTmuxPlaceholderModel::resumeInTerminal(*dialogs, container, *texts, std::move(tab));
  } catch (...) {
    // Kept until after the catch, so that success and failure both pass through resumeSettled();
    // otherwise a failed resume would leave the button disabled.
    failure = std::current_exception();
  }
  if (auto* self = placeholder.get()) self->resumeSettled();
  // Reported where background work reports its failures.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vessa::ui
