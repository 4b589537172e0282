/*
 * Draws the state of a HiddenRevealFlow as a sheet and turns its outcome into a bool for the
 * awaiting caller. Clicks and edits call the flow, the flow's change callback queues a rebuild on
 * the main loop, and the rebuild throws the widgets away and draws the current state anew. The
 * list of other devices arrives through a separate subscription and leads to a rebuild as well. An
 * approval closes the overlay route with a result string, which the coroutine at the end checks.
 */
#include "ui/devices/hidden_reveal_sheet.h"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "l10n/gen/app_localizations.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

// An icon name outside these three gets the general devices icon, so each peer row has a picture.
const char* iconNameOf(const std::string& icon) {
  if (icon == "phone") return "phone-symbolic";
  if (icon == "computer") return "computer-symbolic";
  if (icon == "web") return "web-browser-symbolic";
  return "preferences-system-devices-symbolic";
}

Gtk::Label* label(const std::string& text, const char* name = nullptr) {
  auto* widget = Gtk::make_managed<Gtk::Label>(text);
  widget->set_line_wrap(true);
  // The panel reserves the lines a label takes at its natural width:
  // unbounded, a long text counts as one line and the rows below it are cut off.
  widget->set_max_width_chars(60);
  widget->set_justify(Gtk::JUSTIFY_CENTER);
  if (name != nullptr) widget->set_name(name);
  return widget;
}

}  // namespace

// The flow is made before the subscription and the first drawing because rebuild() draws nothing
// while flow_ is null. It is opened last, when the sheet can already show its changes.
HiddenRevealSheetContent::HiddenRevealSheetContent(ProviderContainer& container, const L10nContext& context,
                                                   std::function<void(bool)> closed)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), texts_(context.l10n()) {
  set_name("hidden-reveal-sheet");
  set_spacing(8);
  flow_ = std::make_shared<HiddenRevealFlow>(
      container_.read(hiddenRevealAuthProvider.notifier()), texts_,
      // The flow can outlive the sheet: a verification still running when
      // the sheet closes reports its end after the sheet is gone.
      [weak = weak_.weakRef()] {
        // The change may come from inside a click or edit handler of a widget that rebuild()
        // removes, so the drawing waits for the main loop. The weak reference is looked up only
        // when the idle call runs, which also covers a sheet destroyed between the change and that
        // call.
        Glib::signal_idle().connect_once([weak] {
          if (auto* sheet = weak.get()) sheet->rebuild();
        });
      },
      std::move(closed));
  peers_ = container_.listen(
      hiddenRevealPeersProvider,
      [this](const auto&, const auto& next) {
        const auto* peers = next.valueOrNull();
        // A provider without a value counts as an empty list, so the devices step then shows the
        // same text as for an account with no other device.
        peerList_ = peers != nullptr ? *peers : std::vector<HiddenRevealPeer>{};
        rebuild();
      },
      true);
  rebuild();
  flow_->open();
}

// The subscription is closed first so that no peer change starts a rebuild during teardown.
// Dropping flow_ gives up only this sheet's share: button handlers and a running verification may
// hold the flow longer.
HiddenRevealSheetContent::~HiddenRevealSheetContent() {
  peers_.close();
  flow_->dismissed();
  flow_.reset();
}

Gtk::Widget* HiddenRevealSheetContent::optionRow(const char* name, const char* icon, const std::string& title,
                                                 const std::string& hint, std::function<void()> pressed) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(name);
  button->set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* titleLabel = Gtk::make_managed<Gtk::Label>(title);
  titleLabel->set_xalign(0);
  auto* hintLabel = Gtk::make_managed<Gtk::Label>(hint);
  hintLabel->set_xalign(0);
  hintLabel->get_style_context()->add_class("dim-label");
  texts->pack_start(*titleLabel, Gtk::PACK_SHRINK);
  texts->pack_start(*hintLabel, Gtk::PACK_SHRINK);
  row->pack_start(*image, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  button->add(*row);
  // Read once, as the row is built. A later change of busy reaches the row only through the next
  // rebuild().
  const bool busy = flow_->state().busy;
  button->set_sensitive(!busy);
  // Drawn half transparent while a way runs.
  button->set_opacity(busy ? 0.5 : 1.0);
  button->signal_clicked().connect(std::move(pressed));
  return button;
}

