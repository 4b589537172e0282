#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/async/task.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// A file-system failure of the key file; its message names the path, never
// the key.
VESSA_DECLARE_ERROR(SemanticKeyFileError, "file-system", "File system error")

// This computer's own semantic key in "$HOME/.vessalink/host-semantic-key",
// the file other devices fetch over SSH. The file is replaced atomically
// (private temporary sibling, flushed, renamed), has mode 600 inside a 700
// directory, and is never read or written through a symbolic link. Copies of
// one object share the chain that runs ensure and rotate one at a time.
// Main loop only.
class SemanticKeyFile {
 public:
  // `home` is the value of HOME; unset or empty means this device has no key
  // file.
  explicit SemanticKeyFile(std::optional<std::string> home);
  // HOME as the process has it now.
  static SemanticKeyFile fromEnvironment();
  // The instance the application shares, made from HOME on first use.
  static SemanticKeyFile& forProcess();

  const std::optional<std::filesystem::path>& path() const;

  // Nothing when there is no key file or it does not read as a key; never
  // raises. Not chained behind ensure and rotate.
  Task<std::optional<SemanticKey>> read() const;
  // The key, created with version 1 on first use. FormatError "Invalid
  // semantic key file" for a file that exists but is not a key (left as it
  // is); UnsupportedError "Semantic keys require a desktop platform" without
  // a location; SemanticKeyFileError "Failed to protect semantic key: <path>" when
  // chmod does not confirm mode 600.
  Task<SemanticKey> ensure();
  // A new random key one version above the old one (1 without a file);
  // fails as ensure does.
  Task<SemanticKey> rotate();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The operations of SemanticKeyFile::forProcess().
Task<std::optional<SemanticKey>> readSemanticKey();
Task<SemanticKey> ensureSemanticKey();
Task<SemanticKey> rotateSemanticKey();

}  // namespace vessa
