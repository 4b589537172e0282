#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace vessa::seal_crypto {

// The libsodium primitives behind device envelopes and semantic seals. Bytes
// travel in std::string; 32-byte keys in arrays so their length is a type.
using Key32 = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kSecretBoxNonceBytes = 24;
inline constexpr std::size_t kSecretBoxMacBytes = 16;
// Ephemeral public key and authenticator ahead of the sealed bytes.
inline constexpr std::size_t kSealedBoxOverheadBytes = 48;

// Bytes from the process's cryptographically secure generator.
std::string randomBytes(std::size_t count);
Key32 randomKey();

struct SecretBox {
  std::string nonce;
  // Authenticator first, then the encrypted bytes (crypto_secretbox_easy).
  std::string box;
};
// XSalsa20-Poly1305 under a fresh random nonce.
SecretBox secretBoxSeal(std::string_view plaintext, const Key32& key);
// Nothing for a wrong key, altered bytes or a nonce that is not 24 bytes.
std::optional<std::string> secretBoxOpen(std::string_view nonce, std::string_view box, const Key32& key);

// Anonymous X25519 sealed box (crypto_box_seal) to one public key.
std::string sealedBoxSeal(std::string_view message, const Key32& recipientPublicKey);
std::optional<std::string> sealedBoxOpen(std::string_view box, const Key32& publicKey, const Key32& privateKey);

// The private scalar times the base point; nothing for a scalar that gives
// the neutral point.
std::optional<Key32> x25519PublicKey(const Key32& privateKey);

// SHA-256 in 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

// Leaves no copy of a key in memory that is about to be freed.
void wipe(std::string& bytes) noexcept;
void wipe(Key32& key) noexcept;

// Views and copies between the two byte forms.
inline std::string_view asBytes(const Key32& key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}
std::optional<Key32> toKey32(std::string_view bytes);

}  // namespace vessa::seal_crypto
