/*
 * Holds a grace period that arm opens and that ends by timer, by clear or by navigation. Each
 * change of navigation goes through navigated, which either adopts the first real session it sees
 * or ends the grace. The flag for composer input shares the state but outlives the grace.
 */
#include "state/launcher/new_session_return.h"

#include "core/async/event_loop.h"
#include "state/navigation/nav_context.h"

namespace vessa {

NewSessionReturnState NewSessionReturnNotifier::build() {
  ref().listen(navFinalProvider, [this](const auto&, const auto& next) {
    if (next) navigated(*next);
  });
  ref().onDispose([this] { expiry_.cancel(); });
  return {};
}

void NewSessionReturnNotifier::arm(std::string projectId, LastRealSession target) {
  expiry_.cancel();
  const auto context = ref().read(navFinalProvider);
  auto next = state();
  // With no real session selected at this moment the id stays empty, and navigated fills it in
  // later.
  next.grace = NewSessionReturnGrace{context ? realSessionIdOf(*context) : std::nullopt, std::move(projectId),
                                     std::move(target), EventLoop::current().clock().now() + kGrace};
  setState(std::move(next));
  expiry_ = Timer::oneShot(kGrace, [this] { clear(); });
}

void NewSessionReturnNotifier::clear() {
  expiry_.cancel();
  if (!state().grace) return;
  // Only the grace goes; the composer flag is carried over.
  setState(NewSessionReturnState{state().composerHasInput, std::nullopt});
}

void NewSessionReturnNotifier::setComposerHasInput(bool hasInput) {
  if (state().composerHasInput == hasInput) return;
  auto next = state();
  next.composerHasInput = hasInput;
  setState(std::move(next));
}

void NewSessionReturnNotifier::navigated(const NavContext& context) {
  const auto& grace = state().grace;
  if (!grace) return;
  // A context with no active project does not end the grace.
  if (context.activeProjectId && *context.activeProjectId != grace->projectId) {
    clear();
    return;
  }
  const auto real = realSessionIdOf(context);
  if (!real) return;
  // Armed with none selected, then A, then A again, then B: A is adopted, the repeat changes
  // nothing, and B clears.
  if (!grace->realSessionId) {
    auto next = state();
    next.grace->realSessionId = real;
    setState(std::move(next));
  } else if (*grace->realSessionId != *real) {
    clear();
  }
}

const NotifierProvider<NewSessionReturnNotifier> newSessionReturnProvider("newSessionReturn");

}  // namespace vessa
