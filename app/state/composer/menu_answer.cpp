/*
 * Answers an agent's menu in two steps, keys and then text, and turns the outcome into a result
 * and its notice. The steps must keep their order and the pause between them, since the text is
 * meant for the entry the keys open. The composer may leave during any wait, so `mounted` is asked
 * before the result is acted on. Only a delivered answer touches the suppression and pulse
 * providers.
 */
#include "state/composer/menu_answer.h"

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "domain/composer/menu_answer.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/agent_text_injection.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/send_outbox.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/observation/answered_prompt_suppression_provider.h"

namespace vessa {
namespace {

constexpr const char* kLogArea = "menu answer";

std::optional<std::vector<AgentSessionRef>> projectSessionsNow(ProviderContainer& container,
                                                               const std::optional<std::string>& hostPath,
                                                               const std::string& hostId) {
  // None means the sessions are not known, either without a project or before the listing has a
  // value; an empty list would say there are none. The list is returned as a copy, so a later
  // listing cannot change it during the injection.
  if (!hostPath) return std::nullopt;
  const auto listing = container.read(agentSessionsProvider(ProjectKey{hostId, *hostPath}));
  const auto* value = listing.valueOrNull();
  if (!value) return std::nullopt;
  return *value->sessions;
}

// One overload per outcome and no catch-all: a new outcome type fails to compile at std::visit
// until it is given a result.
struct ResultOfOutcome {
  MenuAnswerResult operator()(const InjectDelivered&) const { return MenuAnswerResult::delivered; }
  MenuAnswerResult operator()(const InjectAgentBusy&) const { return MenuAnswerResult::notReached; }
  MenuAnswerResult operator()(const InjectNotAgentTui&) const { return MenuAnswerResult::notReached; }
  MenuAnswerResult operator()(const InjectNeedsBridgeConfirm&) const { return MenuAnswerResult::notReached; }
  MenuAnswerResult operator()(const InjectHostChannelsBusy&) const { return MenuAnswerResult::hostChannelsBusy; }
  MenuAnswerResult operator()(const InjectNotConnected&) const { return MenuAnswerResult::notConnected; }
};

}  // namespace

Task<MenuAnswerResult> sendMenuAnswer(ProviderContainer& container, MenuAnswerRequest request,
                                      std::function<bool()> mounted) {
  auto keys = menuAnswerKeys(request.menu);
  // Decided before the first key press, so this result leaves the agent's menu untouched.
  if (!keys) co_return MenuAnswerResult::noFreeAnswer;
  try {
    // A failed key press is not reported by itself: the text that follows
    // tells the cause.
    co_await injectAgentKeys(container, request.hostId, std::move(*keys), request.session);
    co_await sleep(kMenuAnswerTextDelay);
    // The keys are already out at this point, but the text is not typed.
    if (!mounted()) co_return MenuAnswerResult::abandoned;
    auto sessions = projectSessionsNow(container, request.projectPath, request.hostId);
    const auto injector = container.read(agentInjectorProvider);
    const auto outcome = co_await injector->inject(request.hostId, request.projectPath, request.session,
                                                   request.text, std::move(sessions));
    // Comes before the outcome is looked at: a text delivered after the composer left still counts
    // as abandoned, and the menu is not suppressed.
    if (!mounted()) co_return MenuAnswerResult::abandoned;
    const auto result = std::visit(ResultOfOutcome{}, outcome);
    if (result == MenuAnswerResult::delivered) {
      const auto key = agentSessionKeyOf(request.hostId, request.session);
      const Instant now = EventLoop::current().clock().now();
      container.read(answeredPromptSuppressionProvider.notifier())->publish(key, request.menu, now);
      container.read(agentSendPulseProvider.notifier())->markSent(key, now);
    }
    co_return result;
  } catch (const std::exception& error) {
    logFailure(kLogArea, "answering the agent's menu", error.what());
  }
  // Reached only after an exception. A composer that is gone gets no failure notice.
  co_return mounted() ? MenuAnswerResult::failed : MenuAnswerResult::abandoned;
}

std::optional<MenuAnswerNotice> menuAnswerNotice(const AppLocalizations& texts, MenuAnswerResult result) {
  // Without a default label, compilers can warn about a result that has no case.
  switch (result) {
    case MenuAnswerResult::noFreeAnswer: return MenuAnswerNotice{false, std::string(texts.chatPickOptionAboveAnswer())};
    case MenuAnswerResult::notReached: return MenuAnswerNotice{true, std::string(texts.chatCouldNotReachAgent4())};
    case MenuAnswerResult::hostChannelsBusy:
      return MenuAnswerNotice{true, std::string(texts.chatHostChannelsBusyMessage())};
    case MenuAnswerResult::notConnected:
      return MenuAnswerNotice{true, std::string(texts.chatHostNotConnectedAnswer())};
    case MenuAnswerResult::failed: return MenuAnswerNotice{true, std::string(texts.chatCouldNotSendTry())};
    case MenuAnswerResult::delivered:
    case MenuAnswerResult::abandoned: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vessa
