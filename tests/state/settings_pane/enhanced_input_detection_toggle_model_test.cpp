/*
 * Checks the switch that installs or removes a hook on a host, first as plain row and message
 * values, then as a model working against a private sshd. A change to on goes through the confirm
 * answer, then edits the settings file on the host, and the enabled-hosts set follows. The fixture
 * records questions, failures and the busy flag at each notification, so a test can compare what
 * the user saw with what is on disk. The sshd and the set must exist before the model and outlast
 * it.
 */
#include "state/settings_pane/enhanced_input_detection_toggle_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/agent_cli/enhanced_input_detection_hosts.h"
#include "support/english_texts.h"
#include "support/file_helpers.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The row's value comes from the set and its usability from the busy flag alone, so a loading or
// failed set leaves the switch usable but off.
TEST(EnhancedInputDetectionRow, is_on_only_while_the_known_set_holds_the_host_and_usable_unless_busy) {
  using Hosts = std::set<std::string>;
  const auto failed = std::make_exception_ptr(std::runtime_error("config unreadable"));
  struct Case {
    const char* name;
    AsyncValue<Hosts> hosts;
    bool busy;
    bool value;
    bool enabled;
  };
  // Earlier data is treated differently in two cases: a reload that still carries "box" keeps the
  // switch on, while an error carrying the same set turns it off. While busy the value stays true
  // and only enabled becomes false.
  const Case cases[] = {
      {"still loading", AsyncValue<Hosts>::loading(), false, false, true},
      {"failed to load", AsyncValue<Hosts>::error(failed), false, false, true},
      {"failed after holding the host", AsyncValue<Hosts>::error(failed).withPrevious(AsyncValue<Hosts>::data(Hosts{"box"})),
       false, false, true},
      {"another host enabled", AsyncValue<Hosts>::data(Hosts{"local"}), false, false, true},
      {"this host enabled", AsyncValue<Hosts>::data(Hosts{"local", "box"}), false, true, true},
      {"reloading with this host", AsyncValue<Hosts>::loading().withPrevious(AsyncValue<Hosts>::data(Hosts{"box"})),
       false, true, true},
      {"busy", AsyncValue<Hosts>::data(Hosts{"box"}), true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = enhancedInputDetectionRow(*test::english, c.hosts, "box", c.busy);
    EXPECT_EQ(row.title, "Enhanced input detection");
    EXPECT_EQ(row.subtitle, "A small Claude Code hook shows pending questions immediately.");
    EXPECT_EQ(row.value, c.value);
    EXPECT_EQ(row.enabled, c.enabled);
  }
}

// The same error text is appended to both failure messages; the flag only chooses between enable
// and disable.
TEST(EnhancedInputDetectionRow, the_confirmation_names_the_host_and_failures_carry_the_error) {
  EXPECT_EQ(enhancedInputDetectionConfirmation(*test::english, "10.0.0.7"),
            (EnhancedInputDetectionConfirmation{
                "Enable enhanced input detection?",
                "This adds a small Claude Code hook on \"10.0.0.7\". It edits ~/.claude/settings.json, backs it up, "
                "and removes the hook when disabled.",
                "Enable"}));
  EXPECT_EQ(enhancedInputDetectionFailure(*test::english, true, "No route to host."),
            "Couldn't enable enhanced input detection. Try again. No route to host.");
  EXPECT_EQ(enhancedInputDetectionFailure(*test::english, false, "No route to host."),
            "Couldn't disable enhanced input detection. Try again. No route to host.");
}

// The switch of host "box", served by a private sshd, over the real
// enabled-hosts set; the answers it is given are recorded.
class EnhancedInputDetectionToggleModelTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the code
    // below would go on without the fixture's setup.
    if (IsSkipped()) return;
    sshd_ = &addHost("box");
    watch_ = real_->listen(enhancedInputDetectionHostsProvider, [](const auto&, const auto&) {});
    // The host is known by the id "box" in the set but by the label "Build box" in the question,
    // so a mix-up of the two shows in the tests. The callback can run while model_ is still null,
    // and then it records false.
    model_ = std::make_unique<EnhancedInputDetectionToggleModel>(*real_, test::english, "box", "Build box", [this] {
      busySeen_.push_back(model_ ? model_->busy() : false);
    });
  }
  void TearDown() override {
    // The model was built on the container that the base fixture owns, so it goes first, then the
    // subscription, then the fixture. This also runs after a skipped SetUp, when model_ is null
    // and the reset does nothing.
    model_.reset();
    watch_.close();
    SshdHostsFixture::TearDown();
  }

  // Gives the same answer to each question and records only its description, so the size of asked_
  // is the number of times the user was asked.
  EnhancedInputDetectionToggleModel::Answers answering(bool confirm) {
    return {.confirm = [this, confirm](EnhancedInputDetectionConfirmation asked) -> Task<bool> {
              asked_.push_back(asked.description);
              co_return confirm;
            },
            .failed = [this](std::string text) { failures_.push_back(std::move(text)); }};
  }
  // The set as it stands once loaded.
  std::set<std::string> enabled() {
    // Runs the loop until the provider has a value. If none arrives the check fails without
    // stopping the test, and the empty set below is returned instead of following a null pointer.
    EXPECT_TRUE(runUntil([&] { return real_->read(enhancedInputDetectionHostsProvider).hasValue(); }));
    const auto* hosts = real_->read(enhancedInputDetectionHostsProvider).valueOrNull();
    return hosts != nullptr ? *hosts : std::set<std::string>();
  }
  fs::path settings() const { return sshd_->home() / ".claude/settings.json"; }
  // The hook is recognised by its script name in the settings file; a missing file counts as not
  // installed.
  bool hookInstalled() const {
    return fs::exists(settings()) && test::readWholeFile(settings()).find("prompt_capture.py") != std::string::npos;
  }

  test::SshdFixture* sshd_ = nullptr;
  ProviderSubscription watch_;
  std::unique_ptr<EnhancedInputDetectionToggleModel> model_;
  std::vector<std::string> asked_;
  std::vector<std::string> failures_;
  std::vector<bool> busySeen_;
};

