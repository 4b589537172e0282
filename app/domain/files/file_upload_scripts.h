#pragma once

// The host scripts of uploads into a host folder and the readers of their
// answers: the resume probe and the duplex script of raw uploads, the
// preflight, base64 blocks and final check of stream uploads; with the
// name chosen for a picked file and the telemetry of one upload.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// Raw bytes per base64 block of a stream upload (24,000 characters).
inline constexpr std::size_t kUploadBlockBytes = 18000;

// What an upload script answered: a "VCUP_" status word and the size the
// host measured, when it sent one.
struct UploadContract {
  std::optional<std::int64_t> size;
  std::string status;
  bool operator==(const UploadContract&) const = default;
};

// From the first "VCUP_" on, NUL-separated. Throws FormatError: "Missing
// upload contract" without one, "Missing upload size" for "VCUP_RESUME"
// without a size.
UploadContract parseUploadContract(std::string_view text);

// `name` when the set lacks it, else stem + "-" + n + extension for the
// smallest free n; a leading dot starts no extension (".env" -> ".env-1").
std::string disambiguateName(std::string_view name, const std::set<std::string>& existing);
// The entries `ls -1a` printed, without "." and "..".
std::set<std::string> parseFolderNames(std::string_view output);

// Letters, digits, "_" and "-", at least one: a stamp becomes part of a
// host file name.
bool isResumeStamp(std::string_view stamp);

enum class UploadMode { duplex, fallback };
std::string_view uploadModeName(UploadMode mode) noexcept;
// "UploadMode." and the name.
std::string toString(UploadMode mode);

// The telemetry of one byte upload.
struct UploadTransferMetrics {
  UploadMode mode = UploadMode::duplex;
  // A coarse bucket of the size (uploadSizeBucket), never the exact count.
  std::string sizeBucket;
  std::int64_t dataMs = 0;
  int retryCount = 0;
  bool operator==(const UploadTransferMetrics&) const = default;
};
// "lt_256_kib", "256_kib_to_1_mib", "1_mib_to_4_mib", "4_mib_to_16_mib" or
// "gte_16_mib".
std::string uploadSizeBucket(std::uint64_t bytes);

// Where an upload's bytes go, as host paths. `legacyTemporary` only with a
// resume stamp.
struct UploadPaths {
  std::string directory;
  std::string finalPath;
  std::string temporary;
  std::optional<std::string> legacyTemporary;
};

// Creates the folder; in the private area (isPrivateHostPath) for this
// user alone.
std::string uploadFolderScript(std::string_view directory);
// The size of the temporary file an earlier attempt left ("VCUP_RESUME"
// and the size), 0 after creating it, "VCUP_NOWRITE" or "VCUP_BADSIZE". A
// link at the temporary name is removed first, never followed.
std::string uploadResumeProbeScript(const UploadPaths& paths);
// Appends standard input to the temporary file and, once it holds `size`
// bytes, moves it over the final path: "VCUP_DONE", "VCUP_MVFAIL",
// "VCUP_SIZE" or "VCUP_WRITE" with the size found.
std::string duplexUploadScript(const UploadPaths& paths, std::size_t size);

// "VCUP_NOOSSL" without a decoder, else "VCUP_OK" once the temporary file
// is created (exclusively), "VCUP_NOWRITE" when it cannot be.
std::string streamUploadPreflightScript(const UploadPaths& paths);
// Decodes one block onto the end of the temporary file.
std::string uploadBlockScript(std::string_view base64, std::string_view temporary);
// "VCUP_DONE" once the temporary file holds `size` bytes and is moved over
// the final path, "VCUP_MVFAIL", or "VCUP_SIZE" after deleting it.
std::string streamUploadFinishScript(const UploadPaths& paths, std::size_t size);

std::string listFolderScript(std::string_view directory);
std::string removeUploadTemporaryScript(std::string_view temporary);

}  // namespace vessa
