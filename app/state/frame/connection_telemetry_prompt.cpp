/*
 * Decides when a pending consent prompt is tried and carries it through claim, sheet and save.
 * rebuild() reduces the providers and the controller's own state to a frame: whether the child
 * shows, whether the timer runs and what becomes of the retry wait. start(), the timer and a
 * return to the foreground lead to tryPrompt(), which lets one try run at a time through `busy`
 * and calls rebuild() when that flag goes up and, unless disposed, when it comes down. The shared
 * State may outlive the controller inside a suspended try, so `disposed` must be checked after an
 * await before the container is used.
 */
#include "state/frame/connection_telemetry_prompt.h"

#include <exception>
#include <functional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/connection/connection_nudges.h"
#include "state/connection/telemetry_consent.h"
#include "state/devices/connection_telemetry_sharing.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

// A failed read with nothing claimed or busy gives: child shown, timer on, retry scheduled. With
// nothing due, claimed or busy and no failure, the child shows, the timer stops and the wait is
// forgotten. A due prompt hides the child, keeps the timer and leaves an existing wait alone.
ConnectionTelemetryPromptFrame connectionTelemetryPromptFrame(const ConnectionTelemetryPromptFacts& facts) {
  const bool due = facts.due && !facts.readFailed;
  const bool pending = due || facts.claimPending || facts.busy;
  ConnectionTelemetryPromptFrame frame;
  if (facts.readFailed) {
    frame.retry = ConnectionTelemetryPromptRetry::schedule;
  } else if (!pending) {
    frame.retry = ConnectionTelemetryPromptRetry::forget;
  }
  const bool retryAhead = frame.retry == ConnectionTelemetryPromptRetry::schedule ||
                          (frame.retry == ConnectionTelemetryPromptRetry::keep && facts.retryScheduled);
  frame.showsChild = !pending;
  frame.keepsTimer = pending || retryAhead;
  return frame;
}

bool connectionTelemetryPromptForeground(std::optional<AppLifecycleState> state) {
  return !state || *state == AppLifecycleState::resumed || *state == AppLifecycleState::inactive;
}

// The stages are the names tryPrompt() sets as it goes. Both "claim" and "sheet" end in the text
// about opening, as nothing was answered yet.
std::optional<std::string> connectionTelemetryPromptFailureText(std::string_view stage) {
  if (stage == "provider") return std::nullopt;
  if (stage == "save") return std::string(connectionTelemetrySaveFailedText);
  return std::string(connectionTelemetryOpenFailedText);
}

namespace {

// What a rebuild reads. Through a provider of its own, so that a failed
// build of the ones it watches reaches the controller: listeners hear of
// values only.
struct ConnectionTelemetryPromptInputs {
  std::shared_ptr<ConnectionTelemetryConsent> consent;
  bool due = false;
  // Exception pointers compare by identity, so a newly thrown error makes the inputs differ from
  // the last ones even when its text is the same.
  std::exception_ptr failure;
  bool operator==(const ConnectionTelemetryPromptInputs&) const = default;
};

const Provider<const ConnectionTelemetryPromptInputs> connectionTelemetryPromptInputsProvider(
    "connectionTelemetryPromptInputs", [](Ref ref) {
      ConnectionTelemetryPromptInputs inputs;
      // The second watch can throw after the first has filled in the consent, so a failure may
      // come with or without one; rebuild() does not judge the claim by it then.
      try {
        inputs.consent = ref.watch(connectionTelemetryConsentProvider);
        inputs.due = *ref.watch(connectionTelemetryShouldPromptProvider);
      } catch (...) {
        inputs.due = false;
        inputs.failure = std::current_exception();
      }
      return std::make_shared<const ConnectionTelemetryPromptInputs>(std::move(inputs));
    });

}  // namespace

struct ConnectionTelemetryPromptController::State {
  State(ProviderContainer& container, ConnectionTelemetryPromptHooks hooks)
      : container(container), hooks(std::move(hooks)) {}

