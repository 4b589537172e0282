/*
 * Stores font bytes as files under a name computed from the bytes, and clears out the ones no
 * longer wanted. Writing checks the folder first, then reuses a file whose type, mode, size and
 * content all match, and otherwise replaces it. Pruning recognises its own files by name alone, so
 * the naming and the name test must change together.
 */
#include "state/terminal_fonts/private_font_files.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core/base/errors.h"
#include "core/io/file_io.h"
#include "core/memory/gobject_ptr.h"
#include "platform/path_provider.h"

namespace vessa {
namespace {

std::string copyNameOf(std::span<const std::uint8_t> bytes) {
  const GlibString hex(g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes.data(), bytes.size()));
  // The size test must come first, since shorter input has no fourth byte to compare. "OTTO" opens
  // an OpenType font with CFF outlines; other input, even empty, gets ".ttf".
  const bool cff = bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "OTTO");
  return std::string(hex.get()) + (cff ? ".otf" : ".ttf");
}

bool isCopyName(std::string_view name) {
  // 64 hex digits plus a four-character extension make 68. This check also keeps substr(64) from
  // throwing on a short name.
  if (name.size() != 68) return false;
  const std::string_view extension = name.substr(64);
  if (extension != ".ttf" && extension != ".otf") return false;
  return std::all_of(name.begin(), name.begin() + 64, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isLeftTemporary(std::string_view name) {
  // ".a.tmp" passes; ".tmp" and "a.tmp" do not.
  return name.size() > 5 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp";
}

// The folder itself must be a directory of ours, never a link; an existing
// one with wider permissions is narrowed.
void requirePrivateFolder(const std::filesystem::path& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT) return;  // the atomic write makes it 0700
    throw PlatformError("private_write_failed", "cannot inspect " + folder.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw PlatformError("private_write_failed", "refusing " + folder.string() + ": not a directory");
  }
  // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 too.
  if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    throw PlatformError("private_write_failed", "cannot restrict " + folder.string() + ": " + std::strerror(errno));
  }
}

bool intactCopy(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 07777) != 0600) {
    return false;
  }
  if (static_cast<std::uint64_t>(status.st_size) != bytes.size()) return false;
  // Asks for one byte more than expected, so a file that grew after lstat fails the size
  // comparison instead of matching on its prefix.
  const auto content = readFileHeadNotFollowing(file, bytes.size() + 1);
  return content && content->size() == bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(content->data()));
}

}  // namespace

std::filesystem::path writePrivateFontFile(const std::filesystem::path& dataFolder,
                                           std::span<const std::uint8_t> bytes) {
  createPrivateDirectories(dataFolder);
  const auto folder = dataFolder / kPrivateFontFolder;
  requirePrivateFolder(folder);
  const std::string name = copyNameOf(bytes);
  const auto file = folder / name;
  if (intactCopy(file, bytes)) return file;
  writePrivateFileAtomically(dataFolder, std::filesystem::path(kPrivateFontFolder) / name,
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
  return file;
}

void prunePrivateFontFiles(const std::filesystem::path& dataFolder, const std::set<std::string>& keep) {
  const auto folder = dataFolder / kPrivateFontFolder;
  std::error_code error;
  // symlink_status does not follow a link, so a linked or absent folder ends the prune here.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) return;
  std::filesystem::directory_iterator entry(folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // `keep` holds bare file names with their extension, not paths. Files matching neither pattern
    // stay.
    if (keep.contains(name) || (!isCopyName(name) && !isLeftTemporary(name))) continue;
    // Removes a link itself, never what it points at.
    std::error_code ignored;
    // A separate error code lets the loop go on after a failed removal.
    std::filesystem::remove(entry->path(), ignored);
  }
}

}  // namespace vessa
