/*
 * Drives the setup card for one agent brand on one host: it watches the bootstrap state for a key,
 * turns it into a body for the view, and sends presses back to the notifier or to a dialog.
 * Setting a key subscribes to its state, draws it at once and queues a reconcile for when the main
 * loop is idle. Work that finishes later holds a weak reference and the key it began with, so it
 * does nothing once the card is gone or shows another key.
 */
#include "ui/agent_cli/agent_bootstrap_card.h"

#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtkmm/clipboard.h>

#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_bootstrap.h"
#include "state/app_core/app_visibility.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

// Opens only a well-formed address, with the desktop's handler.
bool openWithDesktop(const std::string& address) {
  // The parsed result serves only as a syntax check; the launch below gets the original text.
  // False makes the caller fall back to copying the address.
  GUriPtr uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, outPtr(error))) return true;
  logFailure("agent bootstrap card", "open the sign-in address", error ? error->message : "no handler");
  return false;
}

// The parameters are taken by value because the coroutine outlives the call that started it.
// `answered` may hold a bare pointer to the card, so the weak reference is tested after the wait
// and before the call. A dialog closed without a value ends here too.
Task<void> whenClosed(Future<std::optional<std::string>> closed, WeakRef<AgentBootstrapCard> card,
                      std::function<void(const std::string&)> answered) {
  const auto value = co_await std::move(closed);
  if (!value || !card) co_return;
  answered(*value);
}

}  // namespace

AgentBootstrapCard::AgentBootstrapCard(FrameContext& context, std::string hostId, AgentBrand brand,
                                       std::string profileId, std::function<bool(const std::string&)> openAddress)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      texts_(context.l10n.l10n()),
      openAddress_(openAddress ? std::move(openAddress) : openWithDesktop),
      key_{brand, std::move(hostId), std::move(profileId)},
      view_(texts_, context.theme,
            {.onAction = [this](const BootstrapCardButton& button) { act(button); },
             .onSubmitCode = [this](std::string code) { notifier()->submitCode(std::move(code)); },
             .onCopyCode =
                 [this] {
                   // The body is read at the time of the press, so the copied code is the one on
                   // show.
                   if (const auto& body = view_.body(); body && body->codeDisplay) {
                     copy(*body->codeDisplay, texts_->bootstrapCodeCopied());
                   }
                 }}) {
  pack_start(view_, Gtk::PACK_SHRINK);
  view_.show();
  // Visibility belongs to refresh(), so a parent's show_all() must not reveal a card without a
  // body. The view inside is therefore shown explicitly above.
  set_no_show_all(true);
  appVisible_ = context_.container.read(appVisibleProvider);
  wasVisible_ = appVisible_->value();
  appVisibleListener_ = appVisible_->addListener([this] {
    // Only a change from hidden to visible counts as a return: true, false, true reconciles once,
    // at the last step, while a repeated true does nothing.
    const bool visible = appVisible_->value();
    const bool returned = visible && !wasVisible_;
    wasVisible_ = visible;
    if (returned) notifier()->reconcile();
  });
  watchKey();
}

// The weak references are cut first, so that a queued idle call or an open dialog finds no card.
// The two listeners, whose callbacks use this object, are then released before the members go.
AgentBootstrapCard::~AgentBootstrapCard() {
  weak_.invalidate();
  appVisibleListener_ = {};
  state_ = {};
}

// Looked up by the current key on each call, so after setKey() the same handlers act on the new
// host, brand and profile.
std::shared_ptr<AgentBootstrapNotifier> AgentBootstrapCard::notifier() const {
  return context_.container.read(agentBootstrapProvider(key_).notifier());
}

// An equal key changes nothing. Otherwise the visibility history is reset and the new key's probe
// mark is erased, so going from A to B and back to A probes A again.
void AgentBootstrapCard::setKey(std::string hostId, AgentBrand brand, std::string profileId) {
  AgentBrandProfileKey next{brand, std::move(hostId), std::move(profileId)};
  if (next == key_) return;
  key_ = std::move(next);
  visibility_.reset();
  probed_.erase(key_);
  watchKey();
}

// Assigning the subscription releases the one for the former key. The direct refresh() draws the
// state already held, without waiting for a change.
void AgentBootstrapCard::watchKey() {
  state_ = context_.container.listen(agentBootstrapProvider(key_), [this](const auto&, const auto&) { refresh(); });
  refresh();
  probeOnce();
}

// The insert fails when the key is already marked, which keeps this to one queued probe per mark.
// If the key changes before the idle call runs, the comparison drops the stale probe.
void AgentBootstrapCard::probeOnce() {
  if (!probed_.insert(key_).second) return;
  // After the frame that shows the card, as a first build would.
  Glib::signal_idle().connect_once([weak = weak_.weakRef(), key = key_] {
    auto* card = weak.get();
    if (card == nullptr || key != card->key_) return;
    card->notifier()->reconcile();
  });
}

