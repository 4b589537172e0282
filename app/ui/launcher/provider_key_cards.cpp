/*
 * Asks for a provider's key in the launcher, with both views following one ProviderKeyFields that
 * they hold by reference and that must outlive them. ProviderLaunchFields listens for a change of
 * form and swaps its content between a spinner, nothing and a ProviderConnectCard. The card
 * listens as well, keeps its entry and the typed key equal in both directions, and sends a save
 * through the actions it was given.
 */
#include "ui/launcher/provider_key_cards.h"

#include <glibmm/main.h>

#include <algorithm>

#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr double kRadius = 12;
constexpr int kPadding = 14;
constexpr int kPartGap = 12;
constexpr int kRowGap = 8;
constexpr double kExplanationText = 13;
constexpr double kSpinner = 16;
constexpr int kCheckingHeight = 20;
constexpr int kPulsePeriodMs = 1200;

}  // namespace

ProviderConnectCard::ProviderConnectCard(ProviderKeyFields& fields, std::function<AppTheme()> theme,
                                         ProviderKeyCardActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      fields_(fields),
      theme_(std::move(theme)),
      actions_(std::move(actions)) {
  const auto texts = fields_.texts();
  const auto look = theme_();
  set_name(fields_.provider() == KeyProvider::deepseek ? "new-session-deepseek-connect-card"
                                                       : "new-session-zai-connect-card");
  // The panel behind the parts is painted by on_draw().
  set_app_paintable(true);
  section_.set_spacing(kPartGap);
  section_.set_margin_start(kPadding);
  section_.set_margin_end(kPadding);
  section_.set_margin_top(kPadding);
  section_.set_margin_bottom(kPadding);
  pack_start(section_, Gtk::PACK_SHRINK);

  explanation_.set_text(texts.explanation);
  setLabelAttributes(explanation_, {.family = look.fontFamily, .size = kExplanationText, .lineHeight = 1.3},
                     look.colorScheme.onSurfaceVariant);
  explanation_.set_line_wrap(true);
  explanation_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  explanation_.set_xalign(0);
  // Keeps the label's natural width tiny, so the text wraps to the width the card gets instead of
  // widening the card.
  explanation_.set_max_width_chars(1);
  section_.pack_start(explanation_, Gtk::PACK_SHRINK);

  getKey_ = Gtk::make_managed<AppActionButton>(texts.getKey, ActionStyle::transparent, theme_, KitIcon::openInNew);
  getKey_->set_halign(Gtk::ALIGN_START);
  getKey_->signal_clicked().connect([this] {
    if (actions_.openKeyPage) {
      actions_.openKeyPage();
    } else {
      fields_.openKeyPage();
    }
  });
  section_.pack_start(*getKey_, Gtk::PACK_SHRINK);

  // A password field: its text is never read out, offered for correction or
  // completion, and never names the field to assistive technology.
  field_.set_visibility(false);
  field_.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  field_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  field_.set_placeholder_text(texts.hint);
  field_.get_accessible()->set_name(texts.fieldLabel);
  if (const auto key = providerKeyFieldKey(fields_.provider())) {
    field_.set_name(*key);
    setAccessibleId(field_, *key);
  }
  // Filled before the changed signal is connected, so the first text is not reported back as
  // typing.
  field_.set_text(fields_.typedKey());
  // If this leads to a notice, follow() finds both texts equal and leaves the entry alone, which
  // ends the round trip.
  field_.signal_changed().connect([this] { fields_.setTypedKey(field_.get_text().raw()); });
  field_.signal_activate().connect([this] { submit(); });

  save_ = Gtk::make_managed<AppActionButton>(texts.save, ActionStyle::primary, theme_);
  save_->signal_clicked().connect([this] { submit(); });
  saveLayers_.add(*save_);
  row_.set_spacing(kRowGap);
  row_.pack_start(field_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(saveLayers_, Gtk::PACK_SHRINK);
  section_.pack_start(row_, Gtk::PACK_SHRINK);

  // Registered once the parts that follow() touches exist. The direct call after it picks up the
  // present state, such as a save already running.
  listening_ = fields_.addListener([this] { follow(); });
  follow();
  show_all();
}

ProviderConnectCard::~ProviderConnectCard() = default;

// Enter and the Save button both end here. The weak reference makes the idle do nothing if the
// card has gone, and saving() is asked only when the idle runs, so a second press queued behind
// the first starts no second save while one is under way.
void ProviderConnectCard::submit() {
  // The press may end in a new layout that removes this very card.
  Glib::signal_idle().connect_once([view = weak_.weakRef()] {
    if (view && view->actions_.save && !view->fields_.saving()) view->actions_.save();
  });
}

void ProviderConnectCard::follow() {
  // A difference means that the key changed somewhere other than in this entry, as when a save
  // empties it.
  if (field_.get_text().raw() != fields_.typedKey()) field_.set_text(fields_.typedKey());
  const bool saving = fields_.saving();
  // The spinner's presence stands for the state last shown, so it must be read before
  // setCentredSpinner() brings it up to date at the end.
  const bool wasSaving = spinner_ != nullptr;
  save_->set_sensitive(!saving);
  if (saving != wasSaving) {
    // The spinner takes the text's place at the button's width; the text
    // stays its accessible name.
    const std::string label = fields_.texts().save;
    int minimum = 0, natural = 0;
    // Measured before the label is emptied. A button whose natural width is 84 is held at 84 while
    // the spinner shows; afterwards -1 lets the label decide again.
    save_->get_preferred_width(minimum, natural);
    save_->set_size_request(saving ? std::max(natural, 1) : -1, -1);
    save_->setLabel(saving ? "" : label);
    // Set at every change, because the visible label is empty during a save.
    save_->get_accessible()->set_name(label);
  }
  setCentredSpinner(saveLayers_, spinner_, saving, theme_, kSpinner, std::nullopt, kPulsePeriodMs);
}

bool ProviderConnectCard::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const auto& colors = theme_().colorScheme;
  const double width = get_allocated_width(), height = get_allocated_height();
  // The fill stays half a pixel inside the edge, where the border is stroked over it.
  roundedRectangle(cr, {0.5, 0.5, width - 1.0, height - 1.0}, kRadius);
  setSourceArgb(cr, colors.surfaceContainerHighest, 0.35);
  cairo_fill(cr);
  strokeRoundedBorder(cr, {0, 0, width, height}, kRadius, withOpacity(colors.outlineVariant, 0.6), 1);
  // The parts are drawn last, on top of the panel.
  return Gtk::Box::on_draw(context);
}

ProviderLaunchFields::ProviderLaunchFields(ProviderKeyFields& fields, std::function<AppTheme()> theme,
                                           ProviderKeyCardActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), fields_(fields), theme_(std::move(theme)), actions_(std::move(actions)) {
  set_name(fields_.provider() == KeyProvider::deepseek ? "new-session-deepseek-key-fields"
                                                       : "new-session-zai-key-fields");
  listening_ = fields_.addListener([this] { refresh(); });
  refresh();
}

ProviderLaunchFields::~ProviderLaunchFields() = default;

void ProviderLaunchFields::refresh() {
  const ProviderKeyFieldsForm form = fields_.form();
  // Notices also come for things that leave the form as it was, such as a save starting.
  // Rebuilding for those would throw away the card, along with the focus and cursor in its entry.
  // built_ lets the first call through even when the form equals the initial hidden.
  if (built_ && form == shown_) return;
  built_ = true;
  shown_ = form;
  // Taken out of the box, a managed part is this view's to free.
  for (auto* child : get_children()) {
    remove(*child);
    // This may free the card, which is why its submit() waits for an idle instead of saving inside
    // the press.
    delete child;
  }
  // These pointed into the freed parts; card() and checkingSpinner() must answer null until a new
  // one is built.
  card_ = nullptr;
  checking_ = nullptr;
  // Drops the height that the checking form set, which would otherwise leave an empty strip in the
  // hidden form.
  set_size_request(-1, -1);
  switch (form) {
    case ProviderKeyFieldsForm::checking: {
      set_size_request(-1, kCheckingHeight);
      checking_ = Gtk::make_managed<PulseSpinner>(nullptr, theme_, kSpinner, std::nullopt, kPulsePeriodMs);
      checking_->set_halign(Gtk::ALIGN_CENTER);
      checking_->set_valign(Gtk::ALIGN_CENTER);
      pack_start(*checking_, Gtk::PACK_EXPAND_WIDGET);
      break;
    }
    case ProviderKeyFieldsForm::hidden:
      break;
    case ProviderKeyFieldsForm::card:
      // The actions are copied, not moved, since the card may have to be built again later.
      card_ = Gtk::make_managed<ProviderConnectCard>(fields_, theme_, actions_);
      pack_start(*card_, Gtk::PACK_SHRINK);
      break;
  }
  show_all();
}

}  // namespace vessa::ui
