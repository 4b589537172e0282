#include "services/host_sessions/duplex_submit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/base/errors.h"
#include "core/io/process_runner.h"
#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "services/host_sessions/tmux_host_test.h"
#include "support/fake_agent.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kPrompt = "Fix the bug in it's parser\nsecond line ✓ ünïcode";
const std::string kNeedle = "Fixthebug";

// Duplex exec is the SSH client's alone, so these run over sshd only.
class DuplexSubmitTest : public test::TmuxHostTest {
 protected:
  std::filesystem::path startAgent(const std::string& name, int ignoreEnters = 0) {
    auto transcript = home() / (name + ".jsonl");
    tmux().newSession(name, shellQuote(test::fakeAgentBinary().string()) + " --transcript " +
                                shellQuote(transcript.string()) + " --ignore-enters " + std::to_string(ignoreEnters));
    std::string screen;
    EXPECT_TRUE(tmux().waitForPane(
        "=" + name + ":", [](const auto& s) { return contains(s, "│ ❯"); }, std::chrono::seconds(10), &screen))
        << screen;
    return transcript;
  }

  // Streams are not counted as work off the loop: wait in real time.
  template <class T>
  T awaitReal(Task<T> task) {
    auto future = std::move(task).start();
    EXPECT_TRUE(test::runUntilReal(loop(), [&] { return future.isCompleted(); }));
    return future.value();
  }

  std::shared_ptr<DuplexSubmit> start(const std::string& needle, const std::string& session,
                                      const std::string& text = kPrompt) {
    return awaitReal(DuplexSubmit::start(sessionHandle(), needle, session, text));
  }

  DuplexFrame next(DuplexSubmit& submit) { return awaitReal(submit.nextFrame()); }

  // The frame after Enter of an agent that takes it. A host too busy to
  // redraw within 0.6 s shows a checkpoint first; the Enter was pressed all
  // the same, so it is answered STOP.
  DuplexFrame frameAfterEnter(DuplexSubmit& submit) {
    auto frame = next(submit);
    if (frame.kind == DuplexFrameKind::checkpoint) {
      submit.decide(DuplexCheckpointDecision::stop);
      frame = next(submit);
    }
    return frame;
  }

  std::vector<std::string> vcinBuffers() {
    std::vector<std::string> found;
    for (const auto& name : tmux().bufferNames()) {
      if (name.starts_with("vcin")) found.push_back(name);
    }
    return found;
  }
};

