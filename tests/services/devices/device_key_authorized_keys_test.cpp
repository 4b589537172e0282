/*
 * Exercises the managed section of an authorized_keys file against real files in a temporary home
 * directory. Writes go through writeAuthorizedKeysSection, directly or from device rows, and the
 * tests then compare the exact bytes, the modes and the directory entries left behind. A proceed
 * callback, consulted between the steps of a write, serves to cancel it, to alter the file midway
 * or to record the order of writes. ssh-keygen gives a second opinion on which keys the file
 * holds, and the health report is checked for the same kinds of file.
 */
#include "services/devices/device_key_authorized_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/io/process_runner.h"
#include "domain/devices/device_keys.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// These must match the marker lines of the code under test byte for byte, as the expected file
// contents are built from them.
const std::string kBegin = "# >>> vessa-link device keys >>>";
const std::string kEnd = "# <<< vessa-link device keys <<<";

// Ed25519 derives a key pair from a 32-byte seed deterministically, so the same letter gives the
// same line on every run and different letters give different keys.
std::string deviceLine(char seedByte) { return ed25519KeyPairFromSeed(std::string(32, seedByte), 1).publicKey; }
// Returns the second space-separated field, the encoded key: "ssh-ed25519 AAAA name" gives "AAAA".
// Without a second space the count passed to substr is huge and is cut off at the end of the line.
std::string keyField(const std::string& line) {
  const auto start = line.find(' ') + 1;
  return line.substr(start, line.find(' ', start) - start);
}

const std::string kKeyA = deviceLine('a');
const std::string kKeyB = deviceLine('b');

// Binary mode keeps carriage returns and non-UTF-8 bytes as they are. A file that cannot be opened
// also reads as empty, so a test that must tell the two apart checks the mode or existence too.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mode is set explicitly because the umask shapes that of a new file and an existing file
// keeps its old one. The stream is a temporary, closed at the end of its statement and so before
// the chmod.
void writeFile(const fs::path& path, const std::string& text, unsigned mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// A proceed callback that answers true `times` times, then false.
AuthorizedKeysProceed trueFor(int times) {
  // The counter is shared because a callback may be copied, and every copy must go on with the
  // same count. With times = 2 the calls compare 0, 1 and 2 against 2 and answer true, true,
  // false.
  auto calls = std::make_shared<int>(0);
  return [calls, times] { return (*calls)++ < times; };
}

class AuthorizedKeysFileTest : public test::LoopTest {
 protected:
  // Sets 0700 explicitly so that the umask of the test run cannot influence the permission checks.
  AuthorizedKeysFileTest() {
    fs::create_directory(sshDir());
    ::chmod(sshDir().c_str(), 0700);
  }

  fs::path home() const { return home_.path(); }
  fs::path sshDir() const { return home_ / ".ssh"; }
  fs::path keysFile() const { return sshDir() / "authorized_keys"; }

  // Looks the home up when called instead of taking the path now: home_ is declared further down
  // and is not constructed yet at this point.
  AuthorizedKeysFile file_{[this] { return std::optional<fs::path>(home()); }};

  void write(std::vector<std::string> lines, AuthorizedKeysProceed proceed = {}) {
    run(file_.writeAuthorizedKeysSection(std::move(lines), std::move(proceed)));
  }

  // Shows whether a write left a temporary file beside the real one. Directory order is
  // unspecified, so compare the result with a single expected name or sort it first.
  std::vector<std::string> sshDirEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sshDir())) names.push_back(entry.path().filename().string());
    return names;
  }

  // What OpenSSH itself reads from the file: one fingerprint line per key.
  std::vector<std::string> fingerprintsBySshKeygen() {
    ProcessOptions options;
    options.argv = {"ssh-keygen", "-l", "-f", keysFile().string()};
    const auto result = run(runProcess(std::move(options)));
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    std::vector<std::string> lines;
    std::istringstream out(result.standardOutput);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }

  // Makes a genuine RSA key, so that ssh-keygen counts it next to the device keys. Its files lie
  // in the home, outside .ssh, and do not disturb sshDirEntries. The line comes back without its
  // newline, leaving the line ending to the caller.
  std::string userKeyLine() {
    ProcessOptions options;
    options.argv = {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-C", "user@laptop", "-f",
                    (home_ / "user_key").string()};
    EXPECT_EQ(run(runProcess(std::move(options))).exitCode, 0);
    auto line = readFile(home_ / "user_key.pub");
    while (line.ends_with('\n')) line.pop_back();
    return line;
  }

  test::TempDir home_;
};

