#pragma once

#include <optional>
#include <string>

namespace vessa {

// `~/.vessalink/host-identity`: the installation id of the application that
// runs under this home directory, read by devices that reach this computer
// over SSH. Blocking file I/O: call from a worker. `HOME` unset or empty
// means there is no file.

// The trimmed content; none when the file is missing, blank, unreadable, or
// not a single line free of control characters.
std::optional<std::string> readHostIdentityFile();
// Writes the id (directory 0700, file 0600, temporary file and rename, never
// through a symlink). Every error is dropped: the next run tries again.
void writeHostIdentityFile(const std::string& id);
// No legacy identity location is left to migrate.
std::optional<std::string> migrateLegacyHostIdentity();

}  // namespace vessa