// Starts from an empty box each time. The children are managed widgets that go away with their
// removal, so no pointer to one may be kept from one rebuild to the next, and anything that has to
// last, such as the typed code, must live in the flow.
void HiddenRevealSheetContent::rebuild() {
  if (!flow_) return;
  for (auto* child : get_children()) remove(*child);
  const HiddenRevealFlowState& state = flow_->state();
  // Handlers capture this shared copy instead of the sheet, so the flow stays alive for as long as
  // a button or field can still call it.
  const auto flow = flow_;
  // While probing, the spinner stands alone: neither a notice nor a step is drawn until the flow
  // has finished finding out what it can offer.
  if (state.probing) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    pack_start(*spinner, Gtk::PACK_SHRINK);
    show_all();
    return;
  }
  if (state.notice) pack_start(*label(*state.notice, "hidden-reveal-notice"), Gtk::PACK_SHRINK);
  switch (state.step) {
    case HiddenRevealStep::chooser:
      if (state.thisDeviceOffered) {
        pack_start(*optionRow("hidden-reveal-this-device", "fingerprint-symbolic",
                              std::string(texts_->hiddenRevealThisDevice()),
                              std::string(texts_->hiddenRevealThisDeviceHint()), [flow] { flow->useThisDevice(); }),
                   Gtk::PACK_SHRINK);
      }
      pack_start(*optionRow("hidden-reveal-other-device", "preferences-system-devices-symbolic",
                            std::string(texts_->hiddenRevealOtherDevice()),
                            std::string(texts_->hiddenRevealOtherDeviceHint()), [flow] { flow->chooseOtherDevice(); }),
                 Gtk::PACK_SHRINK);
      pack_start(*optionRow("hidden-reveal-email-code", "mail-unread-symbolic",
                            std::string(texts_->hiddenRevealEmailCode()),
                            std::string(texts_->hiddenRevealEmailCodeHint()), [flow] { flow->sendCode(); }),
                 Gtk::PACK_SHRINK);
      break;
    case HiddenRevealStep::devices: {
      pack_start(*label(std::string(peerList_.empty() ? texts_->hiddenRevealNoDevices()
                                                      : texts_->hiddenRevealPickDeviceHint()),
                        "hidden-reveal-devices-hint"),
                 Gtk::PACK_SHRINK);
      // Taken once for the whole list, so that the subtitles of all rows are worked out against
      // the same moment.
      const Instant now = EventLoop::current().clock().now();
      for (const auto& peer : peerList_) {
        const HiddenRevealPeerRow row = hiddenRevealPeerRow(peer, now, *texts_);
        // The handler holds its own copy of the peer, since a provider change replaces peerList_
        // and a reference into it would dangle.
        auto* view = optionRow("hidden-reveal-peer", iconNameOf(row.icon), row.name, row.subtitle,
                               [flow, peer] { flow->ask(peer); });
        pack_start(*view, Gtk::PACK_SHRINK);
      }
      break;
    }
    case HiddenRevealStep::waiting: {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->start();
      pack_start(*spinner, Gtk::PACK_SHRINK);
      pack_start(*label(texts_->hiddenRevealWaitingFor(state.askedDeviceName.value_or("")), "hidden-reveal-waiting"),
                 Gtk::PACK_SHRINK);
      pack_start(*label(std::string(texts_->hiddenRevealWaitingHint())), Gtk::PACK_SHRINK);
      auto* cancel = Gtk::make_managed<Gtk::Button>(std::string(texts_->commonCancel()));
      cancel->set_name("hidden-reveal-cancel");
      cancel->set_halign(Gtk::ALIGN_CENTER);
      cancel->signal_clicked().connect([flow] { flow->cancelWaiting(); });
      pack_start(*cancel, Gtk::PACK_SHRINK);
      break;
    }
    case HiddenRevealStep::code: {
      pack_start(*label(std::string(state.codeSent ? texts_->hiddenRevealCodeHint() : texts_->hiddenRevealSending())),
                 Gtk::PACK_SHRINK);
      auto* field = Gtk::make_managed<Gtk::Entry>();
      field->set_name("hidden-reveal-code");
      field->set_placeholder_text(std::string(texts_->setupDigitCode()));
      field->get_accessible()->set_name(std::string(texts_->setupDigitCode()));
      // Large and spread out, so six digits read at a glance.
      Pango::AttrList attributes;
      auto size = Pango::Attribute::create_attr_scale(1.6);
      // Letter spacing is given in Pango units, PANGO_SCALE (1024) to one, so this is 6 * 1024 =
      // 6144.
      auto spacing = Pango::Attribute::create_attr_letter_spacing(6 * PANGO_SCALE);
      attributes.insert(size);
      attributes.insert(spacing);
      field->set_attributes(attributes);
      field->set_alignment(Gtk::ALIGN_CENTER);
      field->set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
      // Filled before the changed handler is connected, so putting the stored code back after a
      // rebuild does not pass for typing and does not call updateCode().
      field->set_text(state.code);
      field->set_sensitive(state.codeSent && !state.busy);
      // The flow has the last word on the code: where it stored something other than what was
      // typed, the field takes over the stored text. That emits the signal once more, and the
      // nested run changes nothing further when field and flow agree.
      field->signal_changed().connect([flow, field] {
        flow->updateCode(field->get_text().raw());
        if (field->get_text().raw() != flow->state().code) field->set_text(flow->state().code);
      });
      field->signal_activate().connect([flow] { flow->checkCode(); });
      pack_start(*field, Gtk::PACK_SHRINK);
      auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      buttons->set_halign(Gtk::ALIGN_CENTER);
      auto* resend = Gtk::make_managed<Gtk::Button>(std::string(texts_->hiddenRevealResend()));
      resend->set_name("hidden-reveal-resend");
      resend->set_sensitive(!state.busy);
      resend->signal_clicked().connect([flow] { flow->sendCode(); });
      auto* verify = Gtk::make_managed<Gtk::Button>(std::string(texts_->bootstrapVerify()));
      verify->set_name("hidden-reveal-verify");
      verify->get_style_context()->add_class("suggested-action");
      // Decided as the button is built: "12345" leaves it off, "123456" turns it on unless a
      // request is running. Typing therefore shows here only after a rebuild.
      verify->set_sensitive(!state.busy && state.code.size() == 6);
      verify->signal_clicked().connect([flow] { flow->checkCode(); });
      buttons->pack_start(*resend, Gtk::PACK_SHRINK);
      buttons->pack_start(*verify, Gtk::PACK_SHRINK);
      pack_start(*buttons, Gtk::PACK_SHRINK);
      show_all();
      // The rebuild replaced the field the user was typing in, so the focus has to be given back.
      // Taking the focus selects the whole text, and the next digit would overwrite it; moving the
      // cursor to the end drops the selection so that typing goes on after the last digit.
      if (field->get_sensitive()) {
        field->grab_focus();
        field->set_position(-1);
      }
      return;
    }
  }
  show_all();
}