TEST_F(AuthorizedKeysFileTest, dos_file_gains_a_crlf_section_and_emptying_it_restores_the_bytes) {
  // The lone byte E9 is not valid UTF-8, so this holds only if a write carries foreign bytes
  // through undecoded. The CRLF endings already in the file decide those of the new section.
  const auto original = "# my keys, caf\xE9\r\n" + userKeyLine() + "\r\n";
  writeFile(keysFile(), original);

  write({kKeyA, kKeyB});
  EXPECT_EQ(readFile(keysFile()), original + kBegin + "\r\n" + kKeyA + "\r\n" + kKeyB + "\r\n" + kEnd + "\r\n");
  EXPECT_EQ(modeOf(keysFile()), 0600u);
  // The user's own key and the two device keys.
  EXPECT_EQ(fingerprintsBySshKeygen().size(), 3u);
  EXPECT_EQ(file_.writeState(), AuthorizedKeysWriteState::ok);

  // An empty list takes the markers away along with the keys.
  write({});
  EXPECT_EQ(readFile(keysFile()), original);
  EXPECT_EQ(sshDirEntries(), std::vector<std::string>{"authorized_keys"});
}

TEST_F(AuthorizedKeysFileTest, empty_list_without_a_file_creates_a_private_directory_and_an_empty_file) {
  // Undoes the fixture's setup, so the write has to create the directory itself.
  fs::remove(sshDir());
  write({});
  EXPECT_EQ(modeOf(sshDir()), 0700u);
  EXPECT_EQ(modeOf(keysFile()), 0600u);
  EXPECT_EQ(readFile(keysFile()), "");
}

TEST_F(AuthorizedKeysFileTest, markers_that_do_not_parse_fail_before_anything_is_written) {
  // A second begin marker appears before the first section is closed.
  const auto broken = kBegin + "\n" + kKeyA + "\n" + kBegin + "\n" + kEnd + "\n";
  // Mode 0644 differs from the 0600 that a newly created file gets, so a mode tightened before the
  // parse would be noticed below.
  writeFile(keysFile(), broken, 0644);
  try {
    write({kKeyB});
    ADD_FAILURE() << "wrote over broken markers";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), "Invalid managed markers");
  }
  EXPECT_EQ(readFile(keysFile()), broken);
  EXPECT_EQ(modeOf(keysFile()), 0644u);
  // Refusing to parse is not recorded as a failed write, unlike a change detected midway.
  EXPECT_EQ(file_.writeState(), std::nullopt);
  EXPECT_EQ(sshDirEntries(), std::vector<std::string>{"authorized_keys"});
}

TEST_F(AuthorizedKeysFileTest, proceed_turning_false_before_any_step_leaves_the_old_file_and_no_temporary) {
  const auto original = kKeyA + "\n";
  // A full write consults proceed four times, so 0 to 3 true answers stop it at each of those
  // points in turn. Stopping raises no error and records no state. Four true answers let it
  // through, as checked after the loop; a step added with its own consultation changes both
  // numbers.
  for (int allowed = 0; allowed < 4; ++allowed) {
    SCOPED_TRACE("proceed answers true " + std::to_string(allowed) + " times");
    writeFile(keysFile(), original);
    write({kKeyB}, trueFor(allowed));
    EXPECT_EQ(readFile(keysFile()), original);
    EXPECT_EQ(sshDirEntries(), std::vector<std::string>{"authorized_keys"});
    EXPECT_EQ(file_.writeState(), std::nullopt);
  }
  write({kKeyB}, trueFor(4));
  EXPECT_EQ(readFile(keysFile()), original + kBegin + "\n" + kKeyB + "\n" + kEnd + "\n");
}

TEST_F(AuthorizedKeysFileTest, a_change_by_another_program_during_the_write_wins_and_fails_the_write) {
  writeFile(keysFile(), kKeyA + "\n");
  const std::string theirs = "ssh-ed25519 " + keyField(kKeyB) + " written by ssh-copy-id\n";
  auto calls = std::make_shared<int>(0);
  // The third consultation comes after the temporary file is written.
  AuthorizedKeysProceed otherProgramWrites = [this, calls, theirs] {
    // The foreign write happens inside the callback, which still answers true, so the writer
    // itself has to notice that the file is no longer the one it read.
    if (++*calls == 3) writeFile(keysFile(), theirs);
    return true;
  };
  try {
    write({kKeyA}, otherProgramWrites);
    ADD_FAILURE() << "replaced a file changed meanwhile";
  } catch (const ManagedKeysFileError& error) {
    EXPECT_EQ(error.message(), "Managed keys changed during write");
  }
  EXPECT_EQ(readFile(keysFile()), theirs);
  EXPECT_EQ(file_.writeState(), AuthorizedKeysWriteState::writeFailed);
  EXPECT_EQ(sshDirEntries(), std::vector<std::string>{"authorized_keys"});
  // The recorded failure takes precedence here: the file is readable and has no section, which
  // would otherwise be reported as missing.
  EXPECT_EQ(run(file_.readAuthorizedKeysHealth()).state, AuthorizedKeysState::writeFailed);
}

