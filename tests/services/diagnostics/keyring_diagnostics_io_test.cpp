/*
 * Tests the facts gathered for keyring problems: a short diagnostic line, whether the keyring
 * daemon and the secret service are present, and the desktop and session type. The line cutter is
 * tested on plain text; the rest goes through collectKeyringEnvironment, which reads environment
 * variables and runs two programs. The tests control both by replacing variables for a limited
 * scope and by writing small scripts into the only directory on PATH. Results that cannot be
 * established are expected as nullopt, apart from false.
 */
#include "services/diagnostics/keyring_diagnostics_io.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Sets (or, for none, removes) one variable of this process's environment
// and puts the old value back afterwards.
class KeyringProbeVariable {
 public:
  KeyringProbeVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied before apply runs; taken later, it would be the new value that gets
    // restored.
    if (const char* old = g_getenv(name)) saved_ = old;
    apply(value);
  }
  ~KeyringProbeVariable() { apply(saved_); }
  KeyringProbeVariable(const KeyringProbeVariable&) = delete;
  KeyringProbeVariable& operator=(const KeyringProbeVariable&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      g_setenv(name_, value->c_str(), TRUE);
    } else {
      g_unsetenv(name_);
    }
  }
  // Not owned, so the name has to outlive this object; the callers pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(KeyringDiagnosticLine, keeps_the_first_line_trimmed_and_cuts_it_by_code_points) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const std::string eAcute = "\xC3\xA9";
  // The limit counts code points, not bytes: 130 two-byte characters are 260 bytes, and a limit of
  // 128 keeps 128 characters, which is 256 bytes.
  std::string twoHundredA(200, 'a');
  std::string manyAcute;
  for (int i = 0; i < 130; ++i) manyAcute += eAcute;
  std::string keptAcute;
  for (int i = 0; i < 128; ++i) keptAcute += eAcute;
  // Trimming comes before cutting: three spaces and 200 letters cut at 128 give 128 letters, where
  // cutting first would leave 125. With a limit of 3, "ab" and one four-byte character are kept
  // whole, six bytes in all. That literal is split before "cd" because c and d would otherwise be
  // read as further hex digits of the escape.
  const std::vector<Case> cases = {
      {"several lines", "Cannot unlock\nsecond line\nthird", 1024, "Cannot unlock"},
      {"carriage return ends the line", "locked\r\nnext", 1024, "locked"},
      {"white space around the line", " \t padded \t\nrest", 1024, "padded"},
      {"an empty first line", "\nsecond", 1024, ""},
      {"a long code", twoHundredA, 128, std::string(128, 'a')},
      {"trimmed before the cut", "   " + twoHundredA, 128, std::string(128, 'a')},
      {"two-byte characters count once", manyAcute, 128, keptAcute},
      {"a four-byte character is not split", "ab\xF0\x9F\x94\x91" "cd", 3, "ab\xF0\x9F\x94\x91"},
      {"malformed bytes become replacement characters", "key\xFFring", 1024, "key\xEF\xBF\xBDring"},
      {"short text is left as it is", "KeyringLocked", 128, "KeyringLocked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keyringDiagnosticLine(c.text, c.max), c.expected);
  }
}

// "pgrep" and "busctl" are shell scripts in a directory that is the whole
// PATH, so a program left out is not installed.
class KeyringEnvironmentTest : public test::LoopTest {
 protected:
  KeyringEnvironmentTest() {
    // Found before PATH is narrowed: the hanging programs wait with it.
    gchar* found = g_find_program_in_path("sleep");
    if (found != nullptr) sleepProgram_ = found;
    g_free(found);
  }

