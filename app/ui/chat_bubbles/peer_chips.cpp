/*
 * Draws the chips that link a peer message to its session, and a narrow accent bar. Both chips
 * wrap the same body, which turns presses, keys and long holds into tap and hold callbacks and
 * swaps its leading icon for a spinner while busy. An accepted tap sets the busy flag, refreshes
 * and starts an opener; when that ends, a shared helper clears the flag and reports a failure,
 * provided the chip still exists. Refreshing derives a face from the current state and pushes it
 * to the body, so a state change has to be followed by a refresh.
 */
#include "ui/chat_bubbles/peer_chips.h"

#include <gtkmm/clipboard.h>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_icon.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/agent_cli/agent_brand_icon.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit_input/activation_keys.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kChipIconSize = 14;

KitTextStyle smallLabel(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 12, 500, 0}; }

void styleMuted(Gtk::Label& label, const AppTheme& theme, Argb colour) {
  setLabelAttributes(label, KitTextStyle{theme.fontFamily, 11, 400, 0}, withOpacity(colour, 0.6));
  label.set_ellipsize(Pango::ELLIPSIZE_END);
  label.set_lines(1);
  label.set_xalign(0);
}

// Managed, so the container it is packed into owns it.
Gtk::Widget& glyph(KitIcon icon, Argb colour) {
  auto* label = Gtk::make_managed<Gtk::Label>(kitIconText(icon));
  silenceIconGlyph(*label);
  setLabelAttributes(*label, KitTextStyle{std::string(kitIconFontFamily), kChipIconSize, 400, 0}, colour);
  return *label;
}

Gtk::Widget& brandIcon(AgentKind agent, std::optional<std::string> model, std::optional<PiFlavor> flavour) {
  return *Gtk::make_managed<AgentBrandIcon>(agent, std::nullopt, std::move(model), flavour,
                                            static_cast<int>(kChipIconSize));
}

SnackBarSlot& snackBars(ProviderContainer& container) { return *container.read(snackBarSlotProvider); }

// Once the attempt ends, and only while its chip stands: `settled` clears
// the chip's busy state, and anything but a true answer shows the error bar.
template <class Chip>
void whenOpened(Future<bool> attempt, WeakRef<Chip> chip, ProviderContainer& container, std::string failedText,
                std::function<void()> settled) {
  // `settled` captures the chip's `this`, so the weak reference has to be tested first. The
  // container is held by reference and must outlive the attempt. The error is checked before the
  // value is read.
  attempt.onCompleteWith([chip, &container, failedText, settled](const Future<bool>& done) {
    if (!chip) return;
    settled();
    if (done.hasError() || !done.value()) AppSnackBars::showError(snackBars(container), failedText);
  });
}

}  // namespace

// Packs the caller's leading widget next to a spinner. Both stay in the row and only their
// visibility changes, so going busy and back needs no repacking.
PeerLinkChipBody::PeerLinkChipBody(Argb colour, Gtk::Widget& leading, std::function<AppTheme()> theme)
    : colour_(colour), leading_(leading) {
  const AppTheme shown = theme();
  set_visible_window(false);
  set_app_paintable(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  spinner_ = Gtk::make_managed<PulseSpinner>(nullptr, theme, kChipIconSize - 2, colour_);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_lines(1);
  label_.set_xalign(0);
  setLabelAttributes(label_, smallLabel(shown), colour_);
  row_.set_margin_start(8);
  row_.set_margin_end(8);
  row_.set_margin_top(3);
  row_.set_margin_bottom(3);
  leading_.set_valign(Gtk::ALIGN_CENTER);
  spinner_->set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(leading_, Gtk::PACK_SHRINK);
  row_.pack_start(*spinner_, Gtk::PACK_SHRINK);
  row_.pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
  add(row_);
  show_all_children();
  // Keeps a show-all by the enclosing chip from revealing the spinner.
  spinner_->set_no_show_all(true);
  spinner_->hide();
  longPress_ = Gtk::GestureLongPress::create(*this);
  // Before the press handlers below, so a hold is seen before its release.
  longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  longPress_->signal_pressed().connect([this](double, double) { hold(); });
  // The widget's key bindings raise it for the menu key and Shift+F10.
  signal_popup_menu().connect([this] {
    hold();
    return true;
  });
}

PeerLinkChipBody::~PeerLinkChipBody() = default;

void PeerLinkChipBody::setText(const std::string& text) {
  // Chips refresh on every busy change, possibly with the same text; this spares the label and the
  // accessible name a needless update.
  if (label_.get_text() == text) return;
  label_.set_text(text);
  // Focusable, so screen readers name the chip itself, not only its label.
  get_accessible()->set_name(text);
}

void PeerLinkChipBody::setBusy(bool busy) {
  leading_.set_visible(!busy);
  spinner_->set_visible(busy);
}

bool PeerLinkChipBody::spinnerShown() const { return spinner_->get_visible(); }

void PeerLinkChipBody::setTappable(bool tappable) {
  tappable_ = tappable;
  // Focusable always: the address is copied from the keyboard too.
  set_can_focus(true);
}

bool PeerLinkChipBody::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const KitRect bounds{0, 0, double(get_allocated_width()), double(get_allocated_height())};
  setSourceArgb(cr->cobj(), colour_, 0.1);
  roundedRectangle(cr->cobj(), bounds, 8);
  cr->fill();
  if (has_focus()) {
    setSourceArgb(cr->cobj(), colour_, 0.6);
    cr->set_line_width(1);
    // Inset by half the line width, so the 1 px stroke stays inside: for a chip of 80 by 22 the
    // path is 79 by 21 and the ink ends exactly at the edges.
    roundedRectangle(cr->cobj(), KitRect{0.5, 0.5, bounds.width - 1, bounds.height - 1}, 8);
    cr->stroke();
  }
  return Gtk::EventBox::on_draw(cr);
}

