#pragma once

// What the peer program and its callers agree on for stream payloads: bytes
// no stage can compress away, the digest both ends compare, and the
// resident memory a process reports about itself.

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vessa::peer {

// xorshift64*: the same seed gives the same bytes on both sides of a check.
class PatternBytes {
 public:
  explicit PatternBytes(uint64_t seed) : state_(seed | 1) {}
  void fill(std::vector<uint8_t>& out) {
    for (std::size_t i = 0; i < out.size(); i += 8) {
      state_ ^= state_ >> 12;
      state_ ^= state_ << 25;
      state_ ^= state_ >> 27;
      uint64_t word = state_ * 0x2545F4914F6CDD1Dull;
      for (std::size_t b = 0; b < 8 && i + b < out.size(); ++b, word >>= 8) out[i + b] = static_cast<uint8_t>(word);
    }
  }

 private:
  uint64_t state_;
};

class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }
  void add(const uint8_t* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
  void add(const std::vector<uint8_t>& bytes) { add(bytes.data(), bytes.size()); }
  // Ends the digest; call once.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &size);
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", digest[i]);
      text += pair;
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// VmRSS of a process ("self" or a pid) in KiB; -1 when it cannot be read.
inline long residentKib(const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace vessa::peer
