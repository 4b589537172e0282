#include "services/agent_control/agent_text_injection.h"

#include "core/async/async.h"
#include "core/async/cancellation.h"
#include "core/async/event_loop.h"
#include "domain/agent_control/agent_pane_tests.h"
#include "domain/agent_control/duplex_submit_rules.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/observation/agent_prompt_detect.h"
#include "services/agent_control/delivery_check.h"
#include "services/host_sessions/duplex_submit.h"
#include "services/host_sessions/tmux_input.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

constexpr int kSettleRounds = 6;
constexpr int kConfirmRounds = 25;
// After the fifth confirmation capture a prompt still in the box gets one
// more Enter: agents busy redrawing sometimes miss the first.
constexpr int kEnterAgainAfterRound = 4;

Instant wallNow() { return EventLoop::current().clock().now(); }

// How far the typing got, for an error that cuts it short.
struct DeliveryProgress {
  bool typed = false;
  bool entered = false;
};

[[noreturn]] void rethrowInterrupted(std::exception_ptr error, const DeliveryProgress& progress,
                                     const std::string& tmuxName,
                                     std::optional<std::string> submitScript = std::nullopt) {
  if (!progress.typed || errorAs<DeliveryInterrupted>(error)) std::rethrow_exception(error);
  throw DeliveryInterrupted(tmuxName, progress.entered, error, std::move(submitScript));
}

// A pane that cannot tell whether the agent took the prompt is settled by
// its transcript; when that cannot tell either the prompt counts as taken,
// since Enter was pressed and typing it again would send it twice.
Task<AgentInjectOutcome> judgeOrCheck(std::shared_ptr<SshHandle> handle, std::string pane, std::string tmuxName,
                                      InjectDelivered ensured, AgentSessionRef session, std::string text,
                                      Instant startedAt) {
  auto judged = judgeSubmittedPane(pane, session.agent, pasteEchoNeedle(text), ensured, tmuxName);
  if (judged) co_return *judged;
  auto verdict = co_await checkDelivery(handle, tmuxName, session, text, startedAt, true, std::nullopt);
  if (verdict == DeliveryVerdict::notDelivered) co_return InjectAgentBusy{};
  co_return InjectDelivered{ensured.bridged, tmuxName, ensured.carriedResumeModel};
}

Task<std::string> settleThenSubmitTracked(std::shared_ptr<SshHandle> handle, std::string tmuxName, std::string text,
                                          std::shared_ptr<DeliveryProgress> progress) {
  const auto needle = pasteEchoNeedle(text);
  std::string pane;
  for (int round = 0; round < kSettleRounds; ++round) {
    co_await sleep(debugSubmitSettleStep);
    if (needle.empty()) break;
    pane = co_await capturePane(handle, tmuxName);
    if (compactWhitespace(pane).find(needle) != std::string::npos) break;
  }
  progress->entered = true;
  co_await submit(handle, tmuxName);
  for (int round = 0; round < kConfirmRounds; ++round) {
    co_await sleep(debugSubmitSettleStep);
    pane = co_await capturePane(handle, tmuxName);
    if (paneShowsBlockingDialog(pane) || !activeComposerContains(pane, needle)) co_return pane;
    if (round == kEnterAgainAfterRound) co_await submit(handle, tmuxName);
  }
  co_return pane;
}

// The FINAL pane; none when a dialog was in the way and nothing was typed.
Task<std::optional<std::string>> runSubmitTextDuplex(std::shared_ptr<DuplexSubmit> submit, std::string text,
                                                     std::vector<std::string> typedBefore,
                                                     std::shared_ptr<DeliveryProgress> progress) {
  const auto needle = pasteEchoNeedle(text);
  auto pre = co_await submit->nextFrame();
  checkDuplexPre(pre);
  const auto decision = duplexPreDecision(pre.pane, text, typedBefore);
  submit->decide(decision);
  if (decision == DuplexPreDecision::abort) co_return std::nullopt;
  progress->typed = true;
  // The script presses Enter on its own once it has the answer.
  progress->entered = true;
  const bool pasted = decision == DuplexPreDecision::paste;
  bool retried = false;
  auto frame = co_await submit->nextFrame();
  if (frame.kind == DuplexFrameKind::checkpoint) {
    checkDuplexCheckpoint(frame, pasted, 0);
    const auto again = duplexCheckpointDecision(frame.pane, needle);
    submit->decide(again);
    retried = again == DuplexCheckpointDecision::retry;
    frame = co_await submit->nextFrame();
    if (frame.kind == DuplexFrameKind::checkpoint) checkDuplexCheckpoint(frame, pasted, 1);
  }
  checkDuplexFinal(frame, pasted, retried);
  const auto status = co_await submit->finish();
  if (status != kDuplexDone) {
    throw StateError("Duplex submit failed with exit code " + (status ? std::to_string(*status) : "none"));
  }
  co_await submit->expectEnd();
  co_return std::move(frame.pane);
}

}  // namespace

