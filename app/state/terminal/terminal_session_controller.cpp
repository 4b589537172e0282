/*
 * Keeps one terminal attached to its command over a host connection that may arrive late, drop or
 * be replaced. Start, sizing, connection changes and explicit requests lead to tryAttach, which
 * launches an attempt; attachOnce opens the channel and settleAttach decides whether it is still
 * wanted. An adopted channel's output runs through the query scanner, the optional canvas filter
 * and, when a background is known, the contrast filter before the model gets it. Generation,
 * handle epoch and command together tell a current result from a stale one. Callbacks from the
 * connection, channel and model hold the controller weakly.
 */
#include "state/terminal/terminal_session_controller.h"

#include <algorithm>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/io/sh_command.h"
#include "services/host_sessions/host_command.h"
#include "services/ssh/ssh_handle.h"
#include "terminal/terminal_color_query.h"
#include "terminal/terminal_color_query_scanner.h"
#include "terminal/terminal_contrast_filter.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_surface_colors.h"

namespace vessa {
namespace {

// Clear the screen, clear the scroll-back, cursor home: what a previous
// session left must not show under the next one.
constexpr const char* kClearTerminal = "\x1b[2J\x1b[3J\x1b[H";

// The end of a closed channel may be the link's error; nobody waits for it.
void closeChannel(const std::shared_ptr<TerminalChannel>& channel) {
  // The handler goes on before close, so an end caused by the close reaches it too.
  channel->done().onCompleteWith([](const FutureBase& end) { end.error(); });
  channel->close();
}

}  // namespace

TerminalSessionController::TerminalSessionController(std::optional<std::string> attachCommand,
                                                     std::shared_ptr<HostConnection> connection,
                                                     bool attachImmediately, std::unique_ptr<TerminalModel> terminal)
    : connection_(std::move(connection)),
      attachCommand_(std::move(attachCommand)),
      attachImmediately_(attachImmediately),
      terminal_(terminal ? std::move(terminal) : std::make_unique<DetachedTerminalModel>()),
      contrastFilter_(std::make_unique<TerminalContrastFilter>(kReadableContrast)) {
  // The scanner calls back from inside onOutput, while the session is alive.
  colorQueries_ = std::make_unique<TerminalColorQueryScanner>(
      [this](const std::string& code, const std::vector<std::string>& args) { answerColorQuery(code, args); });
}

TerminalSessionController::~TerminalSessionController() { dispose(); }

void TerminalSessionController::start() {
  if (started_ || disposed_) return;
  started_ = true;
  if (connection_) watchConnection();
  // The hooks are set here and not in the constructor because weak_from_this gives an empty
  // pointer until a shared_ptr owns the object.
  std::weak_ptr<TerminalSessionController> weak = weak_from_this();
  terminal_->onOutput = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->write(text);
  };
  terminal_->onResize = [weak](int columns, int rows, int, int) {
    auto self = weak.lock();
    if (self && !self->disposed_ && self->channel_) self->channel_->resize(TerminalSize{columns, rows});
  };
  // A view gives the screen its size only once laid out; the attach waits
  // for it.
  terminal_->onSized = [weak] {
    auto self = weak.lock();
    if (self && !self->disposed_ && self->attachImmediately_) self->tryAttach();
  };
  // Covers a model that already has its size; otherwise tryAttach returns without effect and
  // onSized starts the attach.
  if (attachImmediately_) tryAttach();
}

void TerminalSessionController::watchConnection() {
  std::weak_ptr<TerminalSessionController> weak = weak_from_this();
  stateListener_ = connection_->state().addListener([weak] {
    auto self = weak.lock();
    if (!self || self->disposed_ || !self->connection_) return;
    // After a reconnect this is what attaches again: if the handle epoch has moved on, tryAttach
    // drops the old channel before opening another.
    if (self->connection_->currentState().phase == ConnPhase::connected && self->attachImmediately_) {
      self->tryAttach();
    }
  });
  // The pointer is kept as a member because dispose needs the same one to unregister the
  // participant.
  takeoverParticipant_ = std::make_shared<const TakeoverParticipant>(
      [weak]() -> Future<void> { return settleBeforeTakeover(weak).start(); });
  connection_->addTakeoverParticipant(takeoverParticipant_);
}

void TerminalSessionController::write(std::string text) {
  if (disposed_ || !channel_) return;
  channel_->write(std::move(text));
}

void TerminalSessionController::ensureAttached() {
  if (disposed_) return;
  attachImmediately_ = true;
  tryAttach();
}