TEST_F(AuthorizedKeysFileTest, a_symbolic_link_at_the_path_is_refused_without_naming_it) {
  const auto target = home() / "elsewhere";
  writeFile(target, "ssh-rsa AAAA target\n");
  fs::create_symlink(target, keysFile());
  try {
    write({kKeyA});
    ADD_FAILURE() << "wrote through a symbolic link";
  } catch (const ManagedKeysFileError& error) {
    EXPECT_EQ(error.message(), "Managed key path is a symbolic link");
    // The message may end up in logs, so the path of the home must not appear in it.
    EXPECT_EQ(std::string(error.what()).find(home().string()), std::string::npos);
  }
  // Neither the target nor the link itself may change.
  EXPECT_EQ(readFile(target), "ssh-rsa AAAA target\n");
  EXPECT_TRUE(fs::is_symlink(keysFile()));
}

TEST_F(AuthorizedKeysFileTest, writes_run_one_after_another_in_call_order) {
  std::string consulted;
  auto recorder = [&consulted](char name) -> AuthorizedKeysProceed {
    return [&consulted, name] {
      consulted += name;
      return true;
    };
  };
  // Both writes are started before either is awaited, so they compete for the same file.
  auto first = file_.writeAuthorizedKeysSection({kKeyA}, recorder('1')).start();
  auto second = file_.writeAuthorizedKeysSection({kKeyB}, recorder('2')).start();
  // Awaiting just the second is enough, because it cannot begin until the first has ended.
  // Interleaved writes would mix the digits in consulted, where each write leaves four in a row.
  await(second);
  EXPECT_TRUE(first.isCompleted());
  EXPECT_EQ(consulted, "11112222");
  // The second write replaces the section instead of adding to it, so the first key is gone.
  EXPECT_EQ(readFile(keysFile()), kBegin + "\n" + kKeyB + "\n" + kEnd + "\n");
}

TEST_F(AuthorizedKeysFileTest, device_rows_write_their_active_keys_and_no_rows_leave_the_file_alone) {
  // No rows at all means "leave everything alone", in contrast to the revoked row at the end,
  // which empties the section.
  run(file_.syncAuthorizedKeysFromDevices({}));
  EXPECT_FALSE(fs::exists(keysFile()));

  test::LogCapture logs;
  // Of these rows, the repeated key is written once and the revoked one is skipped. The fourth
  // hides a second key line behind a newline; it is refused whole and counted in the log, not cut
  // down to its first line. That leaves A and B.
  const std::vector<Json> rows = {
      {{"public_key", kKeyA}, {"revoked_at", nullptr}},
      {{"public_key", kKeyA}, {"revoked_at", nullptr}},
      {{"public_key", deviceLine('r')}, {"revoked_at", "2026-01-02T00:00:00Z"}},
      {{"public_key", kKeyB + "\nssh-ed25519 " + keyField(deviceLine('x')) + " smuggled"}, {"revoked_at", nullptr}},
      {{"public_key", kKeyB}, {"revoked_at", nullptr}},
  };
  run(file_.syncAuthorizedKeysFromDevices(rows));
  EXPECT_EQ(readFile(keysFile()), kBegin + "\n" + kKeyA + "\n" + kKeyB + "\n" + kEnd + "\n");
  EXPECT_EQ(fingerprintsBySshKeygen().size(), 2u);
  EXPECT_EQ(logs.linesContaining("refused_device_keys=1").size(), 1u);

  const std::vector<Json> allRevoked = {{{"public_key", kKeyA}, {"revoked_at", "2026-01-03T00:00:00Z"}}};
  run(file_.syncAuthorizedKeysFromDevices(allRevoked));
  EXPECT_EQ(readFile(keysFile()), "");
}

