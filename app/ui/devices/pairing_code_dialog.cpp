/*
 * Shows a pairing code with its countdown in an overlay dialog. The content widget owns a
 * PairingCodeDisplay, starts the issuing of a code and draws whatever state the display holds.
 * Changes of the display and a timer that runs once a second lead to the same refresh(), which
 * works the view out from that state and the current time.
 */
#include "ui/devices/pairing_code_dialog.h"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <memory>

#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "l10n/gen/app_localizations.h"
#include "state/pairing/pairing_code_display.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

// The code in large digits, its countdown and the caption, redrawn on every
// change and once a second.
class PairingCodeContent : public Gtk::Box {
 public:
  PairingCodeContent(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), texts_(std::move(texts)) {
    set_name("pairing-code-content");
    code_.set_name("pairing-code");
    code_.set_selectable(true);
    code_.set_justify(Gtk::JUSTIFY_CENTER);
    expiry_.set_name("pairing-code-expiry");
    error_.set_name("pairing-code-error");
    // The panel reserves the lines a label takes at its natural width.
    error_.set_line_wrap(true);
    error_.set_max_width_chars(60);
    error_.get_style_context()->add_class("error");
    caption_.set_line_wrap(true);
    caption_.set_max_width_chars(60);
    caption_.set_justify(Gtk::JUSTIFY_CENTER);
    caption_.get_style_context()->add_class("dim-label");
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&spinner_, &error_, &code_, &expiry_, &caption_}) {
      pack_start(*widget, Gtk::PACK_SHRINK);
    }
    show_all();
    // These four are shown and hidden by refresh(). Without the flag, a show_all() on a parent
    // would bring the hidden ones back; the caption is left out because it stays visible
    // throughout.
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&spinner_, &error_, &code_, &expiry_}) {
      widget->set_no_show_all(true);
    }
    display_ = std::make_shared<PairingCodeDisplay>(container.read(pairingProvider), [this] { refresh(); });
    // Draws the starting state before a code is requested; otherwise all the widgets shown above
    // would stand there, empty, until the first change or tick.
    refresh();
    spawn(display_->issue(), "pairing code");
    tick_ = Timer::periodic(seconds(1), [this] { refresh(); });
  }
  ~PairingCodeContent() override { display_->dismissed(); }

 private:
  void refresh() {
    const auto view = pairingCodeDisplayView(display_->state(), EventLoop::current().clock().now(), *texts_);
    spinner_.set_visible(view.progress);
    spinner_.property_active() = view.progress;
    error_.set_visible(view.error.has_value());
    error_.set_text(view.error.value_or(""));
    // An error takes the place of the code, even if the state still has one.
    const bool showsCode = view.code && !view.error;
    code_.set_visible(showsCode);
    if (showsCode) {
      // The code goes into Pango markup, where a bare & or < would be read as syntax.
      const auto escaped = Glib::Markup::escape_text(*view.code);
      const std::string markup = "<span font_family=\"monospace\" size=\"44pt\" weight=\"600\" letter_spacing=\"8192\">" +
                                 escaped.raw() + "</span>";
      // refresh() runs every second for the countdown, so the markup is parsed and laid out again
      // only when the code itself has changed.
      if (markup != shownMarkup_) {
        shownMarkup_ = markup;
        code_.set_markup(markup);
      }
      // An expired code stays readable but faded.
      code_.set_opacity(view.expired ? 0.4 : 1.0);
    }
    expiry_.set_visible(showsCode && view.expiry.has_value());
    expiry_.set_text(view.expiry.value_or(""));
    caption_.set_text(view.caption);
  }

  std::shared_ptr<const AppLocalizations> texts_;
  std::shared_ptr<PairingCodeDisplay> display_;
  std::string shownMarkup_;
  Gtk::Spinner spinner_;
  Gtk::Label error_;
  Gtk::Label code_;
  Gtk::Label expiry_;
  Gtk::Label caption_;
  // Declared last, so it is destroyed first, ahead of the labels and the display its callback
  // uses.
  Timer tick_;
};

}  // namespace

Task<void> showPairingCodeDialog(UnifiedOverlay& overlay, ProviderContainer& container, const L10nContext& context,
                                 std::function<AppTheme()> theme) {
  const auto texts = context.l10n();
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts->commonShowPairingCode());
  options.content = Gtk::make_managed<PairingCodeContent>(container, texts);
  // The dialog has nothing to confirm, so its one button is the cancel action under an OK label.
  options.actions = {UnifiedOverlay::cancelAction(*texts, std::move(theme), std::string(texts->commonOk()))};
  options.actionsAlignment = ActionsAlignment::end;
  options.captureKey = "pairing-code-dialog";
  co_await overlay.show(std::move(options));
}

}  // namespace vessa::ui
