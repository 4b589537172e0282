#include "domain/host_sessions/duplex_submit.h"

#include <sodium.h>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/io/shell_quote.h"
#include "core/text/utf8.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_output/marker_output.h"
#include "domain/host_sessions/tmux_input.h"
#include "domain/host_sessions/tmux_session_control.h"

namespace vessa {
namespace {

std::string newCallId() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof(bytes));
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    id += digits[byte >> 4];
    id += digits[byte & 0x0F];
  }
  return id;
}

// Keeps the input box: from the last prompt line ("❯", "›" or "»", maybe
// after a box bar) to the box's bottom edge or a rule, without the bars at
// either end of its lines, which would split a wrapped needle. Alternations
// rather than bracket lists, which awk would read byte by byte.
constexpr std::string_view kComposerAwk =
    "{ line = $0; sub(/^[[:space:]]*(│|┃)/, \"\", line); sub(/(│|┃)[[:space:]]*$/, \"\", line) } "
    "$0 ~ /^[[:space:]]*((│|┃)[[:space:]]*)?(❯|›|»)/ { kept = line; found = 1; closed = 0; next } "
    "found && !closed { if ($0 ~ /^([[:space:]]|─|━|╰|╯|└|┘|╭|╮|┌|┐)*$/) closed = 1; else kept = kept \"\\n\" line } "
    "END { if (found) print kept }";

std::optional<DuplexFrameKind> frameKindNamed(std::string_view name) {
  if (name == "PRE") return DuplexFrameKind::pre;
  if (name == "CHECKPOINT") return DuplexFrameKind::checkpoint;
  if (name == "FINAL") return DuplexFrameKind::final;
  return std::nullopt;
}