void TerminalSessionController::updateAttachCommand(std::optional<std::string> command, bool attachNow) {
  if (disposed_) return;
  // An unchanged command keeps the screen and the channel; at most it asks for an attach.
  if (command == attachCommand_.value()) {
    if (attachNow && command) ensureAttached();
    return;
  }
  const bool hasCommand = command.has_value();
  attachCommand_.setValue(std::move(command));
  terminal_->write(kClearTerminal);
  // An attach in flight is not stopped here. settleAttach closes a channel opened for another
  // command and, if attaching is still wanted, tries again with the present one.
  dropChannel();
  error_.setValue(std::nullopt);
  status_.setValue(TabStatus::waiting);
  if (!hasCommand) return;
  if (attachNow) {
    ensureAttached();
  } else if (attachImmediately_) {
    tryAttach();
  }
}

void TerminalSessionController::reattach() {
  if (disposed_) return;
  const auto now = status_.value();
  if (now == TabStatus::attached || now == TabStatus::attaching) return;
  error_.setValue(std::nullopt);
  status_.setValue(TabStatus::waiting);
  // Unlike ensureAttached, this asks for an attempt without turning attachImmediately_ on.
  tryAttach();
}

void TerminalSessionController::bindConnection(std::shared_ptr<HostConnection> connection) {
  if (disposed_ || connection_ || !connection) return;
  connection_ = std::move(connection);
  watchConnection();
  // With no connection bound until now, this failure came from failConnection; it no longer holds
  // once there is a link to attach over.
  if (status_.value() == TabStatus::failed) {
    error_.setValue(std::nullopt);
    status_.setValue(TabStatus::waiting);
  }
  if (attachImmediately_) tryAttach();
}

void TerminalSessionController::failConnection(std::string error) {
  if (disposed_ || connection_) return;
  error_.setValue(std::move(error));
  status_.setValue(TabStatus::failed);
}

// A tab that still waits for its connection or size already counts as holding a slot, as long as
// it has a command and attachImmediately_ is set.
bool TerminalSessionController::holdsAttachSlot() const {
  if (disposed_) return false;
  if (channel_) return true;
  return attachCommand_.value().has_value() && (attaching_ || attachImmediately_);
}

void TerminalSessionController::releaseAttachSlot() {
  if (!holdsAttachSlot()) return;
  // Clearing this keeps later connection and size events from attaching the tab again.
  attachImmediately_ = false;
  if (attaching_) abandonAttach();
  dropChannel();
  const auto now = status_.value();
  // Failed and ended stay as they are, so releasing the slot does not hide how the last attempt
  // finished.
  if (now == TabStatus::attached || now == TabStatus::attaching) status_.setValue(TabStatus::waiting);
}

void TerminalSessionController::dispose() {
  if (disposed_) return;
  // Set before the teardown, so callbacks that run during it find the controller disposed and
  // return.
  disposed_ = true;
  attaching_ = false;
  stateListener_.remove();
  if (connection_ && takeoverParticipant_) connection_->removeTakeoverParticipant(takeoverParticipant_);
  takeoverParticipant_.reset();
  // Wakes a takeover that waits for this attach; it then finds disposed_ set and returns.
  if (completion_) completion_->tryComplete();
  completion_.reset();
  dropChannel();
  terminal_->onOutput = nullptr;
  terminal_->onResize = nullptr;
  terminal_->onSized = nullptr;
}

std::optional<std::uint64_t> TerminalSessionController::currentEpoch() const {
  if (!connection_) return std::nullopt;
  return connection_->handleEpoch();
}

void TerminalSessionController::tryAttach() {
  if (disposed_) return;
  const auto epoch = currentEpoch();
  // A channel of a handle that has since been replaced is dead or dying.
  if (channel_ && std::optional<std::uint64_t>(channelEpoch_) != epoch) dropChannel();
  if (channel_ || attaching_) return;
  const auto command = attachCommand_.value();
  // A missing command, connection or size is not an error: the tab keeps its status, and the event
  // that supplies the missing part calls here again while attaching is wanted.
  if (!command || !connection_ || !terminal_->sized()) return;
  auto handle = connection_->currentHandle();
  if (!handle) return;
  attaching_ = true;
  // The new number outdates earlier attempts, whose late results settleAttach then discards.
  const auto generation = ++generation_;
  Completer<void> signal;
  completion_ = signal;
  error_.setValue(std::nullopt);
  status_.setValue(TabStatus::attaching);
  // The command, the preparation and the size are passed in, so the attempt needs no live
  // controller until it settles.
  spawn(attachOnce(weak_from_this(), std::move(handle), *command, prepare_, epoch, generation, signal,
                   terminal_->viewWidth(), terminal_->viewHeight()),
        "terminal attach");
}