TEST_F(EnhancedInputDetectionToggleModelTest, turning_on_asks_first_and_a_cancel_changes_nothing) {
  // Loading the set here also confirms the starting state, and the notifications recorded so far
  // are dropped so that the counts below belong to the change alone.
  EXPECT_TRUE(enabled().empty());
  busySeen_.clear();
  run(model_->change(true, answering(false)));

  EXPECT_EQ(asked_, (std::vector<std::string>{"This adds a small Claude Code hook on \"Build box\". It edits "
                                              "~/.claude/settings.json, backs it up, and removes the hook when disabled."}));
  EXPECT_EQ(std::count(busySeen_.begin(), busySeen_.end(), true), 0) << "it never went busy";
  EXPECT_FALSE(busySeen_.empty()) << "the view is told to put the switch back";
  EXPECT_TRUE(failures_.empty());
  EXPECT_TRUE(enabled().empty());
  EXPECT_FALSE(fs::exists(settings())) << "nothing reached the host";
  EXPECT_FALSE(model_->row().value);
}

TEST_F(EnhancedInputDetectionToggleModelTest, confirmed_it_installs_then_turning_off_removes_without_asking) {
  // Existing settings are written first so that the test can tell an edit from an overwrite: the
  // backup must equal this text exactly, and the theme must outlive the removal of the hook.
  fs::create_directories(settings().parent_path());
  { std::ofstream(settings()) << R"({"theme":"dark"})"; }

  run(model_->change(true, answering(true)));
  EXPECT_EQ(asked_.size(), 1u);
  // The streamed text is evaluated only when the check fails, and then the list has a first
  // element.
  EXPECT_TRUE(failures_.empty()) << failures_.front();
  EXPECT_EQ(enabled(), std::set<std::string>{"box"});
  EXPECT_TRUE(model_->row().value);
  EXPECT_TRUE(hookInstalled());
  EXPECT_EQ(test::readWholeFile(settings().string() + ".vessalink-bak"), R"({"theme":"dark"})");

  // Cleared so that the first entry belongs to turning off; it must already be true, meaning the
  // view hears of the busy state before the work ends.
  busySeen_.clear();
  run(model_->change(false, answering(true)));
  EXPECT_EQ(asked_.size(), 1u) << "turning off asks nothing";
  EXPECT_EQ(busySeen_.front(), true) << "busy from the start";
  EXPECT_FALSE(model_->busy());
  EXPECT_TRUE(failures_.empty());
  EXPECT_TRUE(enabled().empty());
  EXPECT_FALSE(model_->row().value);
  EXPECT_FALSE(hookInstalled());
  EXPECT_NE(test::readWholeFile(settings()).find("dark"), std::string::npos) << "the user's own settings stay";
}

TEST_F(EnhancedInputDetectionToggleModelTest, an_unreachable_host_reports_the_failure_and_stays_off) {
  // Stopped after the model was built, so the failure comes from the change itself and not from
  // the setup.
  sshd_->stop();
  run(model_->change(true, answering(true)));

  ASSERT_EQ(failures_.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the text depends on the connection error and is only required not to be empty.
  EXPECT_EQ(failures_.front().rfind("Couldn't enable enhanced input detection. Try again. ", 0), 0u) << failures_.front();
  EXPECT_GT(failures_.front().size(), std::string("Couldn't enable enhanced input detection. Try again. ").size())
      << "the error's own text follows";
  EXPECT_TRUE(enabled().empty());
  EXPECT_EQ(model_->row(), (EnhancedInputDetectionRow{"Enhanced input detection",
                                                      "A small Claude Code hook shows pending questions immediately.",
                                                      false, true}));
}

TEST_F(EnhancedInputDetectionToggleModelTest, a_confirmation_answered_after_the_switch_went_away_does_nothing) {
  // The lambda holds a copy of this completer, and the test relies on both copies sharing one
  // result: completing the outer one wakes the question.
  Completer<bool> answer;
  auto change = model_->change(true, {.confirm = [answer](EnhancedInputDetectionConfirmation) -> Task<bool> {
                                        co_return co_await answer.future();
                                      },
                                      .failed = [this](std::string text) { failures_.push_back(std::move(text)); }})
                    .start();
  // Lets the change run up to the open question. Without this step the model could be gone before
  // anything was asked, and the late answer would not be tested.
  runUntilIdle();
  model_.reset();
  answer.complete(true);
  // The change must still finish after its model is destroyed; waiting for it here makes the
  // checks below see its final effect.
  await(change);

  EXPECT_TRUE(enabled().empty());
  EXPECT_FALSE(fs::exists(settings()));
  EXPECT_TRUE(failures_.empty());
}

}  // namespace
}  // namespace vessa