  ProviderContainer& container;
  ConnectionTelemetryPromptHooks hooks;
  bool disposed = false;
  bool started = false;
  bool busy = false;
  bool showsChild = true;
  // On the monotonic clock, so setting the system time does not shorten or stretch the wait. None
  // means no wait.
  std::optional<MonoTime> retryAfter;
  // Claimed but not answered yet.
  std::shared_ptr<ConnectionTelemetryConsent> claimed;
  // Kept for the controller's whole life; it holds a hash of the error text, not the text.
  std::set<std::tuple<std::string, std::string, std::size_t>> logged;
  Timer ticks;
  std::vector<ProviderSubscription> watches;
  std::shared_ptr<AppLifecycle> lifecycle;
  ListenerRegistration lifecycleListener;
  bool foreground = true;

  // Without a topmost hook the page counts as uncovered.
  bool canPresent() const {
    return connectionTelemetryPromptForeground(lifecycle->state()) && (!hooks.topmost || hooks.topmost());
  }

  // The wait is set before the check for repeats: the same save failure twice delays the next try
  // both times, but is logged and shown once. After disposal it is still logged, while the
  // container is left alone.
  void fail(std::string_view stage, const std::exception_ptr& error) {
    retryAfter = EventLoop::current().clock().monotonicNow() + connectionTelemetryPromptRetryDelay;
    const std::string type = errorTypeName(error);
    const auto triple = std::make_tuple(std::string(stage), type, std::hash<std::string>{}(describeError(error)));
    if (!logged.insert(triple).second) return;
    logLine("Connection telemetry prompt " + std::string(stage) + " failed (" + type + ").");
    const auto text = connectionTelemetryPromptFailureText(stage);
    if (!text || disposed) return;
    AppSnackBars::showError(*container.read(snackBarSlotProvider), *text);
  }
};

ConnectionTelemetryPromptController::ConnectionTelemetryPromptController(ProviderContainer& container,
                                                                         ConnectionTelemetryPromptHooks hooks)
    : state_(std::make_shared<State>(container, std::move(hooks))) {
  state_->lifecycle = container.read(appLifecycleProvider);
  state_->foreground = connectionTelemetryPromptForeground(state_->lifecycle->state());
  std::weak_ptr<State> weak = state_;
  // `this` is usable only while the controller lives. The lock alone does not prove that, because
  // a suspended try can keep the State, hence the second check on `disposed`.
  state_->lifecycleListener = state_->lifecycle->addListener([this, weak] {
    auto state = weak.lock();
    if (!state || state->disposed) return;
    const bool foreground = connectionTelemetryPromptForeground(state->lifecycle->state());
    // Only the step from background to foreground tries at once: paused to resumed does, inactive
    // to resumed does not, as both of those count as foreground.
    const bool returned = foreground && !state->foreground;
    state->foreground = foreground;
    if (returned) spawn(tryPrompt(), "connection telemetry prompt");
  });
  state_->watches.push_back(
      container.listen(connectionTelemetryPromptInputsProvider, [this](const auto&, const auto&) { rebuild(); }));
  // May start the timer and call hooks.changed before the constructor returns; tries still end at
  // once until start().
  rebuild();
}

// A suspended try can keep the State alive, so the timer, the listeners and the claim are released
// by hand instead of being left to its destructor. `disposed` goes first.
ConnectionTelemetryPromptController::~ConnectionTelemetryPromptController() {
  state_->disposed = true;
  state_->ticks.cancel();
  state_->lifecycleListener.remove();
  state_->watches.clear();
  state_->claimed.reset();
}

void ConnectionTelemetryPromptController::start() {
  state_->started = true;
  spawn(tryPrompt(), "connection telemetry prompt");
}

