/*
 * Runs the key store against real files and a private keyring, and checks where a secret ends up
 * as that keyring comes, goes or locks. A value is staged in a JSON file of its own, and once the
 * keyring answers it moves there and the file is left as {}. A delete leaves a null entry that
 * hides whatever the keyring still holds. Tests act through the fixture's KeyStore on its loop,
 * then inspect files and keyring directly, so a store that merely agrees with itself does not
 * pass. The tests at the end leave the files out and use the keyring classes alone.
 */
#include "data/keyring/key_store.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/errors.h"
#include "data/keyring/secret_file_fallback.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::LoopTest;
using ::testing::HasSubstr;
using ::testing::Not;

// The store adds the prefix itself: tests pass "h1" to KeyStore, but the file helpers and the
// direct keyring helpers need this full key.
constexpr char h1Key[] = "host_key_h1";
// Spelled out rather than computed, so the first test fails if fileNameFor ever maps the key to
// another name, which would orphan files already on disk.
constexpr char h1File[] = "key-87ed53621b9e38285ac4dabc9fa3dc20027cfb3a57e08a7c379de290f3ce1e2f.json";
// Entries written under this schema are separate from those of a default SecretServiceKeyring, so
// the same key can hold a different value in each.
constexpr char legacySchema[] = "com.vessalink.VessaLink.Secret.Legacy";

// A missing file reads as an empty string, not an error, so comparing with "{}" also proves that
// the file exists.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mode is set explicitly and does not depend on the umask, but directories created on the way
// keep their default mode. Tests that care about the directory's mode set it themselves or expect
// the store to tighten it.
void writeFile(const fs::path& path, const std::string& text,
               fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything reads it.
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// Every entry below `root` with the content of its regular files.
std::map<std::string, std::string> treeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    auto name = fs::relative(entry.path(), root).string();
    // Names are relative to the root and non-files get a marker, so comparing two snapshots also
    // shows an added or removed directory, not just changed content.
    tree[name] = entry.is_regular_file() ? contents(entry.path()) : "(not a file)";
  }
  return tree;
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  // lstat reports on a link itself rather than its target. A failure is recorded without ending
  // the test, and the zeroed struct then gives mode 0.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The store objects live for the whole test while the keyring behind them is switched on and off,
// so the tests cover one running process that sees its keyring appear or vanish.
class SecretStoreTest : public LoopTest {
 protected:
  fs::path base() const { return dir_ / "support"; }
  fs::path secrets() const { return base() / "secrets"; }
  fs::path fileOf(const std::string& key) const { return secrets() / LinuxSecretFallbackStore::fileNameFor(key); }

  // Both switches take down the opposite state before setting up their own, so a private daemon
  // and a missing bus are never in place together.
  void withoutKeyring() {
    keyringDaemon_.reset();
    noBus_.emplace();
  }
  void withKeyring() {
    noBus_.reset();
    // A daemon already running is kept along with its entries; emplacing again would destroy it
    // and start another.
    if (!keyringDaemon_) keyringDaemon_.emplace();
  }

  // Looks into the keyring directly, past the store under test.
  static std::optional<std::string> keyringHolds(const std::string& key) { return SecretServiceKeyring().read(key); }
  // Bypasses the fallback store, so the key's file stays as it was and the two can be made to
  // disagree.
  static void putInKeyring(const std::string& key, const std::string& value) {
    SecretServiceKeyring().write(key, value);
  }

  // Asks the fallback store directly, with the full key. The result's first field tells a deleted
  // key, {true, nullopt}, from a staged value, {false, value}; KeyStore::read returns just the
  // optional value.
  SecureReadResult readSecure(const std::string& key) { return run(fallback_->readSecure(key, keyring_)); }

  test::TempDir dir_;
  std::optional<test::NoSessionBus> noBus_;
  std::optional<test::PrivateKeyring> keyringDaemon_;
  // Declared after dir_ because the initializer calls base(), which reads dir_; keys_ in turn
  // needs both pointers below, so the member order matters. The lambda holds its own copy of the
  // path.
  std::shared_ptr<LinuxSecretFallbackStore> fallback_ =
      std::make_shared<LinuxSecretFallbackStore>([base = base()] { return base; });
  std::shared_ptr<SecureKeyring> keyring_ = std::make_shared<SecretServiceKeyring>();
  KeyStore keys_{fallback_, keyring_};
};

