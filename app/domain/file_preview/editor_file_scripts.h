#pragma once

// The host commands an editor asks besides reads and writes: a file's
// modification time and its SHA-256, and how their answers are read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// GNU stat, else BSD stat; prints whole seconds since the epoch.
std::string hostMtimeCommand(std::string_view path);
// The file's SHA-256 as the last word of openssl's answer.
std::string hostSha256Command(std::string_view path);

// None unless the trimmed answer is a whole number.
std::optional<std::int64_t> parseHostMtime(std::string_view answer);
// None unless the trimmed answer, lower-cased, is 64 hex digits.
std::optional<std::string> parseHostSha256(std::string_view answer);

}  // namespace vessa
