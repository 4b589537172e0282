/*
 * Takes a pairing code typed or pasted by the user and hands it to the pairing service. The field
 * lets only digits through, and a change, Enter or the button can all lead to submit, which lets
 * one attempt run at a time. The attempt is a coroutine that holds the widget weakly and reports
 * back through busy_ and error_. refresh turns those two and the typed text into what is shown, so
 * it has to follow each change of them. PairingCodeLink puts the entry in its own place when
 * clicked.
 */
#include "ui/pairing_code_entry/pairing_code_entry.h"

#include <exception>

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/pairing/pairing_service.h"
#include "state/pairing_code_entry/pairing_code_entry_model.h"

namespace vessa::ui {
namespace {

constexpr int kMaxDigits = 9;

// Keeps ASCII digits and drops the rest, digits of other scripts included: "12-3 4" becomes
// "1234".
Glib::ustring digitsOf(const Glib::ustring& text) {
  Glib::ustring digits;
  for (gunichar c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

}  // namespace

PairingCodeEntry::PairingCodeEntry(ProviderContainer& container, const L10nContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), texts_(context.l10n()) {
  set_name("pairing-code-entry");
  set_halign(Gtk::ALIGN_CENTER);
  heading_.get_style_context()->add_class("heading");
  subheading_.get_style_context()->add_class("dim-label");
  subheading_.set_line_wrap(true);
  subheading_.set_justify(Gtk::JUSTIFY_CENTER);
  subheading_.set_margin_top(4);
  subheading_.set_margin_bottom(12);
  code_.set_name("pairing-code-field");
  code_.set_max_length(kMaxDigits);
  code_.set_alignment(Gtk::ALIGN_CENTER);
  code_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  errorText_.set_name("pairing-code-error");
  errorText_.get_style_context()->add_class("error");
  errorText_.set_justify(Gtk::JUSTIFY_CENTER);
  errorText_.set_line_wrap(true);
  errorText_.set_lines(3);
  errorText_.set_ellipsize(Pango::ELLIPSIZE_END);
  connect_.set_name("pairing-code-connect");
  connect_.get_style_context()->add_class("suggested-action");
  connect_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_size_request(20, 20);
  set_spacing(8);
  for (Gtk::Widget* widget :
       std::initializer_list<Gtk::Widget*>{&heading_, &subheading_, &code_, &errorText_, &connect_, &spinner_}) {
    pack_start(*widget, Gtk::PACK_SHRINK);
  }
  show_all();
  // Set after show_all, so that a later show_all from a parent can't reveal the error or spinner;
  // refresh alone decides when they are visible.
  errorText_.set_no_show_all(true);
  spinner_.set_no_show_all(true);

  code_.signal_insert_text().connect(
      [this](const Glib::ustring& text, int* position) {
        // Runs before the default handler, so it can stop the insertion. For a pasted "12 34" it
        // inserts "1234" instead, which comes through here again and passes unchanged. Text
        // without digits inserts nothing.
        const Glib::ustring digits = digitsOf(text);
        if (digits == text) return;
        g_signal_stop_emission_by_name(code_.gobj(), "insert-text");
        if (!digits.empty()) code_.insert_text(digits, static_cast<int>(digits.bytes()), *position);
      },
      false);
  code_.signal_changed().connect([this] {
    // An edit makes the last error outdated, and it goes before refresh reads it.
    error_.reset();
    refresh();
    if (pairingCodeEntrySubmitsByItself(code_.get_text().raw())) submit();
  });
  code_.signal_activate().connect([this] { submit(); });
  connect_.signal_clicked().connect([this] { submit(); });
  refresh();
}

PairingCodeEntry::~PairingCodeEntry() = default;

void PairingCodeEntry::submit() {
  // Also stops a second attempt, for instance when Enter follows a code that submitted by itself.
  if (!pairingCodeEntryCanSubmit(code_.get_text().raw(), busy_)) return;
  busy_ = true;
  error_.reset();
  refresh();
  // Without captures on purpose: a coroutine keeps its parameters for its whole life, while
  // captures would go with this local lambda when submit returns.
  auto run = [](WeakRef<PairingCodeEntry> shown, std::shared_ptr<PairingService> pairing,
                std::string typed) -> Task<void> {
    std::exception_ptr failure;
    try {
      co_await pairing->consume(std::move(typed));
    } catch (...) {
      failure = std::current_exception();
    }
    // The entry may have been destroyed during the wait, so it is looked up before anything in it
    // is touched.
    auto* entry = shown.get();
    if (entry == nullptr) co_return;
    if (failure) {
      const auto* refused = errorAs<PairingException>(failure);
      // A failure that isn't a PairingException is shown as a network failure.
      entry->error_ = pairingFailureMessage(*entry->texts_, refused ? refused->failure() : PairingFailure::network);
    }
    entry->busy_ = false;
    entry->refresh();
  };
  spawn(run(weak_.weakRef(), container_.read(pairingProvider), std::string(trimWhiteSpace(code_.get_text().raw()))),
        "pairing code");
}

// Hides both headings and aligns the rest to the start. Without no_show_all, a later show_all
// would bring the headings back.
void PairingCodeEntry::useHostHeading() {
  set_halign(Gtk::ALIGN_START);
  connect_.set_halign(Gtk::ALIGN_START);
  for (auto* label : {&heading_, &subheading_}) {
    label->hide();
    label->set_no_show_all(true);
  }
}

void PairingCodeEntry::refresh() {
  const PairingCodeEntryModel model = pairingCodeEntryModel(code_.get_text().raw(), busy_, error_, *texts_);
  heading_.set_text(model.heading);
  subheading_.set_text(model.subheading);
  code_.set_placeholder_text(model.hint);
  connect_.set_label(model.connectLabel);
  connect_.set_sensitive(model.canSubmit);
  errorText_.set_visible(model.error.has_value());
  errorText_.set_text(model.error.value_or(""));
  spinner_.set_visible(model.showsProgress);
  spinner_.property_active() = model.showsProgress;
}

PairingCodeLink::PairingCodeLink(ProviderContainer& container, const L10nContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), context_(context) {
  set_name("pairing-code-link");
  link_.set_label(std::string(context.l10n()->commonHaveCodeAnotherDevice()));
  link_.set_relief(Gtk::RELIEF_NONE);
  link_.get_style_context()->add_class("primary");
  link_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(link_, Gtk::PACK_SHRINK);
  // The entry is made only at the click. The link is a member, so taking it out of the box in its
  // own handler doesn't destroy it.
  link_.signal_clicked().connect([this] {
    entry_ = std::make_unique<PairingCodeEntry>(container_, context_);
    remove(link_);
    pack_start(*entry_, Gtk::PACK_SHRINK);
    // show rather than show_all: the entry's constructor has already settled which of its children
    // are visible.
    entry_->show();
  });
  show_all();
}

}  // namespace vessa::ui
