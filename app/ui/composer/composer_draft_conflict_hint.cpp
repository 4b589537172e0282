/*
 * Shows a one-line notice when a draft has a conflicting remote version, and unfolds it into a
 * preview with two choices. The conflict provider's listener and toggle() both end in refresh(),
 * which feeds the model and copies its state into the widgets. The two actions only start a task
 * on the draft store; the hint changes when the provider reports the outcome, not when the button
 * is pressed. One hint serves one draft key for its whole life, so another draft needs another
 * hint.
 */
#include "ui/composer/composer_draft_conflict_hint.h"

#include <gdk/gdkkeysyms.h>

#include <utility>

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kText = 12;
constexpr double kIcon = 16;
constexpr double kActionRadius = 6;

// The icon is a glyph of the icon font set as label text. The accessible role marks it as an icon
// so that assistive tools need not treat the glyph as words. Calling it again replaces the glyph
// and colour, as refresh() does for the chevron.
void setIcon(Gtk::Label& label, KitIcon icon, Argb color) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIcon}, color);
  label.get_accessible()->set_role(Atk::ROLE_ICON);
}

// The keypad's Enter has a key value of its own, apart from Return, so both are listed.
bool isEnterOrSpace(guint key) { return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_space; }

}  // namespace

// A text button made from an event box. An event box takes neither keyboard focus nor a button
// role by default, so focus, events and the accessible role and name are set by hand here.
// `emphasised` marks the preferred choice by weight and colour.
ConflictHintAction::ConflictHintAction(const std::string& text, bool emphasised, std::function<void()> onTap,
                                       std::function<AppTheme()> theme)
    : onTap_(std::move(onTap)), theme_(std::move(theme)) {
  const auto current = theme_();
  const auto& colors = current.colorScheme;
  label_.set_text(text);
  label_.set_single_line_mode(true);
  setLabelAttributes(label_, {.family = current.fontFamily, .size = kText, .weight = emphasised ? 500 : 400},
                     emphasised ? colors.primary : colors.onSurfaceVariant);
  label_.set_margin_start(8);
  label_.set_margin_end(8);
  label_.set_margin_top(4);
  label_.set_margin_bottom(4);
  add(label_);
  set_app_paintable(true);
  set_can_focus(true);
  add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(text);
}

void ConflictHintAction::activate() {
  if (onTap_) onTap_();
}

bool ConflictHintAction::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Drawn ahead of the base class so that the label stays on top of the tint.
  if (hovered_) {
    const KitRect area{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
    roundedRectangle(cr->cobj(), area, kActionRadius);
    setSourceArgb(cr->cobj(), theme_().colorScheme.onSurface, 0.08);
    cr->fill();
  }
  return Gtk::EventBox::on_draw(cr);
}

bool ConflictHintAction::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  activate();
  return true;
}

bool ConflictHintAction::on_key_press_event(GdkEventKey* event) {
  // Other keys go to the base class, so that Tab, for example, can still move the focus.
  if (!isEnterOrSpace(event->keyval)) return Gtk::EventBox::on_key_press_event(event);
  activate();
  return true;
}

bool ConflictHintAction::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool ConflictHintAction::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::EventBox::on_leave_notify_event(event);
}