TEST_F(AuthorizedKeysFileTest, home_comes_from_the_environment_by_default) {
  const char* saved = std::getenv("HOME");
  // Copied at once, since the setenv calls below may invalidate the pointer that getenv returned.
  const std::string savedHome = saved ? saved : "";
  // Built before HOME is changed, so the last expectation holds only if the home is looked up at
  // each write and not at construction.
  AuthorizedKeysFile fromEnvironment;
  ::setenv("HOME", "", 1);
  run(fromEnvironment.writeAuthorizedKeysSection({kKeyA}));
  EXPECT_FALSE(fs::exists(keysFile()));
  ::setenv("HOME", home().c_str(), 1);
  run(fromEnvironment.writeAuthorizedKeysSection({kKeyA}));
  // Restores HOME for later tests in this process, keeping "unset" distinct from "set".
  if (saved) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  EXPECT_EQ(readFile(keysFile()), kBegin + "\n" + kKeyA + "\n" + kEnd + "\n");
}

TEST_F(AuthorizedKeysFileTest, health_reports_section_permissions_and_state) {
  // The second key has an option in front of it, so its key field is not the second word of the
  // line; the report must find it all the same.
  const auto section = kBegin + "\n" + kKeyA + "\nno-pty " + kKeyB + "\n" + kEnd + "\n";
  const std::set<std::string> blobs{keyField(kKeyA), keyField(kKeyB)};
  using P = AuthorizedKeysPermissions;
  using S = AuthorizedKeysState;
  struct Case {
    const char* name;
    std::function<void(const fs::path& home)> setUp;
    // In the expected values an empty set means the file was looked at and holds no managed keys,
    // while nullopt means the keys could not be determined.
    AuthorizedKeysHealth expected;
  };
  // Permissions and state are independent: loose modes on the file, .ssh or the home give bad, yet
  // the keys are still reported with state ok. Invalid UTF-8 makes this report fail, although a
  // write preserves such bytes.
  const std::vector<Case> cases = {
      {"no file", [](const fs::path&) {}, {std::set<std::string>{}, P::unknown, S::missing}},
      {"no section", [](const fs::path& h) { writeFile(h / ".ssh/authorized_keys", "ssh-rsa AAAA u\n"); },
       {std::set<std::string>{}, P::ok, S::missing}},
      {"section", [&](const fs::path& h) { writeFile(h / ".ssh/authorized_keys", section); }, {blobs, P::ok, S::ok}},
      {"file readable by others", [&](const fs::path& h) { writeFile(h / ".ssh/authorized_keys", section, 0644); },
       {blobs, P::bad, S::ok}},
      {"directory writable by the group",
       [&](const fs::path& h) {
         writeFile(h / ".ssh/authorized_keys", section);
         ::chmod((h / ".ssh").c_str(), 0770);
       },
       {blobs, P::bad, S::ok}},
      {"home writable by others",
       [&](const fs::path& h) {
         writeFile(h / ".ssh/authorized_keys", section);
         ::chmod(h.c_str(), 0702);
       },
       {blobs, P::bad, S::ok}},
      {"broken markers", [&](const fs::path& h) { writeFile(h / ".ssh/authorized_keys", kEnd + "\n" + section); },
       {std::nullopt, P::unknown, S::malformed}},
      {"not UTF-8", [&](const fs::path& h) { writeFile(h / ".ssh/authorized_keys", "caf\xE9\n" + section); },
       {std::nullopt, P::unknown, S::readFailed}},
      {"symbolic link",
       [&](const fs::path& h) {
         writeFile(h / "elsewhere", section);
         fs::create_symlink(h / "elsewhere", h / ".ssh/authorized_keys");
       },
       {std::nullopt, P::unknown, S::readFailed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home for each case keeps the modes and links of one from reaching the next. setUp
    // runs after the strict modes are applied, so its looser ones stay in force.
    test::TempDir caseHome;
    fs::create_directory(caseHome / ".ssh");
    ::chmod((caseHome / ".ssh").c_str(), 0700);
    ::chmod(caseHome.path().c_str(), 0700);
    c.setUp(caseHome.path());
    AuthorizedKeysFile file([&caseHome] { return std::optional<fs::path>(caseHome.path()); });
    EXPECT_EQ(run(file.readAuthorizedKeysHealth()), c.expected);
  }
  // Without a home there is no file to look at, which is reported as unknown and not as missing.
  AuthorizedKeysFile noHome([] { return std::optional<fs::path>(); });
  EXPECT_EQ(run(noHome.readAuthorizedKeysHealth()), (AuthorizedKeysHealth{std::nullopt, P::unknown, S::unknown}));
}

}  // namespace
}  // namespace vessa