// Runs without holding the controller, so a closed tab can be destroyed while the host has yet to
// answer. An exception from either step is kept and handed to settleAttach as the failure.
Task<void> TerminalSessionController::attachOnce(std::weak_ptr<TerminalSessionController> weak,
                                                 std::shared_ptr<SshHandle> handle, std::string command,
                                                 std::optional<HostCommandWithInput> prepare,
                                                 std::optional<std::uint64_t> epoch, std::uint64_t generation,
                                                 Completer<void> signal, int columns, int rows) {
  std::shared_ptr<TerminalChannel> channel;
  std::exception_ptr failure;
  const TerminalSize size{columns, rows};
  try {
    // If the preparation throws, the open is skipped and the whole attach counts as failed.
    if (prepare) co_await runHostCommand(handle, *prepare);
    channel = co_await handle->openPtyExec(shCommand(command), size);
  } catch (...) {
    failure = std::current_exception();
  }
  auto self = weak.lock();
  if (!self) {
    // Nobody is left to adopt the channel, so it is closed here; the signal is still completed for
    // a takeover that may be waiting.
    if (channel) closeChannel(channel);
    signal.tryComplete();
    co_return;
  }
  self->settleAttach(generation, command, epoch, std::move(signal), std::move(channel), std::move(failure));
}

void TerminalSessionController::settleAttach(std::uint64_t generation, const std::string& command,
                                             std::optional<std::uint64_t> epoch, Completer<void> signal,
                                             std::shared_ptr<TerminalChannel> channel, std::exception_ptr failure) {
  // Say an attempt has generation 3, is abandoned, which makes it 4, and a new one starts as 5.
  // When the first finally arrives, 3 is not 5, so its channel is closed and its failure is not
  // shown.
  const bool current = !disposed_ && generation == generation_ && currentEpoch() == epoch;
  if (channel) {
    if (current && attachCommand_.value() == command) {
      // Once attached the session exists; preparing again after the agent
      // has exited would start it anew with its first prompt.
      prepare_.reset();
      adopt(std::move(channel), *epoch);
    } else {
      closeChannel(channel);
    }
  } else if (current) {
    error_.setValue(describeError(failure));
    status_.setValue(TabStatus::failed);
  }
  signal.tryComplete();
  // A newer attempt owns attaching_ and completion_ by now; clearing them would let a second
  // attempt start beside it.
  if (generation != generation_) return;
  attaching_ = false;
  completion_.reset();
  if (disposed_ || channel_ || !attachImmediately_ || !attachCommand_.value()) return;
  // An attempt overtaken by a new command or handle is followed by another at once. A failure with
  // both unchanged stays failed, so a refusing host is not tried in a loop.
  if (*attachCommand_.value() != command || currentEpoch() != epoch) tryAttach();
}

void TerminalSessionController::adopt(std::shared_ptr<TerminalChannel> channel, std::uint64_t epoch) {
  channel_ = channel;
  channelEpoch_ = epoch;
  status_.setValue(TabStatus::attached);
  std::weak_ptr<TerminalSessionController> weak = weak_from_this();
  // The handlers hold the channel weakly, so its own callbacks do not keep it alive, and compare
  // it with channel_, so late events of a replaced channel are ignored.
  std::weak_ptr<TerminalChannel> weakChannel = channel;
  // The attach command sizes the client like the session's window, so
  // joining does not jolt it; once tmux draws, the pane follows the view.
  followViewPending_ = true;
  channelOutput_ = channel->output().listen([weak, weakChannel](const std::string& chunk) {
    auto self = weak.lock();
    if (!self || self->disposed_ || self->channel_ != weakChannel.lock()) return;
    // The exchange clears the flag on the first chunk even when the resize is skipped, so later
    // chunks do not resize the channel.
    if (std::exchange(self->followViewPending_, false) && self->terminal_->followsView() &&
        self->terminal_->sized()) {
      self->channel_->resize(TerminalSize{self->terminal_->viewWidth(), self->terminal_->viewHeight()});
    }
    self->onOutput(chunk);
  });
  // A channel of a lost link ends with the link's error; the status says it.
  channel->done().onCompleteWith([weak, weakChannel](const FutureBase& end) {
    end.error();
    auto self = weak.lock();
    auto channel = weakChannel.lock();
    if (self && channel) self->channelDone(channel);
  });
}

