#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/base/errors.h"
#include "core/async/worker_pool.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::keyringPromptWindowClass;

// Generous: a loaded machine may take long to start the prompter.
constexpr auto promptLimit = std::chrono::seconds(60);

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string codeOf(const std::exception_ptr& error) {
  const auto* platform = errorAs<PlatformError>(error);
  return platform == nullptr ? "not a keyring error: " + describeError(error) : platform->code();
}

// A login keyring locked under a user who signed in before: what it holds
// can be read only through its unlock prompt.
// First in this file: a test below kills its bus, which the process's shared
// session bus connection then stays on.
class LockedKeyringPromptTest : public test::LoopTest {
 protected:
  void expectPrompt(const char* when) {
    ASSERT_TRUE(display_.waitForWindow(keyringPromptWindowClass, promptLimit)) << "no unlock prompt " << when;
  }

  test::PrivateDisplay display_;
  test::PrivateKeyring keyringDaemon_{test::KeyringSetup::loginWithPrompts};
  test::TempDir dir_;
  std::shared_ptr<LinuxSecretFallbackStore> fallback_ =
      std::make_shared<LinuxSecretFallbackStore>([base = dir_.path()] { return base; });
  std::shared_ptr<SecretServiceKeyring> keyring_ = std::make_shared<SecretServiceKeyring>();
  KeyStore keys_{fallback_, keyring_};
};

TEST_F(LockedKeyringPromptTest, a_read_asks_to_unlock_fails_as_locked_when_declined_and_reads_the_value_when_unlocked) {
  run(keys_.write("h1", "kept-secret"));
  keyringDaemon_.lockDefaultCollection();

  auto declined = keys_.read("h1").start();
  runUntilIdle();
  expectPrompt("for a read");
  ASSERT_TRUE(display_.dismissWindow(keyringPromptWindowClass, promptLimit));
  const auto error = failureOf(std::move(declined));
  const auto* unreadable = errorAs<KeyringValueUnreadable>(error);
  ASSERT_NE(unreadable, nullptr) << describeError(error);
  EXPECT_EQ(unreadable->code(), keyringLockedCode);

  // Asked again, as a user's retry asks.
  auto unlocked = keys_.read("h1").start();
  runUntilIdle();
  expectPrompt("for the read after a declined one");
  ASSERT_TRUE(display_.answerWindow(keyringPromptWindowClass, test::privateKeyringPassword, promptLimit));
  EXPECT_EQ(await(std::move(unlocked)), "kept-secret");
}

// A new user's keyring: no collection yet, so the first write opens the
// "choose a password for the new keyring" prompt, on a display of the test's own.
class KeyringPromptTest : public test::LoopTest {
 protected:
  fs::path fileOf(const std::string& key) const {
    return dir_.path() / "secrets" / LinuxSecretFallbackStore::fileNameFor(key);
  }

  void expectPrompt(const char* when) {
    ASSERT_TRUE(display_.waitForWindow(keyringPromptWindowClass, promptLimit)) << "no keyring prompt " << when;
  }

  // The outcome of `future`, failing the test when a keyring prompt shows
  // before it completes.
  template <class T>
  T awaitAskingNothing(Future<T> future) {
    auto deadline = std::chrono::steady_clock::now() + promptLimit;
    while (!future.isCompleted() && std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      if (display_.showsWindow(keyringPromptWindowClass)) {
        ADD_FAILURE() << "the keyring asked again";
        display_.dismissWindow(keyringPromptWindowClass, promptLimit);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return await(std::move(future));
  }

  // A raw keyring write on a worker, as the store's promotion makes one.
  Future<void> keyringWrite(std::shared_ptr<SecretServiceKeyring> keyring) {
    auto job = [keyring] { keyring->write("host_key_raw", "raw-secret"); };
    auto started = WorkerPool::shared().run(std::move(job)).start();
    runUntilIdle();
    return started;
  }

  test::PrivateDisplay display_;
  test::PrivateKeyring keyringDaemon_{test::KeyringSetup::noDefaultCollection};
  test::TempDir dir_;
  std::shared_ptr<LinuxSecretFallbackStore> fallback_ =
      std::make_shared<LinuxSecretFallbackStore>([base = dir_.path()] { return base; });
  std::shared_ptr<SecretServiceKeyring> keyring_ = std::make_shared<SecretServiceKeyring>();
  KeyStore keys_{fallback_, keyring_};
};

TEST_F(KeyringPromptTest, a_dismissed_prompt_keeps_secrets_in_their_files_without_asking_again_until_the_next_start) {
  auto first = keys_.write("h1", "first-secret").start();
  runUntilIdle();
  expectPrompt("for the first write");
  ASSERT_TRUE(display_.dismissWindow(keyringPromptWindowClass, promptLimit));
  await(std::move(first));
  EXPECT_EQ(contents(fileOf("host_key_h1")), R"({"host_key_h1":"first-secret"})");

  // Writes, and reads of staged secrets (which promote), go on from the files.
  awaitAskingNothing(keys_.write("h2", "second-secret").start());
  EXPECT_EQ(contents(fileOf("host_key_h2")), R"({"host_key_h2":"second-secret"})");
  EXPECT_EQ(awaitAskingNothing(keys_.read("h1").start()), "first-secret");
  EXPECT_EQ(awaitAskingNothing(keys_.read("never-written").start()), std::nullopt);

  // The next start has a keyring of its own, which tries the promotion again.
  KeyStore nextStart(fallback_, std::make_shared<SecretServiceKeyring>());
  auto read = nextStart.read("h1").start();
  runUntilIdle();
  expectPrompt("when the next start promotes a staged secret");
  ASSERT_TRUE(display_.dismissWindow(keyringPromptWindowClass, promptLimit));
  EXPECT_EQ(await(std::move(read)), "first-secret");
  EXPECT_EQ(contents(fileOf("host_key_h1")), R"({"host_key_h1":"first-secret"})");
}

TEST_F(KeyringPromptTest, stopping_the_keyring_ends_the_call_waiting_on_a_prompt_and_fails_later_ones_at_once) {
  auto waiting = keyringWrite(keyring_);
  expectPrompt("for a write");
  keyring_->stop();
  EXPECT_EQ(codeOf(failureOf(std::move(waiting))), keyringUnavailableCode);
  // The prompter owns the prompt the stopped call waited on and may keep it
  // up a while; the user closes it, and only a new prompt counts below.
  ASSERT_TRUE(display_.dismissWindow(keyringPromptWindowClass, promptLimit));

  // The store still keeps what it is given, in its files.
  awaitAskingNothing(keys_.write("h1", "after-stop").start());
  EXPECT_EQ(contents(fileOf("host_key_h1")), R"({"host_key_h1":"after-stop"})");
  EXPECT_EQ(awaitAskingNothing(keys_.read("h1").start()), "after-stop");
}

TEST_F(KeyringPromptTest, a_bus_that_goes_away_fails_the_waiting_call_and_the_store_goes_on_from_its_files) {
  auto waiting = keyringWrite(keyring_);
  expectPrompt("for a write");
  keyringDaemon_.bus().kill();
  EXPECT_EQ(codeOf(failureOf(std::move(waiting))), keyringUnavailableCode);

  run(keys_.write("h1", "after-the-bus"));
  EXPECT_EQ(contents(fileOf("host_key_h1")), R"({"host_key_h1":"after-the-bus"})");
  EXPECT_EQ(run(keys_.read("h1")), "after-the-bus");
}

}  // namespace
}  // namespace vessa