Task<bool> showHiddenRevealVerification(UnifiedOverlay& overlay, ProviderContainer& container,
                                        const L10nContext& context) {
  const auto texts = context.l10n();
  // Shared with the callback, because the flow that holds it can outlive this coroutine.
  auto result = std::make_shared<std::optional<bool>>();
  // The sheet needs the callback to be constructed, and the callback needs the sheet to close it.
  // This cell breaks the circle: it is null until the sheet exists and is filled right after.
  auto shown = std::make_shared<Gtk::Widget*>(nullptr);
  auto* content = Gtk::make_managed<HiddenRevealSheetContent>(container, context, [result, shown](bool approved) {
    *result = approved;
    if (approved && *shown != nullptr) UnifiedOverlay::closeRouteOf(**shown, std::string("approved"));
  });
  *shown = content;
  OverlayOptions options;
  options.asDialog = true;
  options.title = texts->profileShowHiddenSessions();
  options.content = content;
  options.captureKey = "hidden-reveal-sheet";
  const auto closedWith = co_await overlay.show(std::move(options));
  // Both have to hold: the route was closed with "approved" and the flow reported true. Closing
  // the sheet by hand gives another route result and so false, and a flow that never reported
  // counts as false too.
  co_return closedWith == std::optional<std::string>("approved") && result->value_or(false);
}

}  // namespace vessa::ui