bool PeerLinkChipBody::on_button_press_event(GdkEventButton* event) {
  // A double click also sends plain presses, which are handled; its extra double-press event is
  // passed on.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return false;
  pressed_ = true;
  held_ = false;
  return true;
}

bool PeerLinkChipBody::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  // A tap needs a press that began here and was not turned into a hold, so the release that ends a
  // long press opens nothing. Both flags are cleared before the callback runs, ready for the next
  // press.
  const bool tapped = pressed_ && !held_;
  pressed_ = false;
  held_ = false;
  if (tapped && tappable_ && onTap) onTap();
  return true;
}

bool PeerLinkChipBody::on_key_press_event(GdkEventKey* event) {
  if (!isActivationKey(event->keyval)) return Gtk::EventBox::on_key_press_event(event);
  // Keys bypass the press and hold flags, and an activation key counts as handled even when the
  // chip cannot open.
  if (tappable_ && onTap) onTap();
  return true;
}

// Shared by the long press and the popup-menu keys. With the keyboard `held_` may stay set after
// the call; the next press clears it, so it does not swallow a later tap.
void PeerLinkChipBody::hold() {
  held_ = true;
  if (onHold) onHold();
}

PeerOriginChip::PeerOriginChip(ProviderContainer& container, PeerMessageOrigin origin, std::string hostId, Argb colour,
                               std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2),
      container_(container),
      origin_(std::move(origin)),
      hostId_(std::move(hostId)),
      colour_(colour),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)) {
  const AppTheme shown = theme_();
  // The brand icon needs a known agent: `senderAgent` is dereferenced below only when this holds.
  const bool brandLeads = peerOriginIsTmux(origin_) && origin_.senderAgent;
  Gtk::Widget& leading =
      brandLeads ? brandIcon(*origin_.senderAgent, std::nullopt, std::nullopt) : glyph(KitIcon::forum, colour_);
  body_ = Gtk::make_managed<PeerLinkChipBody>(colour_, leading, theme_);
  body_->set_halign(Gtk::ALIGN_START);
  body_->onTap = [this] { open(); };
  body_->onHold = [this] { copyFrom(); };
  styleMuted(mode_, shown, colour_);
  styleMuted(via_, shown, colour_);
  row_.pack_start(*body_, Gtk::PACK_SHRINK);
  row_.pack_start(mode_, Gtk::PACK_SHRINK);
  pack_start(row_, Gtk::PACK_SHRINK);
  pack_start(via_, Gtk::PACK_SHRINK);
  show_all_children();
  // refresh() decides whether these two show, as either may have nothing to say.
  mode_.set_no_show_all(true);
  via_.set_no_show_all(true);
  // Listening starts after the widgets exist, because the callback refreshes them. Without a key
  // there is no watch, and the chip shows what the origin alone yields.
  if (const auto key = peerSenderTitleKey(origin_, hostId_)) {
    titleWatch_ = container_.listen(
        peerSenderTitleProvider(*key),
        [this](const auto&, const AsyncValue<std::optional<std::string>>& loaded) {
          senderTitle_ = peerSenderTitle(loaded);
          refresh();
        },
        true);
  }
  refresh();
}