DeliveryInterrupted::DeliveryInterrupted(std::string tmuxName, bool mayHaveSubmitted, std::exception_ptr cause,
                                         std::optional<std::string> submitScript)
    : AppError(describeError(cause)),
      tmuxName_(std::move(tmuxName)),
      mayHaveSubmitted_(mayHaveSubmitted),
      cause_(std::move(cause)),
      submitScript_(std::move(submitScript)) {}

Task<std::string> settleThenSubmit(std::shared_ptr<SshHandle> handle, std::string tmuxName, std::string text) {
  co_return co_await settleThenSubmitTracked(std::move(handle), std::move(tmuxName), std::move(text),
                                             std::make_shared<DeliveryProgress>());
}

Task<AgentInjectOutcome> submitTextDuplex(std::shared_ptr<SshSessionHandle> handle, std::string tmuxName,
                                          InjectDelivered ensured, AgentSessionRef session, std::string text,
                                          std::vector<std::string> typedBefore) {
  const auto startedAt = wallNow();
  auto submit = co_await DuplexSubmit::start(handle, pasteEchoNeedle(text), tmuxName, text);
  auto progress = std::make_shared<DeliveryProgress>();
  auto exchange = runSubmitTextDuplex(submit, text, std::move(typedBefore), progress).start();
  CancellationSource stopTimer;
  auto timer = sleep(debugSubmitDuplexTimeout, stopTimer.token()).start();
  auto linkLost = handle->done();
  std::exception_ptr failure;
  std::optional<std::string> pane;
  try {
    const auto first = co_await firstOf(exchange, linkLost, timer);
    if (first == 1) throw SshSocketError("SSH disconnected during duplex submit");
    if (first == 2) throw TimeoutError("Duplex submit timed out");
    pane = exchange.value();
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  stopTimer.cancel();
  submit->close();
  if (failure) rethrowInterrupted(failure, *progress, tmuxName, submit->pidBuffer());
  if (!pane) co_return InjectAgentBusy{};
  co_return co_await judgeOrCheck(handle, std::move(*pane), tmuxName, ensured, session, text, startedAt);
}

Task<AgentInjectOutcome> injectAgentTextOverHandle(InjectTextRequest request) {
  if (request.submit && compactWhitespace(request.text).empty()) {
    throw ArgumentError("a prompt of only whitespace cannot be told apart from none");
  }
  auto handle = request.ensure.launch.handle;
  auto session = request.ensure.session;
  auto ensured = co_await ensureAgentTuiOverHandle(std::move(request.ensure));
  const auto* delivered = std::get_if<InjectDelivered>(&ensured);
  if (!delivered) co_return ensured;
  const auto ensure = *delivered;
  const auto tmuxName = ensure.tmuxName.value_or(agentSessionName(session.runtimeId.value_or(session.id)));
  if (request.submit) {
    if (auto duplex = std::dynamic_pointer_cast<SshSessionHandle>(handle)) {
      co_return co_await submitTextDuplex(duplex, tmuxName, ensure, session, request.text,
                                          std::move(request.typedBefore));
    }
  }
  auto before = co_await capturePane(handle, tmuxName);
  if (paneShowsBlockingDialog(before)) co_return InjectAgentBusy{};
  if (!activeComposerHoldsText(before, request.text) && activeComposerHoldsAnyOf(before, request.typedBefore)) {
    co_return InjectAgentBusy{};
  }
  const auto startedAt = wallNow();
  auto progress = std::make_shared<DeliveryProgress>();
  std::string pane;
  std::exception_ptr failure;
  try {
    progress->typed = true;
    if (!activeComposerHoldsText(before, request.text)) co_await sendText(handle, tmuxName, request.text);
    // Not a conditional expression: GCC destroys its awaited temporaries twice.
    if (request.submit) {
      pane = co_await settleThenSubmitTracked(handle, tmuxName, request.text, progress);
    } else {
      pane = co_await capturePane(handle, tmuxName);
    }
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (failure) rethrowInterrupted(failure, *progress, tmuxName);
  if (paneShowsResumeFailure(pane) || !looksLikeAgentTui(pane, session.agent)) co_return InjectNotAgentTui{};
  if (!request.submit) co_return InjectDelivered{ensure.bridged, tmuxName, ensure.carriedResumeModel};
  co_return co_await judgeOrCheck(handle, pane, tmuxName, ensure, session, request.text, startedAt);
}

}  // namespace vessa