std::string messageOf(const std::exception_ptr& error) { return describeError(error); }

TEST_F(SecretStoreTest, first_write_without_keyring_stages_a_private_file_that_reads_back) {
  withoutKeyring();
  const auto file = secrets() / h1File;
  // Left by a write that was interrupted before its rename.
  writeFile(file.string() + ".tmp", "partial");
  test::LogCapture logs;
  run(keys_.write("h1", "ssh-secret-1"));

  EXPECT_EQ(fileOf(h1Key), file);
  // Compared as exact text, so a change in spacing or layout of the stored JSON fails here too.
  EXPECT_EQ(contents(file), R"({"host_key_h1":"ssh-secret-1"})");
  EXPECT_EQ(modeOf(file), 0600u);
  // writeFile above created this directory with default permissions, so 0700 shows the store
  // tightening an existing directory, not just creating one properly.
  EXPECT_EQ(modeOf(secrets()), 0700u);
  EXPECT_EQ(modeOf(secrets() / ".lock"), 0600u);
  // The leftover must neither block the new write nor survive it.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_EQ(run(keys_.read("h1")), "ssh-secret-1");
  EXPECT_TRUE(run(linuxSecretFallbackInUse(fallback_)));

  // The capture began before the write, so it covers the write, the read and the in-use check.
  for (const auto& line : logs.lines()) EXPECT_THAT(line, Not(HasSubstr("ssh-secret-1")));
}

TEST_F(SecretStoreTest, keyring_coming_back_takes_the_staged_secret_on_the_next_read) {
  withoutKeyring();
  run(keys_.write("h1", "staged-while-away"));
  withKeyring();

  EXPECT_EQ(run(keys_.read("h1")), "staged-while-away");
  // The file is emptied, not removed. An existing {} says the value was handed to the keyring,
  // while no file means the key was never stored; a read with the keyring away depends on that
  // difference.
  EXPECT_EQ(contents(fileOf(h1Key)), "{}");
  EXPECT_EQ(keyringHolds(h1Key), "staged-while-away");
  EXPECT_FALSE(run(linuxSecretFallbackInUse(fallback_)));
  EXPECT_EQ(run(keys_.read("h1")), "staged-while-away");
}

TEST_F(SecretStoreTest, writes_with_keyring_present_land_in_the_keyring_under_the_prefixed_key) {
  withKeyring();
  run(keys_.write("h1", "first"));
  EXPECT_EQ(contents(fileOf(h1Key)), "{}");
  EXPECT_EQ(keyringHolds(h1Key), "first");
  // The bare name must not be used as a keyring key.
  EXPECT_EQ(keyringHolds("h1"), std::nullopt);

  run(keys_.write("h1", "second"));
  EXPECT_EQ(keyringHolds(h1Key), "second");
  EXPECT_EQ(run(keys_.read("h1")), "second");
  EXPECT_EQ(run(keys_.read("never-written")), std::nullopt);
}

TEST_F(SecretStoreTest, delete_hides_a_value_the_keyring_still_holds_until_the_delete_lands) {
  withKeyring();
  run(keys_.write("h1", "old"));
  // Stopping the daemon keeps its stored entries: "old" is there again after startKeyring below.
  keyringDaemon_->stopKeyring();

  run(keys_.remove("h1"));
  // Null means deleted, whereas {} sends the read on to the keyring. Writing {} here would bring
  // "old" back once the daemon returns.
  const std::string tombstone = R"({"host_key_h1":null})";
  EXPECT_EQ(contents(fileOf(h1Key)), tombstone);
  EXPECT_EQ(run(keys_.read("h1")), std::nullopt);
  EXPECT_EQ(readSecure(h1Key), (SecureReadResult{true, std::nullopt}));

  keyringDaemon_->startKeyring();
  EXPECT_EQ(keyringHolds(h1Key), "old");
  EXPECT_EQ(run(keys_.read("h1")), std::nullopt);
  EXPECT_EQ(keyringHolds(h1Key), std::nullopt) << "the read retried the keyring delete";
  // The null entry outlasts the delete it was waiting for; the next write is what replaces it.
  EXPECT_EQ(contents(fileOf(h1Key)), tombstone);

  run(keys_.write("h1", "new"));
  EXPECT_EQ(run(keys_.read("h1")), "new");
}