  void install(const char* program, const std::optional<std::string>& body) {
    // No body means the program is not installed, which differs from a script that fails.
    if (!body) return;
    const auto script = bin_ / program;
    // The stream closes at the end of this statement, so the script is complete before anything
    // runs it.
    std::ofstream(script) << "#!/bin/sh\n" << *body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  // exec replaces the shell with the sleeping program, so ending the script's process ends the
  // sleep too and leaves no child behind.
  std::string hangs() const { return "exec " + sleepProgram_ + " 30"; }

  test::TempDir bin_;
  // Needs bin_ to be declared first. Members are destroyed in reverse, so PATH is restored before
  // the directory goes away.
  KeyringProbeVariable path_{"PATH", bin_.path().string()};
  std::string sleepProgram_ = "/bin/sleep";
};

// The probe scripts answer only to the exact arguments; any other call exits
// 9, which neither probe takes for an answer.
const std::string kPgrepArguments =
    R"([ $# -eq 2 ] && [ "$1" = -f ] && [ "$2" = '(^|/)gnome-keyring-daemon([[:space:]]|$)' ] || exit 9)";
// "$*" joins the arguments with single spaces, so one comparison covers both their order and their
// number.
const std::string kBusctlArguments = R"([ "$*" = "--user --no-pager --no-legend list" ] || exit 9)";
const std::string kSecretsLine =
    R"(printf 'org.freedesktop.secrets 1712 gnome-keyring-d user :1.7 session-2.scope - -\n')";

TEST_F(KeyringEnvironmentTest, reads_the_daemon_and_the_secret_service_from_the_two_programs) {
  struct Case {
    const char* name;
    std::optional<std::string> pgrep;
    std::optional<std::string> busctl;
    // Three states: true and false are real answers, nullopt means the program gave none.
    std::optional<bool> daemonRunning;
    std::optional<bool> secretService;
  };
  // pgrep exits 0 for a match, 1 for no match and 2 or more for an error, so only the first two
  // decide. busctl printing the service but exiting 1 still says nothing, because the status is
  // judged before the output. The upper-case row shows that the name is matched without regard to
  // case and despite malformed bytes ahead of it.
  const std::vector<Case> cases = {
      {"running and listed", kPgrepArguments + "\necho 1712\nexit 0", kBusctlArguments + "\n" + kSecretsLine,
       true, true},
      {"not running and not listed", kPgrepArguments + "\nexit 1",
       kBusctlArguments + "\nprintf 'org.freedesktop.DBus 1 dbus-daemon user - - - -\\n'", false, false},
      {"errors of either program say nothing", kPgrepArguments + "\nexit 2",
       kBusctlArguments + "\n" + kSecretsLine + "\nexit 1", std::nullopt, std::nullopt},
      {"no pgrep; upper case among malformed bytes still lists it", std::nullopt,
       kBusctlArguments + "\nprintf '\\377\\376 org.freedesktop.SECRETS 1 x user - - - -\\n'", std::nullopt, true},
      {"no busctl; ended by a signal", kPgrepArguments + "\nkill -9 $$", std::nullopt, std::nullopt,
       std::nullopt},
      {"both hang past the limit", hangs(), hangs(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts from the previous case must go, because a row without a program would otherwise find
    // the old one. Removing a file that does not exist is no error.
    fs::remove(bin_ / "pgrep");
    fs::remove(bin_ / "busctl");
    install("pgrep", c.pgrep);
    install("busctl", c.busctl);
    const KeyringEnvironment environment = run(collectKeyringEnvironment());
    EXPECT_EQ(environment.gnomeKeyringRunning, c.daemonRunning);
    EXPECT_EQ(environment.secretServicePresent, c.secretService);
  }
}

TEST_F(KeyringEnvironmentTest, takes_the_desktop_and_session_type_from_the_first_line_of_their_variables) {
  struct Case {
    const char* name;
    std::optional<std::string> desktop;
    std::optional<std::string> sessionType;
    std::string expectedDesktop;
    std::string expectedSessionType;
  };
  // The last row tests the limit from far above and from just above it: 300 and 257 characters
  // both come back as 256.
  const std::vector<Case> cases = {
      {"both unset give empty text", std::nullopt, std::nullopt, "", ""},
      {"as set", "ubuntu:GNOME", "wayland", "ubuntu:GNOME", "wayland"},
      {"first line, trimmed", "  KDE \nsecond", "x11\r\nmore", "KDE", "x11"},
      {"cut to 256", std::string(300, 'd'), std::string(257, 's'), std::string(256, 'd'), std::string(256, 's')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set inside the loop, so the old values return before the next case. No scripts are installed
    // in this test, so these two fields are filled even when both programs are absent.
    KeyringProbeVariable desktop("XDG_CURRENT_DESKTOP", c.desktop);
    KeyringProbeVariable sessionType("XDG_SESSION_TYPE", c.sessionType);
    const KeyringEnvironment environment = run(collectKeyringEnvironment());
    EXPECT_EQ(environment.desktop, c.expectedDesktop);
    EXPECT_EQ(environment.sessionType, c.expectedSessionType);
  }
}

}  // namespace
}  // namespace vessa
