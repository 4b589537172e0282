/*
 * Owns one viewer session and ties it to the frame's callbacks and to the app's providers. The
 * constructor creates the session, starts it and then attaches two sets of listeners. Session
 * notices flow out as localized warnings or frame callbacks, while provider changes for the host
 * flow in as session calls. New inputs from the frame replace the old ones without rebuilding the
 * session. dispose() ends both listener sets before the session, and handlers return early once
 * disposed_ is set.
 */
#include "state/virtual_display/virtual_display_screen_model.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/app_core/app_messenger.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/display_source.h"
#include "state/virtual_display/host_displays.h"
#include "state/virtual_display/vd_decoder.h"

namespace vessa {
namespace {

// Returns a view into the caller's text, so it must not outlive that text; input of nothing but
// whitespace gives an empty view.
std::string_view trimmed(std::string_view text) {
  // std::isspace is undefined for negative values other than EOF, which a plain char holds for
  // UTF-8 bytes where char is signed, hence the cast.
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// A message that is empty after trimming leaves the base text alone. Otherwise " device busy ",
// when no table knows it, adds " Device busy." to the base text.
std::string displayAudioErrorText(const AppLocalizations& texts, const std::string& message) {
  std::string text(texts.displaySoundUnavailableStillMuted());
  const auto detail = trimmed(message);
  if (detail.empty()) return text;
  std::string sentence = vdSessionMessageIn(texts, detail);
  // Host messages are lower-case phrases ("device busy"); only an ASCII
  // letter has an upper case here that needs no tables.
  sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
  // A table's phrase may end a sentence itself, in its own script's full stop.
  if (!sentence.ends_with('.') && !sentence.ends_with("\u3002")) sentence += '.';
  return text + " " + sentence;
}

// The session's onErrorReply() feeds this with input_unavailable or input_permission; whatever is
// not the first gets the text about allowing input.
std::string displayInputErrorText(const AppLocalizations& texts, const std::string& code) {
  if (code == "input_unavailable") return std::string(texts.displayInputViewOnlyHost());
  return std::string(texts.displayInputBlockedAllowVessa());
}

// An alignment runs from -1 to 1, two units across the whole area. A drag of 50 in a width of 200
// adds 2 * 50 / 200 = 0.5, so 0.2 becomes 0.7, while 0.8 would reach 1.3 and is held at 1.
DisplayControlsAlignment draggedControlsAlignment(DisplayControlsAlignment from, double dx, double dy, double width,
                                                  double height) {
  // An axis without extent, as before the first layout, keeps its value instead of dividing by
  // zero.
  if (width > 0) from.x = std::clamp(from.x + 2 * dx / width, -1.0, 1.0);
  if (height > 0) from.y = std::clamp(from.y + 2 * dy / height, -1.0, 1.0);
  return from;
}

VirtualDisplayScreenModel::VirtualDisplayScreenModel(VirtualDisplayScreenDeps deps, VirtualDisplayScreenInputs inputs,
                                                     VirtualDisplayScreenCallbacks callbacks)
    : container_(deps.container),
      texts_(std::move(deps.texts)),
      warn_(std::move(deps.warn)),
      confirm_(std::move(deps.confirm)),
      afterFrame_(std::move(deps.afterFrame)),
      changed_(std::move(deps.changed)),
      inputs_(std::move(inputs)),
      callbacks_(std::move(callbacks)) {
  // The session has to exist before the next three calls, which all dereference it. What changes
  // while start() runs reaches no handler here, since the listeners are attached afterwards.
  createSession(std::move(deps.decoder), std::move(deps.sessionOptions));
  session_->start();
  listenToSession();
  listenToHost();
}

VirtualDisplayScreenModel::~VirtualDisplayScreenModel() { dispose(); }

// Gathers the session's parameters from the inputs and the stored preferences. The decoder
// argument also settles the audio side: with a decoder given, no audio player is passed and the
// session makes its own without an output.
void VirtualDisplayScreenModel::createSession(std::unique_ptr<VdVideoDecoderPort> decoder,
                                              VirtualDisplaySessionOptions options) {
  VirtualDisplaySessionParams params;
  params.connection = inputs_.connection;
  params.deferredStart = inputs_.startDeferred;
  // Both default to on while no display window preferences are stored.
  if (const auto& window = container_.read(devicePreferencesProvider)->displayWindow) {
    params.audioEnabled = window->audioEnabled;
    params.muteHostAudio = window->muteHostAudio;
  }
  // While no value is available the session begins with the default source, and the listener in
  // listenToHost() applies the preference once it arrives.
  if (const auto* stored = container_.read(virtualDisplayPreferenceProvider(inputs_.hostId)).valueOrNull()) {
    params.preference = *stored;
  }
  // session() hands out shared ownership, so the session can outlive this model. Its callbacks
  // therefore hold a weak reference and their own copy of the host id, and do nothing once the
  // model is gone.
  const auto weak = weak_.weakRef();
  const std::string hostId = inputs_.hostId;
  params.requestedWindow = [weak, hostId]() -> std::optional<std::int64_t> {
    auto* self = weak.get();
    if (self == nullptr) return std::nullopt;
    return *self->container_.read(requestedDisplayWindowProvider(hostId));
  };
  params.storeMirrorPreference = [weak, hostId](VdSourcePreference reset) {
    auto* self = weak.get();
    if (self == nullptr) return;
    // Only the virtual aspect is carried over; the other fields return to their defaults, which
    // drops the source that is being reset.
    VdSourcePreference mirror;
    mirror.virtualAspect = reset.virtualAspect;
    spawn(setVirtualDisplayPreference(self->container_, hostId, std::move(mirror)), "display mirror fallback");
  };
  if (decoder) {
    params.decoder = std::move(decoder);
  } else {
    auto& messenger = *container_.read(appMessengerProvider);
    params.decoder = std::make_unique<VdDecoder>(messenger);
    // The platform's channels: this build has no output, but its player
    // still answers the platform's takeover call.
    params.audioPlayer = std::make_unique<VdAudioPlayer>(std::make_shared<VdNoAudioOutput>(), &messenger);
  }
  params.options = std::move(options);
  session_ = VirtualDisplaySession::create(std::move(params));
}

// The listeners capture a bare this, so their registrations must be gone before the model is;
// dispose() clears them.
void VirtualDisplayScreenModel::listenToSession() {
  auto& session = *session_;
  const auto add = [this](Listenable& value, void (VirtualDisplayScreenModel::*handler)()) {
    sessionListeners_.push_back(value.addListener([this, handler] { (this->*handler)(); }));
  };
  add(session.inputError, &VirtualDisplayScreenModel::onInputError);
  add(session.audioError, &VirtualDisplayScreenModel::onAudioError);
  add(session.wakeResult, &VirtualDisplayScreenModel::onWakeResult);
  add(session.videoSize, &VirtualDisplayScreenModel::onDisplaySizeChanged);
  add(session.localTakeover, &VirtualDisplayScreenModel::onLocalTakeover);
  add(session.hostStates, &VirtualDisplayScreenModel::onRemoteStatesChanged);
  add(session.hostSnapshot, &VirtualDisplayScreenModel::onDisplaysChanged);
}

// The four subscriptions are bound to the host id known at construction. setInputs() does not
// renew them, so a different host needs a new model.
void VirtualDisplayScreenModel::listenToHost() {
  const std::string& hostId = inputs_.hostId;
  hostListeners_.push_back(container_.listen(requestedDisplayWindowProvider(hostId),
                                             [this](const auto&, const auto& next) {
                                               if (!disposed_ && next && next->has_value()) {
                                                 session_->selectWindow(**next);
                                               }
                                             }));
  // Only the fact of a change matters here; the intent's value is not read.
  hostListeners_.push_back(container_.listen(displayWakeIntentProvider(hostId), [this](const auto&, const auto&) {
    if (!disposed_) session_->armAutoWake();
  }));
  hostListeners_.push_back(container_.listen(
      pendingWindowCloseProvider(hostId), [this, hostId](const auto&, const auto& next) {
        if (disposed_ || !next || !next->has_value()) return;
        session_->closeWindow(**next);
        // Emptying the request lets a later request for the same window count as a change again.
        // It is used up whether or not closeWindow() could send it, and the empty value ends a
        // renewed call of this listener.
        container_.read(pendingWindowCloseProvider(hostId).notifier())->set(std::nullopt);
      }));
  hostListeners_.push_back(
      container_.listen(virtualDisplayPreferenceProvider(hostId), [this](const auto&, const auto& next) {
        if (disposed_) return;
        if (const auto* preference = next.valueOrNull()) session_->applyPreference(*preference);
      }));
}

std::string VirtualDisplayScreenModel::hostName() const {
  return inputs_.connection ? inputs_.connection->config().name : std::string();
}

// The old flags are copied before the inputs are replaced, because the steps below react to a
// change and not to a state. After disposal the new values are still stored, but the session is
// left alone.
void VirtualDisplayScreenModel::setInputs(VirtualDisplayScreenInputs inputs, VirtualDisplayScreenCallbacks callbacks) {
  const bool wasDeferred = inputs_.startDeferred;
  const bool wasFullScreen = inputs_.fullScreen;
  inputs_ = std::move(inputs);
  callbacks_ = std::move(callbacks);
  if (disposed_) return;
  // Only the step from deferred to not deferred starts the session; the opposite step does not
  // stop a running one.
  if (wasDeferred && !inputs_.startDeferred) session_->startNow();
  if (wasFullScreen && !inputs_.fullScreen && (keyboardVisible_ || systemImeVisible_)) {
    keyboardVisible_ = false;
    systemImeVisible_ = false;
    if (changed_) changed_();
    // The frame hears of it once the windowed screen is drawn, so it does
    // not switch straight back to full screen for a keyboard that is gone.
    scheduleWhileAlive<VirtualDisplayScreenModel>(afterFrame_, weak_.weakRef(), [this] {
      // The flags are read when this runs, so a keyboard opened again in the meantime is reported
      // as visible.
      if (!disposed_) reportKeyboardVisibility();
    });
  }
}

// At most one of the three control parts is on. In full screen with only the system keyboard open
// none is, while the text field stays enabled to receive the typing; in a window the strip stays
// beside the system keyboard.
VirtualDisplayScreenParts VirtualDisplayScreenModel::parts() const {
  VirtualDisplayScreenParts parts;
  parts.floatingPill = inputs_.fullScreen && !keyboardVisible_ && !systemImeVisible_;
  parts.windowedStrip = !inputs_.fullScreen && !keyboardVisible_;
  parts.keyboardBar = inputs_.fullScreen && keyboardVisible_;
  parts.imeEnabled = !keyboardVisible_;
  return parts;
}

void VirtualDisplayScreenModel::toggleKeyboard() {
  if (disposed_) return;
  keyboardVisible_ = !keyboardVisible_;
  if (changed_) changed_();
  reportKeyboardVisibility();
}

// Hands over a copy of the confirmation and a weak reference, so the task needs no member of the
// model while the user is still deciding.
Future<void> VirtualDisplayScreenModel::startDeferred() {
  return runStartDeferred(weak_.weakRef(), inputs_.startConfirmation).start();
}

// Static, with parameters by value, because the model may be destroyed during the wait. Without a
// confirmation the start goes ahead at once.
Task<void> VirtualDisplayScreenModel::runStartDeferred(WeakRef<VirtualDisplayScreenModel> weak,
                                                       std::function<Future<bool>()> confirmation) {
  if (confirmation) {
    bool confirmed = false;
    try {
      confirmed = co_await confirmation();
    } catch (...) {
      // A failed confirmation leaves the prompt up, as a refusal does.
      logFailure("display", "start confirmation", std::current_exception());
    }
    if (!confirmed) co_return;
  }
  // The weak reference is resolved only after the wait; a pointer taken earlier could point to a
  // destroyed model.
  auto* self = weak.get();
  if (self == nullptr || self->disposed_) co_return;
  self->session_->startNow();
}

void VirtualDisplayScreenModel::systemImeVisibilityChanged(bool visible) {
  if (disposed_ || visible == systemImeVisible_) return;
  systemImeVisible_ = visible;
  if (changed_) changed_();
  reportKeyboardVisibility();
}

// The state is remembered in each case, but inactive and detached leave the session as it is, so a
// brief loss of focus does not cost the stream.
void VirtualDisplayScreenModel::lifecycleChanged(AppLifecycleState state) {
  if (disposed_) return;
  lifecycle_ = state;
  switch (state) {
    case AppLifecycleState::resumed:
      session_->resume();
      break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
      session_->pause();
      break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
      break;
  }
}

void VirtualDisplayScreenModel::pillDragged(double dx, double dy, double areaWidth, double areaHeight) {
  // The alignment belongs to the frame, so without a callback to tell it the pill does not move at
  // all.
  if (disposed_ || !callbacks_.controlsAlignmentChanged) return;
  const auto next = draggedControlsAlignment(inputs_.controlsAlignment, dx, dy, areaWidth, areaHeight);
  // The frame's answer arrives with the next inputs; a second step before
  // that starts from here.
  inputs_.controlsAlignment = next;
  callbacks_.controlsAlignmentChanged(next);
}

void VirtualDisplayScreenModel::pillDragEnded() {
  if (!disposed_ && callbacks_.persist) callbacks_.persist();
}

// The flag is set first, so whatever the teardown sets off finds the model disposed. A second
// call, such as the destructor's after an explicit one, does nothing.
void VirtualDisplayScreenModel::dispose() {
  if (disposed_) return;
  disposed_ = true;
  sessionListeners_.clear();
  for (auto& subscription : hostListeners_) subscription.close();
  hostListeners_.clear();
  if (session_) session_->dispose();
}

// The frame gets one flag for both keyboards: closing the on-screen one while the system one is
// open still reports true.
void VirtualDisplayScreenModel::reportKeyboardVisibility() {
  if (callbacks_.keyboardVisibility) callbacks_.keyboardVisibility(keyboardVisible_ || systemImeVisible_);
}

void VirtualDisplayScreenModel::warn(std::string text) {
  if (warn_) warn_(std::move(text));
}

void VirtualDisplayScreenModel::onInputError() {
  const auto error = session_->inputError.value();
  if (!error || disposed_) return;
  // Emptying the notice marks it as handled. Should this notify the same listener again, the check
  // above ends that call; the other notice handlers work alike.
  session_->inputError.setValue(std::nullopt);
  warn(displayInputErrorText(*texts_, error->code));
}

void VirtualDisplayScreenModel::onAudioError() {
  const auto error = session_->audioError.value();
  if (!error || disposed_) return;
  session_->audioError.setValue(std::nullopt);
  warn(displayAudioErrorText(*texts_, error->msg));
}

void VirtualDisplayScreenModel::onWakeResult() {
  const auto result = session_->wakeResult.value();
  if (!result || disposed_) return;
  session_->wakeResult.setValue(std::nullopt);
  // Asked before the outcome is judged, so a failed automatic wake uses up its mark as well and
  // cannot silence the confirmation of a later manual one.
  const bool automatic = session_->consumeAutoWakeAck();
  if (!result->ok) {
    // Failures are shown for automatic wakes too; only the success note is kept for wakes the user
    // asked for.
    warn(result->message.empty() ? std::string(texts_->displayCouldnTWakeHost()) : result->message);
  } else if (!automatic && confirm_) {
    confirm_(std::string(texts_->commonWakeSignalSentDisplay()));
  }
}

void VirtualDisplayScreenModel::onDisplaySizeChanged() {
  const auto size = session_->videoSize.value();
  // The session fills in 0 for a size the host did not state, so such a size must not reach the
  // division. A size of 1920 by 1080 reports about 1.78.
  if (!size || size->w <= 0 || size->h <= 0 || disposed_) return;
  if (callbacks_.aspectReported) callbacks_.aspectReported(static_cast<double>(size->w) / static_cast<double>(size->h));
}

void VirtualDisplayScreenModel::onLocalTakeover() {
  if (!session_->localTakeover.value() || disposed_) return;
  session_->localTakeover.setValue(false);
  if (callbacks_.coverScreenForcedOff) callbacks_.coverScreenForcedOff();
  warn(std::string(texts_->displayMacUnlockedLocallyScreen()));
}

void VirtualDisplayScreenModel::onRemoteStatesChanged() {
  const auto states = session_->hostStates.value();
  if (!states || disposed_) return;
  // States that match the inputs are not passed on, so the host's echo of a change made here does
  // not travel back to the frame.
  if (states->quickAccess == inputs_.quickAccess && states->coverScreen == inputs_.coverScreen) return;
  if (callbacks_.remoteStatesSynced) callbacks_.remoteStatesSynced(states->quickAccess, states->coverScreen);
}

void VirtualDisplayScreenModel::onDisplaysChanged() {
  if (disposed_) return;
  const auto& snapshot = session_->hostSnapshot.value();
  // The values are positional, so their order must follow the fields of VdHostDisplayState.
  VdHostDisplayState state{snapshot.canWake, snapshot.displays, snapshot.locked, snapshot.primaryOnly};
  container_.read(hostDisplaysProvider(inputs_.hostId).notifier())->setFromSession(std::move(state),
                                                                                   snapshot.applications);
}

}  // namespace vessa
