#pragma once

// One host folder as the file browser and the folder picker show it: the
// listing script and the parser of its NUL-separated answer, the two entry
// orders, and the commands that make a new file or folder there.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/text/hashing.h"

namespace vessa {

enum class ProjectFileKind { dir, file, symlink, other };
std::string_view enumName(ProjectFileKind kind);

struct ProjectFileEntry {
  // The requested folder joined with the name, in the form it was requested
  // ("~/src/app.ts" under "~").
  std::string path;
  std::string name;
  // A symbolic link is `symlink` whatever it points to.
  ProjectFileKind kind = ProjectFileKind::other;
  // 0 when the host did not say.
  std::int64_t size = 0;
  std::optional<Instant> modifiedAt;
  std::optional<Instant> accessedAt;
  std::optional<Instant> createdAt;
  bool readable = false;
  bool hidden = false;

  // The latest of the three times present.
  std::optional<Instant> freshnessAt() const;
  bool operator==(const ProjectFileEntry&) const = default;
};

struct ProjectDirectoryListing {
  // Exactly as requested.
  std::string path;
  // Sorted by compareProjectFileEntriesByName.
  std::vector<ProjectFileEntry> entries;
  // The folder holds more than the limit; only the freshest are here.
  bool hasMore = false;

  bool operator==(const ProjectDirectoryListing&) const = default;
};

enum class ProjectDirectoryErrorKind { cd, denied, malformed };
std::string_view enumName(ProjectDirectoryErrorKind kind);

// The folder cannot be entered (`cd`) or read (`denied`), or the answer
// cannot be trusted (`malformed`). A fact about the folder, never worth a
// retry.
class ProjectDirectoryException : public AppError {
 public:
  ProjectDirectoryException(ProjectDirectoryErrorKind errorKind, std::string path);
  std::string_view kind() const noexcept override { return "project-directory"; }
  ProjectDirectoryErrorKind errorKind() const noexcept { return errorKind_; }
  // The folder as the host printed it, else as requested.
  const std::string& path() const noexcept { return path_; }

 protected:
  std::string_view prefix() const noexcept override { return "Folder listing failed"; }

 private:
  ProjectDirectoryErrorKind errorKind_;
  std::string path_;
};

inline constexpr std::int64_t kDefaultProjectDirectoryLimit = 500;

// The listing script for `path` ("~" and "~/..." are the host's home): at
// most `limit` entries plus one to tell that more exist, freshest first,
// hidden ones only with `showHidden`. Its values are quoted assignments at
// its head.
std::string listDirectoryScript(std::int64_t limit, std::string_view path, bool showHidden);
// The script as a command that runs it under sh whatever the login shell.
std::string listDirectoryCommand(std::int64_t limit, std::string_view path, bool showHidden);
// Throws ProjectDirectoryException: the host's refusal, or `malformed` for
// an answer that is not whole records (nothing partial is returned).
ProjectDirectoryListing parseProjectDirectoryListing(std::string_view output, std::int64_t limit,
                                                     const std::string& requestedPath);

// For lists drawn from the bottom up, so both sort descending: read top to
// bottom, folders come first, then names A to Z; or the oldest entry first
// and the freshest at the bottom. Negative, zero or positive.
int compareProjectFileEntriesByName(const ProjectFileEntry& a, const ProjectFileEntry& b);
int compareProjectFileEntriesByFreshness(const ProjectFileEntry& a, const ProjectFileEntry& b);

enum class CreateFileResult { created, exists, denied, invalidName, disconnected, failed };
enum class CreateDirectoryResult { created, exists, denied, invalidName, disconnected, failed };
std::string_view enumName(CreateFileResult result);
std::string_view enumName(CreateDirectoryResult result);
// "CreateFileResult.created", as logs and test failures show them.
std::ostream& operator<<(std::ostream& out, CreateFileResult result);
std::ostream& operator<<(std::ostream& out, CreateDirectoryResult result);

// Not empty once trimmed, not "." or "..", no "/" (nor NUL): for files and
// folders.
bool isValidDirectoryName(std::string_view name);
std::string childPath(std::string_view folder, std::string_view name);
// The folder above: the part before the last "/" unless that is the first
// character, else "/".
std::string parentFolderPath(std::string_view path);

// Make `name` (trimmed) inside `folder` without ever replacing what is
// there; the caller checks the name first. Each answers with one marker.
std::string createFileCommand(std::string_view name, std::string_view folder);
std::string createDirectoryCommand(std::string_view name, std::string_view folder);
CreateFileResult parseCreateFileResult(std::string_view output);
CreateDirectoryResult parseCreateDirectoryResult(std::string_view output);

// Which listing a cached one is: the limit is part of it, so a grown limit
// loads anew.
struct ProjectDirectoryKey {
  std::string hostId;
  std::int64_t limit = kDefaultProjectDirectoryLimit;
  std::string path;
  bool showHidden = false;

  bool operator==(const ProjectDirectoryKey&) const = default;
  std::size_t hash() const { return hashValues(hostId, limit, path, showHidden); }
};

// The key without its limit: what a grown limit applies to.
struct ProjectDirectoryLimitScope {
  std::string hostId;
  std::string path;
  bool showHidden = false;

  bool operator==(const ProjectDirectoryLimitScope&) const = default;
  std::size_t hash() const { return hashValues(hostId, path, showHidden); }
};

}  // namespace vessa
