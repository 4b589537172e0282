#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "data/keyring/key_store.h"
#include "support/private_keyring.h"

namespace vessa {
namespace {

using test::keyringPromptWindowClass;
using ::testing::HasSubstr;
using ::testing::Not;

// Generous: a loaded machine may take long to start the prompter.
constexpr auto promptLimit = std::chrono::seconds(60);

constexpr char keptSecret[] = "kept-secret-value";

// How a keyring call ended: an empty code when it succeeded.
struct Outcome {
  std::string code;
  std::string message;
};

Outcome outcomeOf(const std::function<void()>& call) {
  try {
    call();
    return {};
  } catch (const PlatformError& error) {
    return {error.code(), error.what()};
  }
}

// A blocking keyring call on a thread of its own, as the host setup runs it
// on a worker. One a failed assertion leaves waiting on a prompt is stopped
// rather than waited for, since nobody answers that prompt.
class BackgroundCall {
 public:
  BackgroundCall(SecretServiceKeyring& keyring, std::function<void()> call)
      : keyring_(keyring),
        outcome_(std::async(std::launch::async, [call = std::move(call)] { return outcomeOf(call); })) {}
  ~BackgroundCall() {
    if (outcome_.valid() && outcome_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) keyring_.stop();
  }
  BackgroundCall(const BackgroundCall&) = delete;
  BackgroundCall& operator=(const BackgroundCall&) = delete;

  Outcome outcome() {
    if (outcome_.wait_for(promptLimit) != std::future_status::ready) {
      ADD_FAILURE() << "the keyring call did not end";
      keyring_.stop();
    }
    return outcome_.get();
  }

