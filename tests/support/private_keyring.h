#pragma once

#include <sys/types.h>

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

// A D-Bus session bus of the test's own, with nothing started on demand.
// DBUS_SESSION_BUS_ADDRESS names it while the object lives. Throws
// std::runtime_error saying what failed when the daemon cannot start.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& busAddress() const { return busAddress_; }

 private:
  TempDir directory_;
  std::string busAddress_;
  pid_t busProcess_ = -1;
  ScopedEnvironment environment_;
};

// A D-Bus session bus and a GNOME Keyring of the test's own (secrets only,
// login keyring unlocked with a test password, data in a temp directory).
// DBUS_SESSION_BUS_ADDRESS names the bus while the object lives. Throws
// std::runtime_error saying what failed when a daemon cannot start.
class PrivateKeyring {
 public:
  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Stops only the keyring daemon: the bus stays, the keyring no longer answers.
  void stopKeyring();
  // Starts it again over the same data, so stored items come back.
  void startKeyring();

  const std::string& busAddress() const { return bus_.busAddress(); }

 private:
  void waitUntilKeyringAnswers();

  TempDir directory_;
  PrivateSessionBus bus_;
  pid_t keyringProcess_ = -1;
};

}  // namespace vessa::test
