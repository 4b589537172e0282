#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// How the duplex submit script ends.
enum DuplexExitStatus : int {
  kDuplexDone = 0,  // also after ABORT and STOP
  kDuplexStoreFailed = 70,
  kDuplexPasteFailed = 71,
  kDuplexEnterFailed = 72,
  kDuplexEnterAgainFailed = 73,
  kDuplexInputEnded = 75,
  kDuplexUnknownDecision = 76,
};

enum class DuplexFrameKind { pre, checkpoint, final };

// The pane as the script saw it at one step, with what it had done by then.
struct DuplexFrame {
  DuplexFrameKind kind = DuplexFrameKind::pre;
  std::string pane;
  bool pasted = false;
  int enters = 0;

  bool operator==(const DuplexFrame&) const = default;
};

// After the PRE frame: stop without typing, press Enter on what the input
// box holds, or paste the prompt first.
enum class DuplexPreDecision { abort, skip, paste };
// After the CHECKPOINT frame: leave it, or press Enter once more.
enum class DuplexCheckpointDecision { stop, retry };

// The line the script reads for a decision ("PASTE\n").
std::string duplexDecisionLine(DuplexPreDecision decision);
std::string duplexDecisionLine(DuplexCheckpointDecision decision);

struct DuplexSubmitScript {
  std::string command;
  // Starts every frame header; unique to this script.
  std::string frameMarker;
  // The tmux buffer of this call, deleted however the script ends.
  std::string pasteBuffer;
  // A tmux buffer holding the script's process id while it runs.
  std::string pidBuffer;
};

// Pastes a prompt into the session's pane, presses Enter and reports the
// pane in frames while it waits for decisions on its standard input: PRE
// before anything is typed, CHECKPOINT (once) when the input box still holds
// the needle 0.6 s after Enter, FINAL at the end. The prompt is the first
// line of its input (duplexPromptLine) and the needle the second
// (duplexNeedleLine), both read before PRE, so neither shows in a command
// line. The needle is text without white space expected in the input box
// once the prompt is there; empty when there is none. A new call identity
// (marker and buffer) is drawn for each script.
DuplexSubmitScript submitTextDuplexCommand(std::string_view sessionName);
// The prompt as the script's first input line.
std::string duplexPromptLine(std::string_view text);
// The needle as the script's second input line.
std::string duplexNeedleLine(std::string_view needle);
// Ends the script that `pidBuffer` names, if it still runs, and returns once
// it has gone: a client that lost it may have left it about to press Enter.
// Prints "gone", or "running" when it outlived the wait.
std::string endDuplexSubmitCommand(std::string_view pidBuffer);

// Reads frames from the script's output as it arrives, in any chunking.
// The output is all frames and nothing else: anything that is not one
// (another call's marker, a bad header, bytes past the end) is a
// FormatError, and the reader is of no further use once it threw.
class DuplexFrameReader {
 public:
  // A header line longer than this without its LF is not a header.
  static constexpr std::size_t kMaxHeaderBytes = 512;
  static constexpr long long kMaxPaneBytes = 16 * 1024 * 1024;

  explicit DuplexFrameReader(std::string frameMarker);

  void add(std::string_view bytes);
  // The script's output has ended; a frame not yet whole then is truncated.
  void endOfInput();
  // The next whole frame; none until more output has come.
  std::optional<DuplexFrame> next();
  // True once the output ended with nothing after the last frame read,
  // false while it may still end; any byte past that frame throws.
  bool atEnd() const;

 private:
  std::string marker_;
  std::string pending_;
  std::optional<DuplexFrame> header_;
  std::size_t paneBytes_ = 0;
  bool ended_ = false;
};

}  // namespace vessa