 private:
  SecretServiceKeyring& keyring_;
  std::future<Outcome> outcome_;
};

// What a host setup finds before it stores secrets. No prompt can show here,
// so neither call may need the user to get its answer.
TEST(KeyringReadinessTest, check_and_prepare_name_the_one_state_that_keeps_the_keyring_from_taking_secrets) {
  struct Case {
    const char* name;
    std::function<void(std::optional<test::PrivateKeyring>&, std::optional<test::NoSessionBus>&)> arrange;
    std::string checkCode;
    std::string prepareCode;
  };
  // One keyring throughout, as the process keeps one while the user sets up the desktop's.
  SecretServiceKeyring keyring;
  const std::vector<Case> cases = {
      {"unlocked login keyring", [](auto& daemon, auto&) { daemon.emplace(); }, "", ""},
      {"locked default collection",
       [&](auto& daemon, auto&) {
         daemon.emplace();
         keyring.write("host_key_h1", keptSecret);
         daemon->lockDefaultCollection();
       },
       keyringLockedCode, keyringLockedCode},
      {"no default collection",
       [](auto& daemon, auto&) { daemon.emplace(test::KeyringSetup::noDefaultCollection); }, keyringMissingCode,
       keyringMissingCode},
      {"keyring daemon stopped",
       [](auto& daemon, auto&) {
         daemon.emplace();
         daemon->stopKeyring();
       },
       keyringUnavailableCode, keyringUnavailableCode},
      {"no session bus", [](auto&, auto& noBus) { noBus.emplace(); }, keyringUnavailableCode,
       keyringUnavailableCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A prompter the bus starts must find no display to ask on.
    test::ScopedEnvironment noDisplay;
    noDisplay.set("DISPLAY", std::nullopt);
    noDisplay.set("WAYLAND_DISPLAY", std::nullopt);
    std::optional<test::PrivateKeyring> daemon;
    std::optional<test::NoSessionBus> noBus;
    c.arrange(daemon, noBus);

    const auto checked = outcomeOf([&] { keyring.checkKeyring(); });
    EXPECT_EQ(checked.code, c.checkCode) << checked.message;
    const auto prepared = outcomeOf([&] { keyring.prepareKeyring(); });
    EXPECT_EQ(prepared.code, c.prepareCode) << prepared.message;
    for (const auto& outcome : {checked, prepared}) EXPECT_THAT(outcome.message, Not(HasSubstr(keptSecret)));
    // A prepare that could not help leaves the state as the check found it.
    EXPECT_EQ(outcomeOf([&] { keyring.checkKeyring(); }).code, c.checkCode);
  }
}

// The keyring's own prompts, on a display of the test's own, answered or
// declined as the user would.
class KeyringPrepareTest : public ::testing::Test {
 protected:
  explicit KeyringPrepareTest(test::KeyringSetup setup) : keyringDaemon_(setup) {}

  void expectPrompt(const char* when) {
    ASSERT_TRUE(display_.waitForWindow(keyringPromptWindowClass, promptLimit)) << "no keyring prompt " << when;
  }

  Outcome check() { return outcomeOf([&] { keyring_.checkKeyring(); }); }

  test::PrivateDisplay display_;
  test::PrivateKeyring keyringDaemon_;
  SecretServiceKeyring keyring_;
};

class LockedKeyringPrepareTest : public KeyringPrepareTest {
 protected:
  LockedKeyringPrepareTest() : KeyringPrepareTest(test::KeyringSetup::loginWithPrompts) {}
};

TEST_F(LockedKeyringPrepareTest, prepare_unlocks_through_the_password_prompt_and_asks_again_after_a_dismissal) {
  keyring_.write("host_key_h1", keptSecret);
  keyringDaemon_.lockDefaultCollection();
  ASSERT_EQ(check().code, keyringLockedCode);

  BackgroundCall declined(keyring_, [&] { keyring_.prepareKeyring(); });
  expectPrompt("to unlock");
  ASSERT_TRUE(display_.dismissWindow(keyringPromptWindowClass, promptLimit));
  const auto dismissed = declined.outcome();
  EXPECT_EQ(dismissed.code, keyringLockedCode) << dismissed.message;
  EXPECT_EQ(check().code, keyringLockedCode);
  // Remembered as any dismissed prompt: a write fails at once instead of asking again.
  BackgroundCall write(keyring_, [&] { keyring_.write("host_key_h2", "while-declined"); });
  EXPECT_EQ(write.outcome().code, keyringLockedCode);
  EXPECT_FALSE(display_.showsWindow(keyringPromptWindowClass)) << "the write asked again";

  BackgroundCall unlocking(keyring_, [&] { keyring_.prepareKeyring(); });
  expectPrompt("for the prepare the user asks for after a dismissed one");
  ASSERT_TRUE(display_.answerWindow(keyringPromptWindowClass, test::privateKeyringPassword, promptLimit));
  const auto unlocked = unlocking.outcome();
  EXPECT_EQ(unlocked.code, "") << unlocked.message;
  EXPECT_EQ(check().code, "");

  // Writes go through again, next to what the collection held while locked.
  keyring_.write("host_key_h2", "after-unlock");
  EXPECT_EQ(keyring_.read("host_key_h1"), std::string(keptSecret));
  EXPECT_EQ(keyring_.read("host_key_h2"), "after-unlock");
}

class MissingKeyringPrepareTest : public KeyringPrepareTest {
 protected:
  MissingKeyringPrepareTest() : KeyringPrepareTest(test::KeyringSetup::noDefaultCollection) {}
};

TEST_F(MissingKeyringPrepareTest,
       prepare_creates_the_default_collection_through_its_prompt_and_asks_again_after_a_dismissal) {
  ASSERT_EQ(check().code, keyringMissingCode);

  BackgroundCall declined(keyring_, [&] { keyring_.prepareKeyring(); });
  expectPrompt("to create the keyring");
  ASSERT_TRUE(display_.dismissWindow(keyringPromptWindowClass, promptLimit));
  const auto dismissed = declined.outcome();
  EXPECT_EQ(dismissed.code, keyringMissingCode) << dismissed.message;
  EXPECT_EQ(check().code, keyringMissingCode);

  BackgroundCall creating(keyring_, [&] { keyring_.prepareKeyring(); });
  expectPrompt("for the prepare the user asks for after a dismissed one");
  ASSERT_TRUE(display_.answerNewPasswordWindow(keyringPromptWindowClass, test::privateKeyringPassword, promptLimit));
  const auto created = creating.outcome();
  EXPECT_EQ(created.code, "") << created.message;
  EXPECT_EQ(check().code, "");

  // The new collection takes secrets without asking anything more.
  BackgroundCall write(keyring_, [&] { keyring_.write("host_key_h1", keptSecret); });
  EXPECT_EQ(write.outcome().code, "");
  EXPECT_FALSE(display_.showsWindow(keyringPromptWindowClass)) << "the write asked again";
  EXPECT_EQ(keyring_.read("host_key_h1"), std::string(keptSecret));
}

}  // namespace
}  // namespace vessa