bool isFrameMarker(std::string_view text) {
  constexpr std::string_view prefix = "vcin-frame-";
  if (text.size() != prefix.size() + 32 || !text.starts_with(prefix)) return false;
  return text.substr(prefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string duplexDecisionLine(DuplexPreDecision decision) {
  switch (decision) {
    case DuplexPreDecision::abort:
      return "ABORT\n";
    case DuplexPreDecision::skip:
      return "SKIP\n";
    case DuplexPreDecision::paste:
      return "PASTE\n";
  }
  return "ABORT\n";
}

std::string duplexDecisionLine(DuplexCheckpointDecision decision) {
  return decision == DuplexCheckpointDecision::retry ? "RETRY\n" : "STOP\n";
}

std::string duplexPromptLine(std::string_view text) { return base64Encode(text) + "\n"; }

std::string endDuplexSubmitCommand(std::string_view pidBuffer) {
  std::string c = agentPathPrefix() + "\n";
  c += "b=" + shellQuote(pidBuffer) + "\n";
  c += "pid=$(tmux show-buffer -b \"$b\" 2>/dev/null) || { printf 'gone\\n'; exit 0; }\n";
  c += "case \"$pid\" in ''|*[!0-9]*) tmux delete-buffer -b \"$b\" 2>/dev/null; printf 'gone\\n'; exit 0 ;; esac\n";
  // The script takes the signal between two commands, so an Enter already
  // on its way lands before it has gone.
  c += "kill -TERM \"$pid\" 2>/dev/null\n";
  c += "n=0\nwhile kill -0 \"$pid\" 2>/dev/null && [ $n -lt 50 ]; do n=$((n+1)); sleep 0.1; done\n";
  c += "if kill -0 \"$pid\" 2>/dev/null; then printf 'running\\n'; else tmux delete-buffer -b \"$b\" 2>/dev/null; printf 'gone\\n'; fi\n";
  return c;
}

std::string duplexNeedleLine(std::string_view needle) { return base64Encode(needle) + "\n"; }

DuplexSubmitScript submitTextDuplexCommand(std::string_view sessionName) {
  const auto id = newCallId();
  DuplexSubmitScript script{{}, "vcin-frame-" + id, "vcin-" + id, "vcin-" + id + "-pid"};
  const auto leaveCopyMode = leaveCopyModeCommand(sessionName);
  std::string& c = script.command;
  c = agentPathPrefix() + "\n";
  c += "s=" + shellQuote(exactSessionPaneTarget(sessionName)) + "\n";
  c += "mark=" + shellQuote(script.frameMarker) + "\n";
  c += "buf=" + shellQuote(script.pasteBuffer) + "\n";
  c += "pidbuf=" + shellQuote(script.pidBuffer) + "\n";
  c += "pane=''\npasted=0\nenters=0\n";
  c += "capture() { pane=$(tmux capture-pane -p -J -t \"$s\" 2>/dev/null || true); }\n";
  c += "emit_frame() { kind=$1; bytes=$(printf %s \"$pane\" | wc -c | tr -d '[:space:]'); "
       "printf '%s\\t%s\\t%s\\t%s\\t%s\\n' \"$mark\" \"$kind\" \"$bytes\" \"$pasted\" \"$enters\"; printf %s "
       "\"$pane\"; }\n";
  // Matched in the shell, never as a program's argument: a command line
  // would show a piece of the prompt to every user of the host.
  c += "holds_needle() { case \"$1\" in *\"$needle\"*) return 0 ;; esac; return 1; }\n";
  c += "contains_needle_anywhere() { [ -z \"$needle\" ] && return 0; "
       "holds_needle \"$(printf %s \"$pane\" | tr -d '[:space:]')\"; }\n";
  c += "composer_maybe_has_needle() { [ -z \"$needle\" ] && return 1; holds_needle \"$(printf %s \"$pane\" | awk " +
       shellQuote(kComposerAwk) + " | tr -d '[:space:]')\"; }\n";
  c += "cleanup() { tmux delete-buffer -b \"$buf\" 2>/dev/null || true; "
       "tmux delete-buffer -b \"$pidbuf\" 2>/dev/null || true; }\n";
  // A signal ends the script: one that went on after its client had gone
  // could press Enter after the client reported the prompt not taken.
  c += "trap 'cleanup' EXIT\ntrap 'exit 75' HUP INT TERM\n";
  c += "tmux set-buffer -b \"$pidbuf\" \"$$\" 2>/dev/null || true\n";
  // The prompt first, then the needle, each base64 on one line: their bytes
  // survive a shell variable and neither appears in a command line.
  c += "IFS= read -r text || exit 75\n";
  c += "IFS= read -r needle || exit 75\nneedle=$(printf %s \"$needle\" | base64 -d) || exit 75\n";
  c += leaveCopyMode + "\ncapture\nemit_frame PRE\n";
  c += "IFS= read -r action || exit 75\n";
  c += "case \"$action\" in\n"
       "  ABORT) exit 0 ;;\n"
       "  SKIP) ;;\n"
       "  PASTE) printf %s \"$text\" | base64 -d | tmux load-buffer -b \"$buf\" - || exit 70; "
       "tmux paste-buffer -d -p -b \"$buf\" -t \"$s\" || exit 71; pasted=1 ;;\n"
       "  *) exit 76 ;;\n"
       "esac\n";
  c += "n=0\nwhile [ $n -lt 6 ]; do n=$((n+1)); sleep 0.12; capture; if contains_needle_anywhere; then break; fi; "
       "done\n";
  c += leaveCopyMode + "\ntmux send-keys -t \"$s\" Enter || exit 72\nenters=1\n";
  c += "i=0\nwhile [ $i -lt 25 ]; do\n"
       "  i=$((i+1)); sleep 0.12; capture\n"
       "  if ! composer_maybe_has_needle; then emit_frame FINAL; exit 0; fi\n"
       "  if [ $i -eq 5 ]; then\n"
       "    emit_frame CHECKPOINT\n"
       "    IFS= read -r decision || exit 75\n"
       "    case \"$decision\" in\n"
       "      STOP) emit_frame FINAL; exit 0 ;;\n"
       "      RETRY) " +
       leaveCopyMode +
       "tmux send-keys -t \"$s\" Enter || exit 73; enters=2 ;;\n"
       "      *) exit 76 ;;\n"
       "    esac\n"
       "  fi\n"
       "done\n"
       "emit_frame FINAL\n";
  return script;
}

DuplexFrameReader::DuplexFrameReader(std::string frameMarker) : marker_(std::move(frameMarker)) {}

void DuplexFrameReader::add(std::string_view bytes) { pending_.append(bytes); }

void DuplexFrameReader::endOfInput() { ended_ = true; }

std::optional<DuplexFrame> DuplexFrameReader::next() {
  if (!header_) {
    const auto end = pending_.find('\n');
    if (end == std::string::npos ? pending_.size() > kMaxHeaderBytes : end > kMaxHeaderBytes) {
      throw FormatError("Duplex frame header is too long");
    }
    if (end == std::string::npos) {
      if (ended_) throw FormatError("Truncated duplex frame");
      return std::nullopt;
    }
    const auto fields = splitText(std::string_view(pending_).substr(0, end), "\t");
    const auto kind = fields.size() == 5 ? frameKindNamed(fields[1]) : std::nullopt;
    if (!kind || !isFrameMarker(fields[0]) || fields[0] != marker_) {
      throw FormatError("Malformed duplex frame header");
    }
    const auto bytes = parseWholeInteger(fields[2]);
    const auto pasted = parseWholeInteger(fields[3]);
    const auto enters = parseWholeInteger(fields[4]);
    if (!bytes || *bytes < 0 || *bytes > kMaxPaneBytes || !pasted || (*pasted != 0 && *pasted != 1) || !enters ||
        *enters < 0 || *enters > 2) {
      throw FormatError("Malformed duplex frame values");
    }
    header_ = DuplexFrame{*kind, {}, *pasted == 1, static_cast<int>(*enters)};
    paneBytes_ = static_cast<std::size_t>(*bytes);
    pending_.erase(0, end + 1);
  }
  if (pending_.size() < paneBytes_) {
    if (ended_) throw FormatError("Truncated duplex frame");
    return std::nullopt;
  }
  auto frame = std::move(*header_);
  header_.reset();
  frame.pane = decodeUtf8Lenient(std::string_view(pending_).substr(0, paneBytes_));
  pending_.erase(0, paneBytes_);
  return frame;
}

bool DuplexFrameReader::atEnd() const {
  if (header_ || !pending_.empty()) throw FormatError("Data after duplex FINAL frame");
  return ended_;
}

}  // namespace vessa