TEST_P(DuplexSubmitTest, a_pasted_prompt_reaches_the_agent) {
  struct Case {
    std::string name;
    std::string needle;
    int ignoreEnters;
    std::optional<DuplexCheckpointDecision> checkpoint;
    int finalEnters;
    bool delivered;
  };
  const Case cases[] = {
      {"vc-paste", kNeedle, 0, std::nullopt, 1, true},
      // The agent misses the first Enter: the prompt stays in its box.
      {"vc-retry", kNeedle, 1, DuplexCheckpointDecision::retry, 2, true},
      {"vc-stop", kNeedle, 1, DuplexCheckpointDecision::stop, 1, false},
      // Without a needle nothing is waited for, so nothing is checked.
      {"vc-noneedle", "", 1, std::nullopt, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transcript = startAgent(c.name, c.ignoreEnters);
    auto submit = start(c.needle, c.name);
    auto pre = next(*submit);
    EXPECT_EQ(pre.kind, DuplexFrameKind::pre);
    EXPECT_FALSE(pre.pasted);
    EXPECT_EQ(pre.enters, 0);
    EXPECT_TRUE(contains(pre.pane, "│ ❯")) << pre.pane;
    // The script holds the prompt now; no command line shows it.
    auto processes = run(runProcess({.argv = {"ps", "-eo", "args"}})).standardOutput;
    EXPECT_FALSE(contains(processes, "Fix the bug"));
    EXPECT_FALSE(contains(processes, duplexPromptLine(kPrompt).substr(0, 20)));
    submit->decide(DuplexPreDecision::paste);

    auto frame = !c.checkpoint && c.delivered ? frameAfterEnter(*submit) : next(*submit);
    if (c.checkpoint) {
      EXPECT_EQ(frame.kind, DuplexFrameKind::checkpoint);
      EXPECT_TRUE(frame.pasted);
      EXPECT_EQ(frame.enters, 1);
      EXPECT_TRUE(contains(frame.pane, "│ ❯ Fix the bug")) << frame.pane;
      submit->decide(*c.checkpoint);
      frame = next(*submit);
    }
    EXPECT_EQ(frame.kind, DuplexFrameKind::final);
    EXPECT_TRUE(frame.pasted);
    EXPECT_EQ(frame.enters, c.finalEnters);
    awaitReal(submit->expectEnd());
    EXPECT_EQ(awaitReal(submit->finish()), kDuplexDone);
    if (c.delivered) {
      EXPECT_TRUE(contains(frame.pane, "• Fix the bug")) << frame.pane;
      EXPECT_EQ(test::fakeAgentPrompts(transcript), std::vector<std::string>{kPrompt});
    } else {
      EXPECT_TRUE(test::fakeAgentPrompts(transcript).empty());
    }
    EXPECT_TRUE(vcinBuffers().empty());
  }
}

TEST_P(DuplexSubmitTest, skip_submits_what_the_box_holds_and_abort_types_nothing) {
  auto transcript = startAgent("vc-skip");
  tmux().tmuxOrThrow({"send-keys", "-t", "=vc-skip:", "-l", "typed-by-hand"});
  auto submit = start("typed-by-hand", "vc-skip");
  EXPECT_EQ(next(*submit).kind, DuplexFrameKind::pre);
  submit->decide(DuplexPreDecision::skip);
  auto final = frameAfterEnter(*submit);
  EXPECT_EQ(final.kind, DuplexFrameKind::final);
  EXPECT_FALSE(final.pasted);
  EXPECT_EQ(final.enters, 1);
  EXPECT_EQ(awaitReal(submit->finish()), kDuplexDone);
  EXPECT_EQ(test::fakeAgentPrompts(transcript), std::vector<std::string>{"typed-by-hand"});

  submit = start(kNeedle, "vc-skip");
  EXPECT_EQ(next(*submit).kind, DuplexFrameKind::pre);
  submit->decide(DuplexPreDecision::abort);
  awaitReal(submit->expectEnd());
  EXPECT_EQ(awaitReal(submit->finish()), kDuplexDone);
  EXPECT_FALSE(contains(tmux().capturePane("=vc-skip:"), "Fix the bug"));
  EXPECT_EQ(test::fakeAgentPrompts(transcript).size(), 1u);
}

TEST_P(DuplexSubmitTest, failures_end_with_their_status_and_leave_no_buffer) {
  startAgent("vc-present");
  // Input closed while the script waits for a decision.
  auto submit = start(kNeedle, "vc-present");
  EXPECT_EQ(next(*submit).kind, DuplexFrameKind::pre);
  submit->closeInput();
  awaitReal(submit->expectEnd());
  EXPECT_EQ(awaitReal(submit->finish()), kDuplexInputEnded);

  // Dropped while the script waits: it is not left waiting.
  submit = start(kNeedle, "vc-present");
  EXPECT_EQ(next(*submit).kind, DuplexFrameKind::pre);
  auto finished = submit->finish().start();
  submit.reset();
  EXPECT_TRUE(test::runUntilReal(loop(), [&] { return finished.isCompleted(); }));
  EXPECT_EQ(finished.value(), kDuplexInputEnded);

  // A session that does not exist: the paste fails.
  submit = start(kNeedle, "vc-absent");
  auto pre = next(*submit);
  EXPECT_EQ(pre.pane, "");
  submit->decide(DuplexPreDecision::paste);
  // Its output ends where the next frame was due.
  try {
    next(*submit);
    ADD_FAILURE() << "a frame after the failed paste";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), "Truncated duplex frame");
  }
  EXPECT_EQ(awaitReal(submit->finish()), kDuplexPasteFailed);

  // Words the script does not know, and input that ends before the prompt.
  const std::pair<std::string, int> inputs[] = {
      {duplexPromptLine(kPrompt) + duplexNeedleLine(kNeedle) + "paste\n", kDuplexUnknownDecision},
      {duplexPromptLine(kPrompt), kDuplexInputEnded},
      {"", kDuplexInputEnded},
  };
  for (const auto& [input, status] : inputs) {
    SCOPED_TRACE(input);
    auto script = submitTextDuplexCommand("vc-present");
    auto session = awaitReal(sessionHandle()->openDuplexExec(shCommand(script.command)));
    StreamSubscription output = session->stdoutStream().listen([](const Bytes&) {});
    session->stdinSink().add(Bytes(input.begin(), input.end()));
    session->stdinSink().close();
    auto done = session->done();
    EXPECT_TRUE(test::runUntilReal(loop(), [&] { return done.isCompleted(); }));
    EXPECT_EQ(done.value(), status);
  }
  EXPECT_TRUE(vcinBuffers().empty());
}

