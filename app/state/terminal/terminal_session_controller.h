#pragma once

// One terminal bound to one tmux session on a host: runs the attach command
// in a pseudo-terminal over the host connection, feeds its output into the
// terminal model and follows the connection through reconnects and
// takeovers. Terminal input and output are never logged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/providers/listenable.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/host_sessions/host_command.h"
#include "services/connection/host_connection.h"
#include "terminal/grok_canvas_backgrounds.h"
#include "terminal/terminal_model.h"

namespace vessa {

class TerminalChannel;
class TerminalColorQueryScanner;
class TerminalContrastFilter;
class TerminalSurfaceColors;

enum class TabStatus { waiting, attaching, attached, failed, ended };

// Main loop only. Made with make_shared, started once, disposed when its tab
// closes. An attach carries a generation and the handle epoch it was opened
// on, so an abandoned or outdated attempt never adopts a channel or sets a
// status.
class TerminalSessionController : public std::enable_shared_from_this<TerminalSessionController> {
 public:
  // Without a model the tab keeps no screen (DetachedTerminalModel).
  TerminalSessionController(std::optional<std::string> attachCommand, std::shared_ptr<HostConnection> connection,
                            bool attachImmediately = true, std::unique_ptr<TerminalModel> terminal = nullptr);
  ~TerminalSessionController();
  TerminalSessionController(const TerminalSessionController&) = delete;
  TerminalSessionController& operator=(const TerminalSessionController&) = delete;

  void start();
  // Dropped without an open channel, never queued.
  void write(std::string text);
  // Whether a write now reaches the terminal.
  bool hasChannel() const { return !disposed_ && channel_ != nullptr; }
  void ensureAttached();
  // A new command clears the screen and scroll-back and drops the channel.
  void updateAttachCommand(std::optional<std::string> command, bool attachNow = false);
  void setAttachCommand(std::optional<std::string> command) { updateAttachCommand(std::move(command), true); }
  // Run with its input before each attach until one succeeds, so an attach
  // that only joins an existing session finds one (the agent's launch script
  // travels as input, never in the terminal's command line).
  void setPrepareCommand(std::optional<HostCommandWithInput> prepare) { prepare_ = std::move(prepare); }
  // The colours the terminal sits on, for readable text and colour queries;
  // without them output passes unchanged and queries go unanswered.
  void setSurfaceColors(std::shared_ptr<const TerminalSurfaceColors> colors) { surfaceColors_ = std::move(colors); }
  // For a Grok tab: the agent's canvas greys become the default background,
  // since the terminal paints every cell background it is given.
  void setGrokCanvas(bool grok);
  // Not while attached or attaching.
  void reattach();
  // Only the first connection is taken.
  void bindConnection(std::shared_ptr<HostConnection> connection);
  // Only while no connection is bound.
  void failConnection(std::string error);
  // Stops attaching on its own until activated again.
  void releaseAttachSlot();
  bool holdsAttachSlot() const;
  void dispose();

  ValueNotifier<std::optional<std::string>>& attachCommand() { return attachCommand_; }
  ValueNotifier<TabStatus>& status() { return status_; }
  ValueNotifier<std::optional<std::string>>& error() { return error_; }
  TerminalModel& terminal() { return *terminal_; }
  const std::shared_ptr<HostConnection>& connection() const { return connection_; }
  // Whether the output has carried any OSC 8 hyperlink, for link detection.
  bool outputCarriedHyperlinks() const;
  bool attachImmediately() const { return attachImmediately_; }
  bool isDisposed() const { return disposed_; }

  // How long a takeover waits for an attach in flight to settle.
  static constexpr auto kTakeoverLimit = std::chrono::seconds(8);

 private:
  void watchConnection();
  void tryAttach();
  std::optional<std::uint64_t> currentEpoch() const;
  void settleAttach(std::uint64_t generation, const std::string& command, std::optional<std::uint64_t> epoch,
                    Completer<void> signal, std::shared_ptr<TerminalChannel> channel, std::exception_ptr failure);
  void adopt(std::shared_ptr<TerminalChannel> channel, std::uint64_t epoch);
  void channelDone(const std::shared_ptr<TerminalChannel>& channel);
  void dropChannel();
  void abandonAttach();
  void onOutput(const std::string& chunk);
  void answerColorQuery(const std::string& code, const std::vector<std::string>& args);
  static Task<void> attachOnce(std::weak_ptr<TerminalSessionController> weak, std::shared_ptr<SshHandle> handle,
                               std::string command, std::optional<HostCommandWithInput> prepare,
                               std::optional<std::uint64_t> epoch, std::uint64_t generation, Completer<void> signal,
                               int columns, int rows);
  static Task<void> settleBeforeTakeover(std::weak_ptr<TerminalSessionController> weak);

  std::shared_ptr<HostConnection> connection_;
  ValueNotifier<std::optional<std::string>> attachCommand_;
  std::optional<HostCommandWithInput> prepare_;
  bool attachImmediately_;
  std::unique_ptr<TerminalModel> terminal_;
  // Colour queries are answered here with the surface's colours, never by
  // the emulator, so they come out of the output before it.
  std::unique_ptr<TerminalColorQueryScanner> colorQueries_;
  std::unique_ptr<TerminalContrastFilter> contrastFilter_;
  std::unique_ptr<GrokCanvasBackgrounds> grokCanvas_;
  std::shared_ptr<const TerminalSurfaceColors> surfaceColors_;
  ValueNotifier<TabStatus> status_{TabStatus::waiting};
  ValueNotifier<std::optional<std::string>> error_{std::nullopt};

  std::shared_ptr<TerminalChannel> channel_;
  std::uint64_t channelEpoch_ = 0;
  // A new channel's first output resizes it to the view.
  bool followViewPending_ = false;
  StreamSubscription channelOutput_;

  bool attaching_ = false;
  std::uint64_t generation_ = 0;
  std::optional<Completer<void>> completion_;
  bool started_ = false;
  bool disposed_ = false;

  ListenerRegistration stateListener_;
  std::shared_ptr<const TakeoverParticipant> takeoverParticipant_;
};

}  // namespace vessa