void TerminalSessionController::channelDone(const std::shared_ptr<TerminalChannel>& channel) {
  if (disposed_ || channel_ != channel) return;
  channelOutput_.cancel();
  channel_.reset();
  // With the link still up, the command itself has ended. Without it the tab goes back to waiting,
  // and the state listener attaches again after a reconnect.
  const bool connected = connection_ && connection_->currentState().phase == ConnPhase::connected;
  status_.setValue(connected ? TabStatus::ended : TabStatus::waiting);
}

void TerminalSessionController::dropChannel() {
  channelOutput_.cancel();
  // channel_ is emptied before the close, so channelDone does not recognise the channel and leaves
  // the status to the caller.
  if (auto channel = std::exchange(channel_, nullptr)) closeChannel(channel);
}

void TerminalSessionController::abandonAttach() {
  // The attempt itself runs on; only its claim to set the state is withdrawn. Completing the
  // signal releases whoever waits for it.
  ++generation_;
  attaching_ = false;
  if (completion_) completion_->tryComplete();
  completion_.reset();
}

bool TerminalSessionController::outputCarriedHyperlinks() const { return colorQueries_->sawHyperlink(); }

void TerminalSessionController::setGrokCanvas(bool grok) {
  // Setting the mode it already has keeps the present filter object instead of replacing it in the
  // middle of the output.
  if (grok == (grokCanvas_ != nullptr)) return;
  grokCanvas_ = grok ? std::make_unique<GrokCanvasBackgrounds>() : nullptr;
}

void TerminalSessionController::onOutput(const std::string& chunk) {
  // The scanner comes first and may call answerColorQuery from inside, so a reply is written
  // before the rest of the chunk reaches the model.
  std::string output = colorQueries_->process(chunk);
  if (grokCanvas_) output = grokCanvas_->process(std::move(output));
  // Contrast needs a background to measure against; without one the output skips that filter.
  const auto background = surfaceColors_ ? surfaceColors_->background() : std::nullopt;
  if (!background) {
    terminal_->write(output);
    return;
  }
  // Set again for each chunk, so changed surface colours take effect with the next output.
  contrastFilter_->setColors(*background, surfaceColors_->foreground());
  terminal_->write(contrastFilter_->process(std::move(output)));
}

void TerminalSessionController::answerColorQuery(const std::string& code, const std::vector<std::string>& args) {
  const auto reply = terminalColorQueryReply(args, surfaceColors_ ? surfaceColors_->background() : std::nullopt, code,
                                             surfaceColors_ ? surfaceColors_->foreground() : std::nullopt);
  if (reply && !reply->empty()) write(*reply);
}

Task<void> TerminalSessionController::settleBeforeTakeover(std::weak_ptr<TerminalSessionController> weak) {
  auto self = weak.lock();
  if (!self || self->disposed_ || !self->attachImmediately_ || !self->attachCommand_.value()) co_return;
  const auto epoch = self->currentEpoch();
  const Clock& clock = EventLoop::current().clock();
  // One deadline covers the whole loop: if the first attempt settles after 3 seconds and another
  // follows, that one has the remaining 5.
  const auto deadline = clock.monotonicNow() + std::chrono::duration_cast<Duration>(kTakeoverLimit);
  while (self->attaching_ && self->completion_) {
    const auto left = deadline - clock.monotonicNow();
    auto signal = self->completion_->future();
    // The strong reference is given up across the wait so that a closing tab is not kept alive.
    // The future is taken beforehand because completion_ belongs to the controller.
    self.reset();
    std::optional<std::string> timedOut;
    try {
      // Time already overrun would make the rest negative, so it is raised to zero.
      co_await withTimeout(signal, std::max(left, Duration::zero()), "terminal attach");
    } catch (const TimeoutError& error) {
      timedOut = error.what();
    }
    self = weak.lock();
    if (!self || self->disposed_) co_return;
    if (timedOut) {
      // The handle has changed since the wait began, so the timeout says nothing about the present
      // one and the tab's state is left alone.
      if (self->currentEpoch() != epoch) co_return;
      // Abandoned before the status is set, so a result that arrives later cannot replace the
      // failure shown here.
      self->abandonAttach();
      self->error_.setValue(std::move(timedOut));
      self->status_.setValue(TabStatus::failed);
      co_return;
    }
  }
}

}  // namespace vessa
