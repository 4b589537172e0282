/*
 * Makes random version 4 UUIDs and checks the 36-character text form. uuidV4 takes 16 bytes from
 * fillRandom, which turns to /dev/urandom when getrandom is not implemented, then sets the fixed
 * bits and writes lower-case hex. isUuid accepts both letter cases and does not look at the
 * version.
 */
#include "core/uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace vessa {
namespace {

// Kernels without getrandom(2) still have /dev/urandom.
void readUrandom(unsigned char* buffer, std::size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PlatformError("random", "cannot open /dev/urandom", std::strerror(errno));
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, buffer + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    // End of file counts as a failure too, since a partly filled buffer must not pass as random.
    if (got <= 0) {
      const int error = errno;
      ::close(fd);
      throw PlatformError("random", "cannot read /dev/urandom",
                          got == 0 ? "end of file" : std::strerror(error));
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
}

void fillRandom(unsigned char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The fallback starts behind the bytes already obtained and either fills the rest or throws.
      if (errno == ENOSYS) return readUrandom(buffer + filled, size - filled);
      throw PlatformError("random", "getrandom failed", std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string uuidV4() {
  unsigned char bytes[16];
  fillRandom(bytes, sizeof bytes);
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
  // The top two bits become 10, so this byte's first hex digit is 8, 9, a or b: 0xFF becomes 0xBF.
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The length was checked first, so the four dash positions exist, and the other 32 characters
    // must be hex digits.
    if (dash ? text[i] != '-' : !isHex(text[i])) return false;
  }
  return true;
}

}  // namespace vessa
