// Throws arbitrary bytes at the readers of what tmux commands print on a
// host: the listing, the probe lines, captures, kill and reaper outputs and
// the duplex submit frames. Any
// crash, sanitizer report or broken invariant below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "domain/host_sessions/duplex_submit.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/projects/tmux_listing.h"
#include "domain/host_sessions/tmux_probes.h"
#include "domain/host_sessions/tmux_session_control.h"

namespace {

using namespace vessa;

// Constant, so an input can contain the marker and a saved input replays the same way.
constexpr std::string_view kMarker = "vcin-frame-000102030405060708090a0b0c0d0e0f";

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

void checkListing(std::string_view input) {
  // Both projects share a host, and the folder "/" contains "/a", so one path can fall under both.
  const std::vector<ProjectConfig> projects = {{"a", "A", "h", "/a", std::nullopt},
                                               {"root", "R", "h", "/", std::nullopt}};
  // Looked up independently of the reader, to check both directions: with the marker the reader
  // must throw TmuxMissing, without it it must not.
  const bool noTmux = input.find(kNoTmuxMarker) != std::string_view::npos;
  try {
    auto result = readDiscoveryOutput(input, projects);
    require(!noTmux, "a host without tmux is reported", input);
    // Must come before the loop, which indexes the result by the projects' positions. Further
    // entries may follow the configured ones.
    require(result.projects.size() >= projects.size(), "every project has an entry", input);
    for (std::size_t i = 0; i < projects.size(); ++i) {
      require(result.projects[i].project == projects[i], "projects keep their order", input);
    }
    for (const auto& entry : result.projects) {
      // Holds both ways: sessions require an activity, and an entry without sessions must have
      // none.
      require(entry.lastActivity.has_value() == !entry.sessions.empty(), "activity only with sessions", input);
    }
  } catch (const TmuxMissing&) {
    require(noTmux, "only the marker means no tmux", input);
  }
  // The sections as they are, not decoded.
  parseSessions(input);
  parsePanes(input);
  parseTmuxAgentBindings(input);
}

void checkProbes(std::string_view input) {
  const auto names = parseTmuxSessionNames(input);
  const auto sessions = parseTmuxProbeSessions(input);
  // Two parsers read the same lines and must agree on how many sessions there are.
  require(sessions.size() == names.names.size(), "one probe session per name", input);
  parseBackgroundLiveSessionIds(input);
  parseNonShellProcessCaptureIds(input);
  const std::vector<CaptureCandidate> candidates = {{"a", "vc-a"}, {"b", "vc-b"}};
  const auto blocks = parseCandidateCaptureBlocks(input, candidates);
  for (const auto& [candidate, block] : blocks) capturedPane(block);
  // Feeds the blocks just parsed back through assembly and splicing, so these run on what the
  // parser really yields and not only on raw input.
  spliceProbeOutput(assembleCandidateCaptureOutput(candidates, blocks), input);
  // Combines three separate readings of one input, which may contradict each other.
  presentTerminalSessionIds(parseTmuxAgentBindings(input), names, parseTmuxSessionStates(input), {"a", "vc-a"});
  parseGuardedKillResult(input);
  // Compares for equality, so a run reported complete without the marker fails just like a marker
  // that is missed.
  require(parseReapedSessions(input).complete == (input.find(kReapDoneMarker) != std::string_view::npos),
          "a reaper run is complete exactly with its marker", input);
}

// Frames, and the error that ends them, do not depend on how the output is
// cut into chunks.
void checkFrames(std::string_view input) {
  // Keeps the frames and the way reading ended, so the defaulted comparison covers both.
  struct Read {
    std::vector<DuplexFrame> frames;
    std::string end;
    bool operator==(const Read&) const = default;
  };
  // The chunk must be at least 1, or the loop would never advance. Every call starts with a fresh
  // reader, so no state carries over.
  auto collect = [&](std::size_t chunk) {
    DuplexFrameReader reader{std::string(kMarker)};
    Read read;
    try {
      for (std::size_t at = 0; at < input.size(); at += chunk) {
        // substr shortens the last chunk: 7 bytes in chunks of 5 arrive as 5 and 2. All finished
        // frames are drained before more is added.
        reader.add(input.substr(at, chunk));
        while (auto frame = reader.next()) read.frames.push_back(*frame);
      }
      // Inside the try, so an error raised only at the end of the output is recorded like one
      // raised earlier.
      reader.endOfInput();
      read.end = reader.atEnd() ? "end" : "open";
    } catch (const FormatError& error) {
      // Frames read before the error stay in the result, so each way of cutting must fail after
      // the same frames and with the same message.
      read.end = error.message();
    }
    return read;
  };
  // Empty input would give a chunk of 0, hence the 1; the loop is then skipped but the end is
  // still signalled.
  const auto whole = collect(input.size() == 0 ? 1 : input.size());
  require(whole.end != "open", "an ended output is ended", input);
  // Single bytes put a cut at every possible place, inside markers as well; chunks of five add
  // cuts that leave several bytes together.
  require(collect(1) == whole, "frames read byte by byte match", input);
  require(collect(5) == whole, "frames read in chunks of five match", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Each check catches the exceptions it expects; anything else escapes and ends the run.
  checkListing(input);
  checkProbes(input);
  checkFrames(input);
  return 0;
}
