#include "domain/files/host_file_paths.h"

#include <sodium.h>

#include <array>

#include "core/base/errors.h"

namespace vessa {

namespace {

std::string sixHexDigits(std::uint32_t random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 6> digits{};
  for (int i = 5; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = kHex[random & 0xf];
    random >>= 4;
  }
  return std::string(digits.data(), digits.size());
}

}  // namespace

std::string joinHostPath(std::string_view directory, std::string_view name) {
  if (directory == "/") return "/" + std::string(name);
  return std::string(directory) + "/" + std::string(name);
}

std::string hostPathDirectory(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string hostPathName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::uint32_t temporaryNameRandom() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw PlatformError("sodium_init_failed", "libsodium could not be initialised");
  return randombytes_uniform(kTemporaryNameRandomLimit);
}

std::string editorTemporaryName(std::int64_t microsSinceEpoch, std::uint32_t random) {
  return ".vessalink.tmp." + std::to_string(microsSinceEpoch) + sixHexDigits(random % kTemporaryNameRandomLimit);
}

std::string uploadTemporaryName(std::string_view name, std::int64_t millisSinceEpoch, std::uint32_t random) {
  return "." + std::string(name) + ".vessalink-upload-" + std::to_string(millisSinceEpoch) +
         sixHexDigits(random % kTemporaryNameRandomLimit) + ".tmp";
}

std::string stampedUploadTemporaryName(std::string_view name, std::string_view stamp) {
  return "." + std::string(name) + ".vessalink-upload-raw-v1-" + std::string(stamp) + ".tmp";
}

std::string legacyStampedUploadTemporaryName(std::string_view name, std::string_view stamp) {
  return "." + std::string(name) + ".vessalink-upload-" + std::string(stamp) + ".tmp";
}

bool isPrivateHostPath(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (path.substr(start, end - start) == ".vessalink") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

}  // namespace vessa