TEST_F(SecretStoreTest, damaged_per_key_file_gives_way_to_the_keyring_or_fails_without_quoting_it) {
  withKeyring();
  // One text per way to be damaged: JSON cut short, a top level that is not an object, and a value
  // that is not a string.
  const std::vector<std::string> damaged = {
      R"({"host_key_h1":"leak-me")",
      R"(["leak-me"])",
      R"({"host_key_h1":{"value":"leak-me"}})",
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    // Clears the "from-keyring" entry left by the previous round; with it in place the read would
    // succeed instead of failing.
    SecretServiceKeyring().remove(h1Key);
    writeFile(fileOf(h1Key), text);
    auto error = failureOf(keys_.read("h1"));
    EXPECT_THAT(messageOf(error), HasSubstr("Invalid secret fallback data"));
    EXPECT_THAT(messageOf(error), Not(HasSubstr("leak-me")));
    EXPECT_EQ(contents(fileOf(h1Key)), text) << "a failed read leaves the file as it was";

    putInKeyring(h1Key, "from-keyring");
    EXPECT_EQ(run(keys_.read("h1")), "from-keyring");
    // The successful read also repairs the file, which now defers to the keyring like any promoted
    // key.
    EXPECT_EQ(contents(fileOf(h1Key)), "{}");
  }
}

// With no file for the key, an unreachable keyring still gives "absent" rather than an error.
// Without that, a device with no keyring could not get as far as making its first key.
TEST_F(SecretStoreTest, without_a_keyring_a_key_never_stored_reads_as_absent_and_is_made_in_its_file) {
  withoutKeyring();
  // What a new device does first: read its key, find none, make one.
  EXPECT_EQ(run(keys_.read("device")), std::nullopt);
  run(keys_.write("device", "new-key"));
  EXPECT_EQ(run(keys_.read("device")), "new-key");
  EXPECT_EQ(modeOf(fileOf(KeyStore::keyFor("device"))), 0600u);
  EXPECT_EQ(modeOf(secrets()), 0700u);

  withKeyring();
  EXPECT_EQ(run(keys_.read("device")), "new-key");
  EXPECT_EQ(keyringHolds(KeyStore::keyFor("device")), "new-key") << "the keyring took the key once it answered";
  EXPECT_EQ(contents(fileOf(KeyStore::keyFor("device"))), "{}");
}

TEST_F(SecretStoreTest, a_value_kept_in_a_locked_or_stopped_keyring_fails_its_read_instead_of_reading_as_gone) {
  struct Case {
    const char* name;
    std::function<void(test::PrivateKeyring&)> takeAway;
    const char* code;
  };
  const Case cases[] = {
      {"locked", [](test::PrivateKeyring& daemon) { daemon.lockDefaultCollection(); }, keyringLockedCode},
      {"stopped", [](test::PrivateKeyring& daemon) { daemon.stopKeyring(); }, keyringUnavailableCode},
  };
  withKeyring();
  run(keys_.write("h1", "kept"));
  // The rest relies on this state: {} is the evidence that a value exists in the keyring, and so
  // the reason its read must fail. Reported as absent, the key could be replaced by a new one.
  ASSERT_EQ(contents(fileOf(h1Key)), "{}") << "the value moved into the keyring";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.takeAway(*keyringDaemon_);
    auto error = failureOf(keys_.read("h1"));
    const auto* unreadable = errorAs<KeyringValueUnreadable>(error);
    ASSERT_NE(unreadable, nullptr) << "expected an unreadable value, got " << messageOf(error);
    EXPECT_EQ(unreadable->code(), c.code);
    EXPECT_THAT(messageOf(error), Not(HasSubstr("kept")));
    EXPECT_EQ(run(keys_.read("never-written")), std::nullopt) << "a key never stored is absent either way";
    EXPECT_EQ(contents(fileOf(h1Key)), "{}") << "a failed read leaves the file as it was";

    // Brings both cases back to a readable keyring for the next round: the restart clears the
    // lock, and in the "stopped" case the daemon is simply started again.
    keyringDaemon_->stopKeyring();
    keyringDaemon_->startKeyring();
    EXPECT_EQ(run(keys_.read("h1")), "kept");
  }
}