void AgentBootstrapCard::refresh() {
  const auto& state = *context_.container.read(agentBootstrapProvider(key_));
  // The tracker remembers earlier states, so it must see each refreshed state, including those
  // that end up showing no card.
  const bool shows = visibility_.observe(state);
  std::optional<BootstrapCardBody> body;
  if (shows) body = bootstrapCardBody(*texts_, key_.brand, state);
  view_.setBody(body);
  set_visible(body.has_value());
}

void AgentBootstrapCard::act(const BootstrapCardButton& button) {
  const auto& body = view_.body();
  const auto& texts = texts_;
  switch (button.action) {
    case BootstrapCardAction::probe: notifier()->probe(); break;
    case BootstrapCardAction::install:
      // The body on show decides whether an install needs consent; when it is absent or does not
      // ask for it, the install starts directly.
      if (body && body->installAsksFirst) {
        confirmInstall();
      } else {
        notifier()->install();
      }
      break;
    case BootstrapCardAction::startLogin: notifier()->startLogin(button.providerId); break;
    case BootstrapCardAction::openProviderPicker: pickProvider(); break;
    case BootstrapCardAction::copyCommand:
      if (body && body->copyCommand) copy(*body->copyCommand, texts->bootstrapCommandCopied());
      break;
    case BootstrapCardAction::copyCode:
      if (body && body->codeDisplay) copy(*body->codeDisplay, texts->bootstrapCodeCopied());
      break;
    case BootstrapCardAction::openBrowser:
      if (body && body->loginAddress) openLoginAddress(*body->loginAddress);
      break;
    case BootstrapCardAction::cancelLogin: notifier()->cancelLogin(); break;
    // Nothing to do here: the view reports a pasted code through onSubmitCode, which also carries
    // its text.
    case BootstrapCardAction::submitCode: break;
  }
}

void AgentBootstrapCard::confirmInstall() {
  const auto& texts = texts_;
  OverlayOptions options;
  options.title = texts->bootstrapInstallAsRoot(bootstrapCliName(key_.brand, *texts));
  options.description = std::string(texts->bootstrapInstallAsRootDetail());
  options.asDialog = true;
  options.actions = UnifiedOverlay::confirmActions(*texts, context_.theme, std::string(texts->bootstrapInstall()));
  const auto key = key_;
  spawn(whenClosed(context_.overlay.show(std::move(options)), weak_.weakRef(),
                   [this, key](const std::string& value) {
                     // The card may show another brand by now: only its own install runs.
                     if (value != overlayConfirmed || key != key_) return;
                     notifier()->install();
                   }),
        "agent bootstrap: confirm a root install");
}

// Each row closes the overlay with its provider's id as the result, and that id starts the login.
// Closing without a result, or after the card moved to another key, starts none.
void AgentBootstrapCard::pickProvider() {
  const auto& texts = texts_;
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  list->set_name("agent-bootstrap-providers");
  for (const auto& provider : bootstrapOtherLoginProviders(key_.brand)) {
    auto* row = Gtk::make_managed<AppActionButton>(provider.label, ActionStyle::transparent, context_.theme);
    row->set_name("agent-bootstrap-provider-" + provider.id);
    const auto id = provider.id;
    // The row owns this handler, so its pointer is valid whenever the handler runs; the id is a
    // copy because the loop's provider does not last.
    row->signal_clicked().connect([row, id] { UnifiedOverlay::closeRouteOf(*row, id); });
    list->pack_start(*row, Gtk::PACK_SHRINK);
  }
  list->show_all();
  OverlayOptions options;
  options.title = std::string(texts->bootstrapChooseProvider());
  options.content = list;
  const auto key = key_;
  spawn(whenClosed(context_.overlay.show(std::move(options)), weak_.weakRef(),
                   [this, key](const std::string& providerId) {
                     if (key == key_) notifier()->startLogin(providerId);
                   }),
        "agent bootstrap: choose a provider");
}

void AgentBootstrapCard::copy(const std::string& text, std::string_view note) {
  Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD)->set_text(text);
  AppSnackBars::showCopied(*context_.container.read(snackBarSlotProvider), note, text);
}

// When the address cannot be opened, it goes to the clipboard with a notice, so the user can still
// paste it into a browser.
void AgentBootstrapCard::openLoginAddress(const std::string& address) {
  if (openAddress_(address)) return;
  copy(address, texts_->bootstrapSignLinkCopied());
}

}  // namespace vessa::ui
