#pragma once

// Host paths as the transfer scripts name them, and the names of the
// temporary files those scripts leave beside a target until it is in place.

#include <cstdint>
#include <string>
#include <string_view>

namespace vessa {

// "/" + name when the directory is "/", else directory + "/" + name.
std::string joinHostPath(std::string_view directory, std::string_view name);
// The text before the last "/": "." without one, "/" when it is the first
// character.
std::string hostPathDirectory(std::string_view path);
// The last part of the path, after its last "/".
std::string hostPathName(std::string_view path);

// The random part of every temporary name: below 2^24.
inline constexpr std::uint32_t kTemporaryNameRandomLimit = 1u << 24;
// Uniform below the limit, from libsodium's generator: a name no one else
// on the host can guess ahead.
std::uint32_t temporaryNameRandom();

// ".vessalink.tmp." + microseconds + the random part as six hex digits.
std::string editorTemporaryName(std::int64_t microsSinceEpoch, std::uint32_t random);
// "." + name + ".vessalink-upload-" + milliseconds + six hex digits + ".tmp".
std::string uploadTemporaryName(std::string_view name, std::int64_t millisSinceEpoch, std::uint32_t random);
// "." + name + ".vessalink-upload-raw-v1-" + stamp + ".tmp": the same for
// every attempt of one upload, so a later attempt finds what an earlier one
// sent.
std::string stampedUploadTemporaryName(std::string_view name, std::string_view stamp);
// The stamped name of the earlier upload format, deleted when a stamped
// upload starts.
std::string legacyStampedUploadTemporaryName(std::string_view name, std::string_view stamp);

// Whether the path lies in a ".vessalink" folder, the app's private area on
// a host: what is written there is for this user alone.
bool isPrivateHostPath(std::string_view path);

}  // namespace vessa
