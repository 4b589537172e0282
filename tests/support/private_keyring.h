#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace vessa::test {

// Sets environment variables for its lifetime and puts the old values back.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // A value of nullopt unsets the variable.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// No D-Bus session bus can be found while this lives: no address, no
// runtime-directory bus, no display to autolaunch one on. Keyring calls fail
// as on a machine without a desktop session.
class NoSessionBus {
 public:
  NoSessionBus();

 private:
  TempDir runtimeDirectory_;
  ScopedEnvironment environment_;
};

// A D-Bus session bus of the test's own. Nothing is started on demand but
// the services named in `startable` (by their D-Bus name, as the system
// installs them), which start with the environment the bus was made in.
// DBUS_SESSION_BUS_ADDRESS names it while the object lives. Throws
// std::runtime_error saying what failed when the daemon cannot start.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::vector<std::string>& startable = {});
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& busAddress() const { return busAddress_; }
  // Kills the bus daemon, as when the desktop session ends under the program.
  void kill();

 private:
  TempDir directory_;
  std::string busAddress_;
  pid_t busProcess_ = -1;
  ScopedEnvironment environment_;
};

// What the keyring holds when it starts.
enum class KeyringSetup {
  // A login keyring unlocked with a test password, as a desktop session has.
  unlockedLogin,
  // No collection at all, as for a new user: the first write makes the
  // keyring ask, in a window on $DISPLAY, for the password of a new one.
  noDefaultCollection,
  // The unlocked login keyring, whose password prompt (once it is locked)
  // opens in a window on $DISPLAY.
  loginWithPrompts,
};

// The password of the login keyring the private keyring makes.
inline constexpr char privateKeyringPassword[] = "vessa-test-keyring-password";

// A D-Bus session bus and a GNOME Keyring of the test's own (secrets only,
// data in a temp directory). DBUS_SESSION_BUS_ADDRESS names the bus while the
// object lives. Throws std::runtime_error saying what failed when a daemon
// cannot start.
class PrivateKeyring {
 public:
  explicit PrivateKeyring(KeyringSetup setup = KeyringSetup::unlockedLogin);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Stops only the keyring daemon: the bus stays, the keyring no longer answers.
  void stopKeyring();
  // Starts it again over the same data, so stored items come back (the
  // login keyring unlocked again).
  void startKeyring();
  // Locks the default collection, as a screen lock or a passwordless login
  // leaves it: its items stay, and only the keyring's password prompt opens them.
  void lockDefaultCollection();

  const std::string& busAddress() const { return bus_.busAddress(); }
  PrivateSessionBus& bus() { return bus_; }

 private:
  void waitUntilKeyringAnswers();

  KeyringSetup setup_;
  TempDir directory_;
  PrivateSessionBus bus_;
  pid_t keyringProcess_ = -1;
};

// An X display of the test's own (Xvfb), named by DISPLAY while the object
// lives: a keyring prompt takes the keyboard, which must not reach another
// test's windows. Throws std::runtime_error when Xvfb cannot start.
class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Whether a window of this X class is shown now (xdotool).
  bool showsWindow(const std::string& windowClass) const;
  // Waits for a window of this X class to show.
  bool waitForWindow(const std::string& windowClass, std::chrono::milliseconds limit) const;
  // Presses Escape in the window of this X class until it goes, as a user
  // declining a prompt; false when it is still there after `limit`.
  bool dismissWindow(const std::string& windowClass, std::chrono::milliseconds limit) const;
  // Types `text` into the window of this X class and presses Enter until it
  // goes, as a user answering a prompt.
  bool answerWindow(const std::string& windowClass, const std::string& text, std::chrono::milliseconds limit) const;
  // Types `password` into the password field of a new keyring's prompt and
  // again into its confirmation, then presses Enter, until the window goes.
  bool answerNewPasswordWindow(const std::string& windowClass, const std::string& password,
                               std::chrono::milliseconds limit) const;

 private:
  TempDir directory_;
  pid_t serverProcess_ = -1;
  ScopedEnvironment environment_;
};

// The X class of the keyring's password prompts.
inline constexpr char keyringPromptWindowClass[] = "gcr-prompter";

}  // namespace vessa::test
