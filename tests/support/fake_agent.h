#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vessa::test {

// The fake agent program (built with the test suites): a terminal program
// for a tmux pane that stands in for an agent CLI.
//
//   vessa-fake-agent [--transcript FILE] [--claude-transcript FILE] [--reply TEXT] [--ignore-enters N] [--menu]
//                    [--menu-title TEXT] [--menu-options A,B,...] [--open PATH] [ARG...]
//
// It switches its terminal to raw mode and bracketed paste and draws
//
//   Fake agent ready
//   • <first line of each submitted prompt>
//   ╭────╮
//   │ ❯ <buffer, first line>
//   │   <further lines of the buffer>
//   ╰────╯
//
// Typed and pasted text goes into the buffer (a line feed inside a
// bracketed paste stays in it); Enter appends {"type":"prompt","text":...}
// to FILE and empties the buffer, except that the first N Enters are
// ignored (an agent that misses the first Enter). With --claude-transcript
// each taken prompt is also appended there as a Claude user line
// ({"type":"user","timestamp":...,"message":{"role":"user","content":...}}),
// which the transcript parsers read, followed with --reply by an assistant
// line whose text is TEXT. On start it appends
// {"type":"start","args":[ARG...],"pid":...,"cwd":...,"session_token":...}
// with the value of VESSALINK_SESSION_TOKEN (null when unset). With --menu it first
// shows a picker ("Select a model", the options "1. Large" and "2. Small",
// "Enter to confirm"; no box and no "❯") whose cursor line, first Large, is
// in reverse video and marked "▸"; Up and Down move it, it takes no text and
// closes on Enter; `--menu-title TEXT` and `--menu-options A,B,C` change its
// title and options, and each Up, Down and Enter it takes is appended to FILE
// as {"type":"menu_key","key":...}. Run as `claude` with `--session-id ID`
// (and no --claude-transcript) it keeps its Claude lines, with that session
// id and its working folder, where Claude keeps that session:
// $CLAUDE_CONFIG_DIR (else ~/.claude)/projects/<working folder with "/" and
// "." as "-">/ID.jsonl; a last word after its options (or after "--") is a
// prompt given at the start, taken as if entered. Ctrl-C or Ctrl-D on
// an empty buffer, or the end of its input, ends it.
//
// Run through a link named like an agent CLI (`claude`), so that host
// scripts see that program, its transcript is $HOME/fake-<name>.jsonl
// unless --transcript is given. When FILE.no-saved-session exists it
// prints "No saved session found with ID" and exits 1 after its start
// line, as a CLI that cannot resume. `agents` prints
// $HOME/fake-<name>.jsonl.agents, else an empty list (no background
// agents). `--open PATH` keeps PATH open while it runs, as an agent holds
// its session file. Run as `grok`, it adds the status line
// "Grok fake (high)" under the box. `--hold FILE` draws nothing: it keeps
// FILE open until killed, a copy of the agent running outside tmux.
// `--prompt-marker M` draws the box as Codex does, without a frame: its
// line reads "M <buffer>", further lines "  ". In both looks the cursor
// waits after the typed text. `--key-log LOG` appends every byte it reads
// to LOG as a line "<milliseconds since the epoch> <two hex digits>". An
// Esc with nothing after it for 50 ms is a key of its own.
std::filesystem::path fakeAgentBinary();

// The transcript's lines, in order; empty when the file does not exist.
std::vector<std::string> fakeAgentTranscript(const std::filesystem::path& file);

// The "text" of every prompt line of the transcript, in order.
std::vector<std::string> fakeAgentPrompts(const std::filesystem::path& file);

// One byte of the key log, with when it was read.
struct FakeAgentKey {
  double atMs = 0;
  unsigned char byte = 0;
};

// The key log's bytes, in order; empty when the file does not exist.
std::vector<FakeAgentKey> fakeAgentKeyLog(const std::filesystem::path& log);

// The keys its picker took, in order ("Up", "Down", "Enter").
std::vector<std::string> fakeAgentMenuKeys(const std::filesystem::path& file);

}  // namespace vessa::test