PeerOriginChip::~PeerOriginChip() = default;

void PeerOriginChip::refresh() {
  face_ = peerOriginChipFace(origin_, senderTitle_, busy_, *l10n_.l10n());
  body_->setText(face_.text);
  body_->setBusy(busy_);
  body_->setTappable(face_.canOpen);
  if (face_.viaTmux) {
    body_->set_tooltip_text(*face_.viaTmux);
    via_.set_text(*face_.viaTmux);
  }
  via_.set_visible(face_.viaTmux.has_value());
  mode_.set_text(face_.mode.value_or(""));
  mode_.set_visible(face_.mode.has_value());
}

void PeerOriginChip::open() {
  // A second tap during an attempt is dropped here, so the chip runs one opener at a time.
  if (busy_ || !peerOriginHasTarget(origin_)) return;
  busy_ = true;
  refresh();
  // Busy is set and shown before the start, so an attempt that ends at once still finds the flag
  // to clear.
  whenOpened(openPeerOriginOrFalse(container_.read(peerSessionOpenerProvider), hostId_, origin_).start(),
             weak_.weakRef(), container_, std::string(l10n_.l10n()->chatPeerMessageOpenFailed()), [this] {
               busy_ = false;
               refresh();
             });
}

// Works while busy and without a target, since it needs just the origin's `from` text.
void PeerOriginChip::copyFrom() {
  Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD)->set_text(origin_.from);
  AppSnackBars::showCopied(snackBars(container_), l10n_.l10n()->chatPeerMessageCopiedFrom(), origin_.from);
}

PeerSendChip::PeerSendChip(ProviderContainer& container, PeerSendTarget target, std::string hostId, Argb colour,
                           std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0),
      container_(container),
      target_(std::move(target)),
      hostId_(std::move(hostId)),
      l10n_(std::move(l10n)) {
  // Taken from the member, as the parameter has been moved from.
  const AgentSessionRef& session = target_.session;
  body_ = Gtk::make_managed<PeerLinkChipBody>(colour, brandIcon(session.agent, session.model, session.piFlavor),
                                              std::move(theme));
  body_->set_halign(Gtk::ALIGN_START);
  // No hold callback is set: a long press on this chip does nothing but keep its release from
  // opening the session.
  body_->onTap = [this] { open(); };
  pack_start(*body_, Gtk::PACK_SHRINK);
  show_all_children();
  refresh();
  // Needs the face that refresh() has just filled. It is set once, so later refreshes leave the
  // tooltip as it is.
  set_tooltip_text(face_.tooltip);
}

PeerSendChip::~PeerSendChip() = default;

void PeerSendChip::refresh() {
  face_ = peerSendChipFace(target_, busy_, *l10n_.l10n());
  body_->setText(face_.text);
  body_->setBusy(busy_);
  body_->setTappable(face_.canOpen);
}

void PeerSendChip::open() {
  if (busy_) return;
  busy_ = true;
  refresh();
  whenOpened(openPeerTargetOrFalse(container_.read(peerSessionByIdOpenerProvider), hostId_, target_).start(),
             weak_.weakRef(), container_, std::string(l10n_.l10n()->chatPeerMessageOpenFailed()), [this] {
               busy_ = false;
               refresh();
             });
}

PeerAccentBar::PeerAccentBar(Argb colour) : colour_(colour) {}

PeerAccentBar::PeerAccentBar(const ColorScheme& scheme, std::optional<AgentBrand> brand)
    : colour_(peerAccentColor(scheme, brand)) {}

void PeerAccentBar::setColour(Argb colour) {
  if (colour == colour_) return;
  colour_ = colour;
  queue_draw();
}

bool PeerAccentBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  setSourceArgb(cr->cobj(), colour_);
  // Half the width as radius gives round ends: 1.5 px at the requested width of 3.
  roundedRectangle(cr->cobj(), KitRect{0, 0, width, double(get_allocated_height())}, width / 2);
  cr->fill();
  return true;
}

void PeerAccentBar::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 3; }

}  // namespace vessa::ui
