#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/async/task.h"

namespace vessa {

// A failed step on authorized_keys. The message names the step and never the
// path or the file's content.
VESSA_DECLARE_ERROR(ManagedKeysFileError, "file-system", "File system error")

enum class AuthorizedKeysWriteState { ok, writeFailed };
enum class AuthorizedKeysPermissions { ok, bad, unknown };
enum class AuthorizedKeysState { ok, missing, writeFailed, malformed, readFailed, unknown };

struct AuthorizedKeysHealth {
  // The key texts of the section's lines; none when the file could not be
  // judged.
  std::optional<std::set<std::string>> blobs;
  AuthorizedKeysPermissions permissions = AuthorizedKeysPermissions::unknown;
  AuthorizedKeysState state = AuthorizedKeysState::unknown;

  bool operator==(const AuthorizedKeysHealth&) const = default;
};

// Consulted before each step that touches the file; false ends the write
// quietly with nothing written or half-written.
using AuthorizedKeysProceed = std::function<bool()>;

// The managed section of the current user's ~/.ssh/authorized_keys, so that
// the account's other devices can log in here with their device keys. Writes
// run one after another and replace the file in one rename of a private
// temporary file, after checking that nobody changed it meanwhile; the user's
// lines outside the section are kept byte for byte. Main loop only; the file
// work runs on workers.
class AuthorizedKeysFile {
 public:
  // The home directory, or none when unknown.
  using HomeLookup = std::function<std::optional<std::filesystem::path>()>;

  // Without a lookup, HOME of the environment (unset or empty: none).
  explicit AuthorizedKeysFile(HomeLookup home = {});

  // Writes the section holding exactly these lines, or removes it for an
  // empty list; does nothing without a home directory. ManagedKeysFileError
  // for a symbolic link at the file's path and failed steps, FormatError
  // "Invalid managed markers", ArgumentError for a line that is not a
  // well-formed ssh-ed25519 key without control characters.
  Task<void> writeAuthorizedKeysSection(std::vector<std::string> lines, AuthorizedKeysProceed proceed = {});

  // Writes the active keys of the device rows; an empty list of rows leaves
  // the file alone.
  Task<void> syncAuthorizedKeysFromDevices(std::vector<Json> rows, AuthorizedKeysProceed proceed = {});

  // Never fails; what went wrong is in the record.
  Task<AuthorizedKeysHealth> readAuthorizedKeysHealth();

  // The outcome of the last write that reached the writing phase.
  std::optional<AuthorizedKeysWriteState> writeState() const;

 private:
  struct State;
  static Task<void> writeSteps(std::shared_ptr<State> state, std::vector<std::string> lines,
                               AuthorizedKeysProceed proceed);
  std::shared_ptr<State> state_;
};

// The one instance of the process, over HOME.
AuthorizedKeysFile& defaultAuthorizedKeysFile();

}  // namespace vessa