// Builds the widgets once, with the conflict's own content left out: refresh(), called at the end,
// fills in the preview and decides what is visible.
ComposerDraftConflictHint::ComposerDraftConflictHint(ProviderContainer& container, std::string draftKey,
                                                     const L10nContext& l10n, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2),
      container_(container),
      draftKey_(std::move(draftKey)),
      theme_(std::move(theme)),
      rowContent_(Gtk::ORIENTATION_HORIZONTAL, 6),
      details_(Gtk::ORIENTATION_VERTICAL, 2),
      actions_(Gtk::ORIENTATION_HORIZONTAL, 4) {
  const auto current = theme_();
  const auto& colors = current.colorScheme;
  const auto& texts = *l10n.l10n();
  const KitTextStyle text{.family = current.fontFamily, .size = kText};

  row_.set_name("composer-draft-conflict-hint");
  setIcon(icon_, KitIcon::devices, colors.onSurfaceVariant);
  message_.set_text(std::string(texts.composerDraftUpdatedElsewhere()));
  setLabelAttributes(message_, text, colors.onSurfaceVariant);
  message_.set_single_line_mode(true);
  message_.set_ellipsize(Pango::ELLIPSIZE_END);
  message_.set_xalign(0);
  setIcon(chevron_, KitIcon::expandMore, colors.onSurfaceVariant);
  rowContent_.pack_start(icon_, Gtk::PACK_SHRINK);
  rowContent_.pack_start(message_, Gtk::PACK_EXPAND_WIDGET);
  rowContent_.pack_start(chevron_, Gtk::PACK_SHRINK);
  rowContent_.set_margin_start(4);
  rowContent_.set_margin_end(4);
  row_.add(rowContent_);
  row_.set_can_focus(true);
  row_.add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  row_.get_accessible()->set_role(Atk::ROLE_TOGGLE_BUTTON);
  row_.get_accessible()->set_name(message_.get_text());
  // The row is a plain event box with no activation of its own, so a primary click and the keys
  // below are each led to toggle().
  row_.signal_button_release_event().connect([this](GdkEventButton* event) {
    if (event->button != 1) return false;
    toggle();
    return true;
  });
  row_.signal_key_press_event().connect([this](GdkEventKey* event) {
    if (!isEnterOrSpace(event->keyval)) return false;
    toggle();
    return true;
  });

  preview_.set_name("composer-draft-conflict-hint-preview");
  setLabelAttributes(preview_, {.family = current.fontFamily, .size = kText, .lineHeight = 1.35},
                     withOpacity(colors.onSurface, 0.7));
  preview_.set_xalign(0);
  preview_.set_line_wrap(true);
  preview_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // GTK applies the line limit only to a label that both wraps and ellipsizes, so the three
  // settings belong together. Breaking inside words keeps a long unbroken string, such as a path,
  // from widening the composer.
  preview_.set_lines(2);
  preview_.set_ellipsize(Pango::ELLIPSIZE_END);
  // Lines the preview up with the message above: the row's margin of 4, the icon's 16 and the
  // spacing of 6 add up to 26.
  preview_.set_margin_start(26);
  preview_.set_margin_end(4);

  // The hint only asks the store; the store's settlement hides it.
  std::shared_ptr<ComposerDraftStore> store = container_.read(composerDraftStoreProvider);
  // The buttons capture the store and the key by value and no member of the hint, so a started
  // task does not depend on the hint still being there.
  const std::string key = draftKey_;
  use_ = Gtk::make_managed<ConflictHintAction>(
      std::string(texts.composerDraftUseRemote()), true,
      [store, key] { spawn(store->acceptRemote(key), "draft conflict: use"); }, theme_);
  keep_ = Gtk::make_managed<ConflictHintAction>(
      std::string(texts.composerDraftKeepMine()), false,
      [store, key] { spawn(store->dismissRemote(key), "draft conflict: keep mine"); }, theme_);
  use_->set_name("composer-draft-conflict-hint-use");
  keep_->set_name("composer-draft-conflict-hint-keep");
  actions_.pack_start(*use_, Gtk::PACK_SHRINK);
  actions_.pack_start(*keep_, Gtk::PACK_SHRINK);
  // Each action's label has a margin of 8 of its own, so 18 + 8 puts the first action's text at
  // the same 26 as the preview.
  actions_.set_margin_start(18);

  details_.pack_start(preview_, Gtk::PACK_SHRINK);
  details_.pack_start(actions_, Gtk::PACK_SHRINK);
  pack_start(row_, Gtk::PACK_SHRINK);
  pack_start(details_, Gtk::PACK_SHRINK);
  show_all_children();
  // The children were shown above; from now on a parent's show_all() passes the hint by, and
  // refresh() alone shows or hides it.
  set_no_show_all(true);

  // The listener brings later changes, while the call after it shows the state that already holds
  // at construction.
  conflict_ = container_.listen(
      composerDraftConflictProvider(draftKey_), [this](const auto&, const auto&) { refresh(); });
  refresh();
}

// The model holds the expanded state and the widgets only mirror it, so the refresh is what makes
// the change visible.
void ComposerDraftConflictHint::toggle() {
  model_.toggle();
  refresh();
}

void ComposerDraftConflictHint::refresh() {
  const auto& value = container_.read(composerDraftConflictProvider(draftKey_));
  // Loading and failure show nothing, as no conflict does.
  const auto* conflict = value.valueOrNull();
  // Two kinds of absence meet here: a null pointer when the provider has no value, and an empty
  // optional when it has one that says there is no conflict. The model gets an empty optional for
  // both.
  model_.setConflict(conflict ? *conflict : std::nullopt);
  const auto color = theme_().colorScheme.onSurfaceVariant;
  // The model picks the chevron, so this must follow setConflict(), as must the preview and both
  // visibilities below.
  setIcon(chevron_, model_.chevron(), color);
  preview_.set_text(model_.preview());
  // Folding hides the preview and the actions together and leaves the row; the next line hides the
  // row as well.
  details_.set_visible(model_.expanded());
  set_visible(model_.visible());
}

}  // namespace vessa::ui