// Every run of eight characters of `text`.
std::unordered_set<std::string> runsOfEight(const std::string& text) {
  std::unordered_set<std::string> runs;
  for (std::size_t i = 0; i + 8 <= text.size(); ++i) runs.insert(text.substr(i, 8));
  return runs;
}

// Command lines are for every user of the host to read: while prompts are
// delivered, `ps` is read every 5 ms, and none of its readings may hold a
// piece of a prompt.
TEST_P(DuplexSubmitTest, no_command_line_shows_a_piece_of_the_prompt_during_delivery) {
  std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string longPrompt;
  unsigned seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    longPrompt += alphabet[(seed >> 16) % alphabet.size()];
  }
  const std::string prompts[] = {"q7Zk2mWx9P", longPrompt};
  std::atomic<bool> sampling{true};
  std::vector<std::string> samples;
  std::thread sampler([&] {
    while (sampling.load()) {
      if (FILE* ps = ::popen("ps -eo args 2>/dev/null", "r")) {
        std::string reading;
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, ps)) > 0) reading.append(buffer, got);
        ::pclose(ps);
        samples.push_back(std::move(reading));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (const auto& prompt : prompts) {
    SCOPED_TRACE(prompt.size());
    const std::string name = "vc-ps" + std::to_string(prompt.size());
    auto transcript = startAgent(name);
    // As the application picks it: the prompt's last sixteen non-blank characters.
    auto submit = start(prompt.substr(prompt.size() - std::min<std::size_t>(16, prompt.size())), name, prompt);
    EXPECT_EQ(next(*submit).kind, DuplexFrameKind::pre);
    submit->decide(DuplexPreDecision::paste);
    EXPECT_EQ(frameAfterEnter(*submit).kind, DuplexFrameKind::final);
    EXPECT_EQ(awaitReal(submit->finish()), kDuplexDone);
    EXPECT_EQ(test::fakeAgentPrompts(transcript), std::vector<std::string>{prompt});
  }
  sampling = false;
  sampler.join();
  ASSERT_GT(samples.size(), 10u) << "ps was hardly read";
  for (const auto& prompt : prompts) {
    const auto runs = runsOfEight(prompt);
    for (const auto& sample : samples) {
      for (std::size_t i = 0; i + 8 <= sample.size(); ++i) {
        if (runs.count(sample.substr(i, 8)) != 0) {
          ADD_FAILURE() << "a command line shows \"" << sample.substr(i, 8) << "\" of a prompt";
          return;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sshd, DuplexSubmitTest, ::testing::Values(test::TmuxHostRoute::sshd), test::routeName);

}  // namespace
}  // namespace vessa
