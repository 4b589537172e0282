/*
 * Builds UUIDs as text from kernel random bytes, a millisecond time or a SHA-1 digest, and checks
 * the text form. The version 4, 7 and 5 builders each fill 16 bytes in their own way and hand them
 * to formatUuid, which overwrites the version and variant bits and writes the hex. Random bytes
 * come from getrandom, with /dev/urandom as the fallback when the call does not exist. No state is
 * kept between calls.
 */
#include "core/text/uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstring>

#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"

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
    if (got <= 0) {
      // errno is copied before close, which may change it.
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
    // getrandom may be interrupted or give fewer bytes than asked, so the loop continues from
    // `filled` until the buffer is full.
    const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Only the part still empty is left to the fallback; bytes already filled stay.
      if (errno == ENOSYS) return readUrandom(buffer + filled, size - filled);
      throw PlatformError("random", "getrandom failed", std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character isHex accepts; anything else gives a meaningless number. 'b' gives 11, and
// so does 'B'.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string formatUuid(unsigned char (&bytes)[16], unsigned char version) {
  // The high half of byte 6 becomes the version and the low half stays: 0xAB with version 4
  // becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // The dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where isUuid
    // looks for them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  fillRandom(reinterpret_cast<unsigned char*>(bytes.data()), count);
  return bytes;
}

std::string uuidV4() {
  unsigned char bytes[16];
  fillRandom(bytes, sizeof bytes);
  return formatUuid(bytes, 4);
}

std::string uuidV7(std::int64_t unixMillis) {
  unsigned char bytes[16];
  fillRandom(bytes, sizeof bytes);
  const auto millis = static_cast<std::uint64_t>(unixMillis);
  // Most significant byte first, so that text order follows time order: 258 ms (0x0102) puts 1 in
  // byte 4 and 2 in byte 5.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(millis >> (8 * (5 - i)));
  return formatUuid(bytes, 7);
}

std::string uuidV5(std::string_view namespaceUuid, std::string_view name) {
  // This check also keeps the loop below in bounds: it ensures 32 hex digits in groups of even
  // length, so i + 1 is always the second digit of a pair and exactly 16 bytes are filled.
  if (!isUuid(namespaceUuid)) throw ArgumentError("UUID namespace is not a UUID");
  unsigned char namespaceBytes[16];
  for (std::size_t i = 0, byte = 0; i < namespaceUuid.size(); ++i) {
    if (namespaceUuid[i] == '-') continue;
    namespaceBytes[byte] = static_cast<unsigned char>(hexValue(namespaceUuid[i]) << 4 | hexValue(namespaceUuid[i + 1]));
    ++byte;
    ++i;
  }
  const GChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA1));
  g_checksum_update(checksum.get(), namespaceBytes, sizeof namespaceBytes);
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(name.data()), static_cast<gssize>(name.size()));
  guint8 digest[20];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &length);
  unsigned char bytes[16];
  // SHA-1 gives 20 bytes; the last four are dropped.
  std::memcpy(bytes, digest, sizeof bytes);
  return formatUuid(bytes, 5);
}

bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isHex(text[i])) return false;
  }
  return true;
}

}  // namespace vessa