void ConnectionTelemetryPromptController::rebuild() {
  auto& state = *state_;
  if (state.disposed) return;
  const auto inputs = state.container.read(connectionTelemetryPromptInputsProvider);
  // A claim belongs to one consent object and is dropped when another takes its place. After a
  // failed read the consent may be missing, so the claim is kept.
  if (!inputs->failure && state.claimed && state.claimed != inputs->consent) state.claimed.reset();
  ConnectionTelemetryPromptFacts facts;
  facts.due = inputs->due;
  facts.readFailed = inputs->failure != nullptr;
  facts.claimPending = state.claimed != nullptr;
  facts.busy = state.busy;
  facts.retryScheduled = state.retryAfter.has_value();
  const auto frame = connectionTelemetryPromptFrame(facts);
  if (frame.retry == ConnectionTelemetryPromptRetry::forget) state.retryAfter.reset();
  if (frame.retry == ConnectionTelemetryPromptRetry::schedule) state.fail("provider", inputs->failure);
  // A running timer is not restarted, or frequent rebuilds would keep putting off its tick.
  if (frame.keepsTimer && !state.ticks.isActive()) {
    state.ticks = Timer::periodic(connectionTelemetryPromptInterval, [this, weak = std::weak_ptr<State>(state_)] {
      if (auto alive = weak.lock(); alive && !alive->disposed) spawn(tryPrompt(), "connection telemetry prompt");
    });
  } else if (!frame.keepsTimer) {
    state.ticks.cancel();
  }
  const bool changed = state.showsChild != frame.showsChild;
  state.showsChild = frame.showsChild;
  // Called last, so the hook already reads the new value from showsChild().
  if (changed && state.hooks.changed) state.hooks.changed();
}

Task<void> ConnectionTelemetryPromptController::tryPrompt() {
  // Held by the try, so a controller gone meanwhile leaves it a state to
  // look at; nothing but the state is touched once it is disposed.
  const auto held = state_;
  auto& state = *held;
  if (state.disposed || !state.started || state.busy || !state.canPresent()) co_return;
  // After a failure at 1000 s, the ticks up to 1300 s end here.
  if (state.retryAfter && EventLoop::current().clock().monotonicNow() < *state.retryAfter) co_return;
  std::shared_ptr<ConnectionTelemetryConsent> consent;
  try {
    consent = state.container.read(connectionTelemetryConsentProvider);
    if (!consent) co_return;
    // A claim kept from an earlier try counts as due without asking the provider again.
    const bool due = consent == state.claimed || *state.container.read(connectionTelemetryShouldPromptProvider);
    // Read again once the providers answer: a failed watch keeps no dependency.
    if (state.container.read(connectionTelemetryPromptInputsProvider)->failure) {
      state.container.invalidate(connectionTelemetryPromptInputsProvider);
    }
    if (!due) {
      state.retryAfter.reset();
      co_return;
    }
  } catch (...) {
    state.fail("provider", std::current_exception());
    rebuild();
    co_return;
  }
  // Raised before the first await, so a tick in the meantime turns back. Everything from the claim
  // to the save runs inside the try block, so the flag comes down again after a failure too.
  state.busy = true;
  rebuild();
  std::string stage = "claim";
  std::exception_ptr failure;
  try {
    bool go = true;
    // A try that follows a kept claim skips this and goes on towards the sheet.
    if (consent != state.claimed) {
      auto claiming = consent->claimPrompt();
      go = co_await std::move(claiming);
      if (go) state.claimed = consent;
    }
    stage = "provider";
    // The consent may have changed or the controller gone during the claim; the claim is then
    // given up without a sheet. `disposed` is tested first so that the container is not read after
    // disposal.
    if (go && (state.disposed || state.container.read(connectionTelemetryConsentProvider) != consent)) {
      state.claimed.reset();
      go = false;
    }
    // Kept pending: a later tick shows the sheet once nothing covers it.
    if (go && !state.canPresent()) go = false;
    if (go) {
      stage = "sheet";
      auto sheet = state.hooks.showSheet();
      std::string answer = co_await std::move(sheet);
      // Released as soon as there is an answer, so a save that fails does not leave a claim that
      // would bring the sheet up again by itself.
      state.claimed.reset();
      stage = "save";
      auto saving = consent->recordChoice(std::move(answer));
      co_await std::move(saving);
      state.retryAfter.reset();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // With the claim dropped, the next try after the wait has to find the prompt due and claim it
    // anew.
    state.claimed.reset();
    state.fail(stage, failure);
  }
  // Lowered before rebuild(), which would otherwise still count the try as pending and keep the
  // child hidden.
  state.busy = false;
  if (!state.disposed) rebuild();
}

bool ConnectionTelemetryPromptController::showsChild() const { return state_->showsChild; }
bool ConnectionTelemetryPromptController::ticking() const { return state_->ticks.isActive(); }
bool ConnectionTelemetryPromptController::busy() const { return state_->busy; }
bool ConnectionTelemetryPromptController::canPresent() const { return state_->canPresent(); }

}  // namespace vessa