TEST_F(SecretStoreTest, legacy_shared_file_entry_moves_to_its_own_file_then_into_the_keyring) {
  const auto legacy = secrets() / "session_secrets.json";
  const std::string legacyText = R"({"sb-p-auth-token":"legacy-session","other":"x"})";
  // Group read is added so that the 0600 check at the end proves the store tightened the shared
  // file.
  writeFile(legacy, legacyText, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(secrets(), fs::perms::owner_all);

  withoutKeyring();
  EXPECT_TRUE(run(linuxSecretFallbackInUse(fallback_)));
  EXPECT_EQ(readSecure("sb-p-auth-token"), (SecureReadResult{false, "legacy-session"}));
  // The read copies the entry into a file of its own; from then on that file decides for this key
  // and the shared one is not consulted for it.
  EXPECT_EQ(contents(fileOf("sb-p-auth-token")), R"({"sb-p-auth-token":"legacy-session"})");

  withKeyring();
  EXPECT_EQ(readSecure("sb-p-auth-token"), (SecureReadResult{false, "legacy-session"}));
  EXPECT_EQ(contents(fileOf("sb-p-auth-token")), "{}");
  EXPECT_EQ(keyringHolds("sb-p-auth-token"), "legacy-session");
  // The shared file keeps its text even after the move. The key's own {} is what stops the old
  // entry from counting again.
  EXPECT_EQ(contents(legacy), legacyText);
  EXPECT_EQ(modeOf(legacy), 0600u);
  EXPECT_TRUE(run(linuxSecretFallbackInUse(fallback_))) << "\"other\" still lives only in the shared file";
}

TEST_F(SecretStoreTest, symbolic_links_are_refused_and_their_targets_left_alone) {
  withoutKeyring();
  const auto outside = dir_ / "outside";
  struct Case {
    const char* name;
    // The link's path inside the store's base directory, and what it points at outside.
    fs::path link;
    fs::path target;
    // How the key's read ends: refused as a link, failed (a planted file
    // gives way to the keyring, absent here), or with nothing (no file: the
    // key was never stored).
    enum class Read { refusedAsLink, fails, absent } read;
    bool otherKeysWork;
  };
  // The lock file's target does not exist, so following that link would create it outside, which
  // the tree comparison catches. A link at the temporary name matters to writes and deletes alone,
  // so the read finds no file and reports the key as absent.
  const std::vector<Case> cases = {
      {"secrets directory", "secrets", outside / "directory", Case::Read::refusedAsLink, false},
      {"lock file", fs::path("secrets") / ".lock", outside / "lock", Case::Read::refusedAsLink, false},
      {"per-key file", fs::path("secrets") / h1File, outside / "planted.json", Case::Read::fails, true},
      {"temporary file", fs::path("secrets") / (std::string(h1File) + ".tmp"), outside / "temporary",
       Case::Read::absent, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outside);
    fs::create_directories(outside / "directory");
    writeFile(outside / "planted.json", R"({"host_key_h1":"planted"})");
    writeFile(outside / "temporary", "untouched");
    const auto before = treeOf(outside);
    // Each case gets a fresh base directory, so a link planted in one round cannot affect the
    // next.
    const auto caseBase = dir_ / ("case" + std::to_string(round++));
    fs::create_directories((caseBase / c.link).parent_path());
    fs::create_symlink(c.target, caseBase / c.link);
    auto store = std::make_shared<LinuxSecretFallbackStore>([caseBase] { return caseBase; });
    KeyStore keys(store, keyring_);

    const std::string refused = "Secret storage must not follow symlinks";
    EXPECT_THAT(messageOf(failureOf(keys.write("h1", "secret"))), HasSubstr(refused));
    EXPECT_THAT(messageOf(failureOf(keys.remove("h1"))), HasSubstr(refused));
    if (c.read == Case::Read::absent) {
      EXPECT_EQ(run(keys.read("h1")), std::nullopt);
    } else {
      auto readFailure = messageOf(failureOf(keys.read("h1")));
      if (c.read == Case::Read::refusedAsLink) {
        EXPECT_THAT(readFailure, HasSubstr(refused));
      }
    }
    // A link in place of the directory or lock file blocks every key, whereas one at h1's own file
    // or temporary file leaves h2 working.
    if (c.otherKeysWork) {
      run(keys.write("h2", "fine"));
      EXPECT_EQ(run(keys.read("h2")), "fine");
    } else {
      EXPECT_THAT(messageOf(failureOf(store->hasStoredSecrets())), HasSubstr(refused));
    }
    EXPECT_EQ(treeOf(outside), before);
  }
}

TEST_F(SecretStoreTest, loose_modes_are_tightened_on_the_next_operation) {
  withoutKeyring();
  const auto loose = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  writeFile(fileOf(h1Key), R"({"host_key_h1":"staged"})", loose);
  writeFile(secrets() / ".lock", "", loose);
  // Starts at 0755 with both files at 0644; a single read must bring them to 0700 and 0600.
  fs::permissions(secrets(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);

  EXPECT_EQ(run(keys_.read("h1")), "staged");
  EXPECT_EQ(modeOf(secrets()), 0700u);
  EXPECT_EQ(modeOf(secrets() / ".lock"), 0600u);
  EXPECT_EQ(modeOf(fileOf(h1Key)), 0600u);
}

TEST_F(SecretStoreTest, stored_secrets_are_found_only_where_the_keyring_lacks_them) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool expected;
  };
  const auto own = [](const std::string& key) { return LinuxSecretFallbackStore::fileNameFor(key); };
  // Only a readable value that the keyring lacks counts. {} was handed over, null was deleted, and
  // damaged or unrelated files are skipped. A shared entry counts until its key has its own file:
  // "a" in session_secrets.json gives true alone, but false next to an own file holding {}.
  const std::vector<Case> cases = {
      {"empty directory", {}, false},
      {"only promoted files", {{own("a"), "{}"}, {own("b"), "{}"}}, false},
      {"a tombstone", {{own("a"), R"({"a":null})"}}, false},
      {"a staged value", {{own("a"), "{}"}, {own("b"), R"({"b":"v"})"}}, true},
      {"damaged and other files", {{own("a"), "{oops"}, {"notes.txt", R"({"a":"v"})"}}, false},
      {"legacy entry without its own file", {{"session_secrets.json", R"({"a":"v"})"}}, true},
      {"legacy entry with its own file", {{"session_secrets.json", R"({"a":"v"})"}, {own("a"), "{}"}}, false},
      {"legacy tombstone", {{"session_secrets.json", R"({"a":null})"}}, false},
      {"legacy not an object", {{"session_secrets.json", R"(["a","v"])"}}, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto caseBase = dir_ / ("case" + std::to_string(round++));
    fs::create_directories(caseBase / "secrets");
    for (const auto& [name, text] : c.files) writeFile(caseBase / "secrets" / name, text);
    auto store = std::make_shared<const LinuxSecretFallbackStore>([caseBase] { return caseBase; });
    EXPECT_EQ(run(linuxSecretFallbackInUse(store)), c.expected);
  }
  EXPECT_FALSE(run(linuxSecretFallbackInUse(nullptr)));
}

TEST_F(SecretStoreTest, operations_run_one_at_a_time_in_order) {
  withoutKeyring();
  std::vector<Future<void>> writes;
  // All twenty writes are started before any is awaited, so they overlap. They must apply in the
  // order started, leaving v19; if two swapped at the end, an older value would remain.
  for (int i = 0; i < 20; ++i) writes.push_back(keys_.write("h1", "v" + std::to_string(i)).start());
  for (auto& write : writes) await(write);
  EXPECT_EQ(run(keys_.read("h1")), "v19");
}

TEST_F(SecretStoreTest, another_process_holding_the_lock_makes_operations_wait) {
  withoutKeyring();
  // This write also creates the .lock file that is opened next.
  run(keys_.write("h1", "before"));
  // flock belongs to the open file description, so a lock taken through this separate open
  // conflicts with the store's own even within one process, and stands in for another process.
  int held = ::open((secrets() / ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  auto write = keys_.write("h1", "after").start();
  // Keeps the loop running for about 200 ms, so a write that ignored the lock would have time to
  // finish and be noticed.
  for (int i = 0; i < 20; ++i) {
    runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(write.isCompleted());
  EXPECT_EQ(contents(fileOf(h1Key)), R"({"host_key_h1":"before"})");

  ::flock(held, LOCK_UN);
  ::close(held);
  await(write);
  EXPECT_EQ(run(keys_.read("h1")), "after");
}

TEST_F(SecretStoreTest, keyring_without_fallback_moves_legacy_entries_into_the_current_class) {
  withKeyring();
  auto current = std::make_shared<SecretServiceKeyring>();
  auto legacy = std::make_shared<SecretServiceKeyring>(legacySchema);
  auto keys = KeyStore::withoutFallback(current, legacy);
  const std::string sentinel(keyringResetSentinel);

  struct Case {
    const char* name;
    std::optional<std::string> currentValue, stagedValue, legacyValue;
    std::optional<std::string> expected;
  };
  // The order of preference is current, then staging, then legacy. With staging "s" and legacy
  // "l", the read returns "s", stores it under the key and clears the other two. A current "c"
  // wins outright, yet the stale staging entry is still removed.
  const std::vector<Case> cases = {
      {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"current entry", "c", "stale", "l", "c"},
      {"legacy entry only", std::nullopt, std::nullopt, "l", "l"},
      {"staging left by an interrupted move", std::nullopt, "s", "l", "s"},
      {"reset sentinel counts as absent", sentinel, std::nullopt, "l", "l"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The keyrings are shared by all rounds, so each case uses its own name: m0, m1 and so on.
    const std::string name = "m" + std::to_string(round++);
    const std::string key = KeyStore::keyFor(name);
    const std::string staging = key + ".__device_bound_v1";
    if (c.currentValue) current->write(key, *c.currentValue);
    if (c.stagedValue) current->write(staging, *c.stagedValue);
    if (c.legacyValue) legacy->write(key, *c.legacyValue);

    EXPECT_EQ(run(keys.read(name)), c.expected);
    EXPECT_EQ(current->read(staging), std::nullopt);
    if (c.expected) {
      EXPECT_EQ(current->read(key), c.expected);
      // When a real current value wins, the legacy entry's fate is left unchecked; it must be gone
      // only when the read had to look past the current entry.
      if (!c.currentValue || *c.currentValue == sentinel) {
        EXPECT_EQ(legacy->read(key), std::nullopt);
      }
    }
  }

  legacy->write(KeyStore::keyFor("w"), "old");
  run(keys.write("w", "new"));
  EXPECT_EQ(current->read(KeyStore::keyFor("w")), "new");
  // A leftover "old" could be moved back in by a later read that finds no current entry.
  EXPECT_EQ(legacy->read(KeyStore::keyFor("w")), std::nullopt);

  // Fills all four places a value may sit, key and staging in both schemas. A delete that missed
  // one could let a later read bring the value back.
  for (auto* keyring : {current.get(), legacy.get()}) {
    keyring->write(KeyStore::keyFor("gone"), "x");
    keyring->write(KeyStore::keyFor("gone") + ".__device_bound_v1", "x");
  }
  run(keys.remove("gone"));
  for (auto* keyring : {current.get(), legacy.get()}) {
    EXPECT_EQ(keyring->read(KeyStore::keyFor("gone")), std::nullopt);
    EXPECT_EQ(keyring->read(KeyStore::keyFor("gone") + ".__device_bound_v1"), std::nullopt);
  }
}

TEST_F(SecretStoreTest, keyring_errors_carry_the_unavailable_code_when_nothing_answers) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"no session bus", [&] { withoutKeyring(); }},
      {"bus without a keyring",
       [&] {
         withKeyring();
         keyringDaemon_->stopKeyring();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    SecretServiceKeyring keyring;
    // A read must throw here too. Returning nullopt would make an unreachable keyring look like
    // one without the entry.
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { keyring.read("k"); }, [&] { keyring.write("k", "v"); }, [&] { keyring.remove("k"); }}) {
      try {
        operation();
        ADD_FAILURE() << "the keyring answered";
      } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), keyringUnavailableCode) << error.what();
      }
    }
  }
}

}  // namespace
}  // namespace vessa
