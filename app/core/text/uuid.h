#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vessa {

// A random (version 4) UUID in lower case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx",
// from the kernel's random source. Throws PlatformError if none is readable.
std::string uuidV4();

// A time-ordered (version 7) UUID: the first 48 bits are `unixMillis`, the
// rest random. Throws PlatformError if no random source is readable.
std::string uuidV7(std::int64_t unixMillis);

// `count` bytes from the kernel's random source. Throws PlatformError if none
// is readable.
std::string randomBytes(std::size_t count);

// The name-based (version 5, SHA-1) UUID of the name's bytes in the given
// namespace; the same inputs give the same id on every device. Throws
// ArgumentError when the namespace is not a UUID.
std::string uuidV5(std::string_view namespaceUuid, std::string_view name);

// The 8-4-4-4-12 hex form in either letter case; the version is not checked,
// since ids made by other tools are just as valid.
bool isUuid(std::string_view text);

}  // namespace vessa
