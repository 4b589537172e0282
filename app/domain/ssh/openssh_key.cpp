#include "domain/ssh/openssh_key.h"
#include "core/text/ascii_text.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <array>
#include <memory>

#include "core/text/base64.h"
#include "core/memory/c_handle.h"
#include "core/base/errors.h"
#include "domain/ssh/openssh_key_wire.h"

namespace vessa {
namespace {

constexpr std::string_view kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kPemBeginPrefix = "-----BEGIN ";
// The magic text with its terminating NUL.
constexpr std::string_view kOpenSshMagic{"openssh-key-v1\0", 15};
constexpr std::size_t kOpenSshLineWidth = 70;
// Cipher "none" pads the private section to whole blocks of this size.
constexpr std::size_t kUnencryptedBlockSize = 8;

void ensureSodium() {
  static const int status = sodium_init();
  if (status < 0) throw PlatformError("sodium_init_failed", "libsodium could not be initialised");
}

// Wipes a buffer that held key material when it goes out of scope.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& bytes) : bytes_(bytes) {}
  ~WipeOnExit() { sodium_memzero(bytes_.data(), bytes_.size()); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& bytes_;
};

std::string_view trim(std::string_view text) { return trimAsciiSpace(text); }

std::string_view asView(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

std::array<unsigned char, kEd25519PublicKeySize> publicKeyOfSeed(std::string_view seed) {
  ensureSodium();
  std::array<unsigned char, kEd25519PublicKeySize> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), reinterpret_cast<const unsigned char*>(seed.data()));
  sodium_memzero(secretKey.data(), secretKey.size());
  return publicKey;
}

SshPrivateKey readOpenSshPrivateKey(std::string_view armoredBody) {
  std::string base64Text;
  WipeOnExit wipeText(base64Text);
  base64Text.reserve(armoredBody.size());
  for (char c : armoredBody) {
    if (!isAsciiSpace(c)) base64Text += c;
  }
  auto decoded = base64Decode(base64Text);
  if (!decoded) throw FormatError("OpenSSH key text is not valid base64");
  WipeOnExit wipeDecoded(*decoded);

  SshWireReader reader(*decoded);
  if (decoded->size() < kOpenSshMagic.size() || reader.readRaw(kOpenSshMagic.size()) != kOpenSshMagic) {
    throw FormatError("OpenSSH key text lacks the openssh-key-v1 magic");
  }
  const auto cipher = reader.readString();
  const auto keyDerivation = reader.readString();
  reader.readString();  // key derivation options
  if (cipher != "none" || keyDerivation != "none") {
    throw UnsupportedError("encrypted OpenSSH key text is not supported");
  }
  const std::uint32_t keyCount = reader.readUint32();
  if (keyCount != 1) throw FormatError("OpenSSH key text must hold exactly one key");
  SshPrivateKey key;
  key.publicBlob = std::string(reader.readString());
  const auto privateSection = reader.readString();
  if (!reader.atEnd()) throw FormatError("OpenSSH key text has trailing data");
  if (privateSection.empty() || privateSection.size() % kUnencryptedBlockSize != 0) {
    throw FormatError("OpenSSH private section is not padded to whole blocks");
  }

  SshWireReader privateReader(privateSection);
  const std::uint32_t check = privateReader.readUint32();
  if (privateReader.readUint32() != check) throw FormatError("OpenSSH key check integers differ");
  key.checkInt = check;
  key.type = std::string(privateReader.readString());
  if (SshWireReader(key.publicBlob).readString() != key.type) {
    throw FormatError("OpenSSH key types of the public and private parts differ");
  }
  if (key.type != kSshEd25519KeyType) return key;

  const auto publicKey = privateReader.readString();
  const auto secretKey = privateReader.readString();
  key.comment = std::string(privateReader.readString());
  if (publicKey.size() != kEd25519PublicKeySize || secretKey.size() != kEd25519SeedSize + kEd25519PublicKeySize ||
      secretKey.substr(kEd25519SeedSize) != publicKey) {
    throw FormatError("OpenSSH Ed25519 key has an invalid layout");
  }
  const auto padding = privateReader.rest();
  for (std::size_t i = 0; i < padding.size(); ++i) {
    if (static_cast<unsigned char>(padding[i]) != i + 1) throw FormatError("OpenSSH key padding is invalid");
  }
  const auto seed = secretKey.substr(0, kEd25519SeedSize);
  const auto derived = publicKeyOfSeed(seed);
  if (asView(derived.data(), derived.size()) != publicKey || key.publicBlob != sshEd25519PublicBlob(publicKey)) {
    throw FormatError("OpenSSH Ed25519 key does not match its public key");
  }
  key.ed25519Seed = std::string(seed);
  return key;
}

// Refuses every passphrase prompt, so encrypted PEM fails instead of blocking.
int noPassphrase(char*, int, int, void*) { return 0; }

std::string sshTypeOfEcKey(EVP_PKEY* key) {
  std::array<char, 64> group{};
  std::size_t length = 0;
  if (EVP_PKEY_get_group_name(key, group.data(), group.size(), &length) != 1) {
    throw FormatError("PEM EC key has no named curve");
  }
  const std::string_view name(group.data(), length);
  if (name == "prime256v1") return "ecdsa-sha2-nistp256";
  if (name == "secp384r1") return "ecdsa-sha2-nistp384";
  if (name == "secp521r1") return "ecdsa-sha2-nistp521";
  throw FormatError("PEM EC key is on a curve SSH does not use");
}

SshPrivateKey readPemPrivateKey(std::string_view text) {
  std::unique_ptr<BIO, ReleaseWith<BIO_free>> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw PlatformError("openssl_failed", "cannot read PEM key text");
  std::unique_ptr<EVP_PKEY, ReleaseWith<EVP_PKEY_free>> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
  if (!key) {
    const bool encrypted = text.find("ENCRYPTED") != std::string_view::npos;
    ERR_clear_error();
    if (encrypted) throw UnsupportedError("encrypted PEM key text is not supported");
    throw FormatError("PEM key text cannot be read");
  }
  SshPrivateKey result;
  switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_ED25519: {
      std::array<unsigned char, kEd25519SeedSize> seed{};
      std::array<unsigned char, kEd25519PublicKeySize> publicKey{};
      std::size_t seedSize = seed.size();
      std::size_t publicSize = publicKey.size();
      const bool read = EVP_PKEY_get_raw_private_key(key.get(), seed.data(), &seedSize) == 1 &&
                        EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &publicSize) == 1;
      if (read && seedSize == seed.size() && publicSize == publicKey.size()) {
        result.ed25519Seed = std::string(asView(seed.data(), seed.size()));
      }
      sodium_memzero(seed.data(), seed.size());
      ERR_clear_error();
      if (result.ed25519Seed.empty()) throw FormatError("PEM Ed25519 key cannot be read");
      result.type = std::string(kSshEd25519KeyType);
      result.publicBlob = sshEd25519PublicBlob(asView(publicKey.data(), publicKey.size()));
      return result;
    }
    case EVP_PKEY_RSA:
      result.type = "ssh-rsa";
      return result;
    case EVP_PKEY_DSA:
      result.type = "ssh-dss";
      return result;
    case EVP_PKEY_EC:
      result.type = sshTypeOfEcKey(key.get());
      return result;
    default:
      throw FormatError("PEM key is of a type SSH does not use");
  }
}

}  // namespace

std::string sshEd25519PublicBlob(std::string_view publicKey) {
  if (publicKey.size() != kEd25519PublicKeySize) throw ArgumentError("Ed25519 public key must be 32 bytes");
  SshWireWriter blob;
  blob.appendString(kSshEd25519KeyType).appendString(publicKey);
  return std::move(blob).take();
}

std::string sshEd25519PublicLine(std::string_view publicKey, std::string_view comment) {
  std::string line(kSshEd25519KeyType);
  line += ' ';
  line += base64Encode(sshEd25519PublicBlob(publicKey));
  if (!comment.empty()) {
    line += ' ';
    line += comment;
  }
  return line;
}

std::string parseEd25519SshPublicBlob(std::string_view blob) {
  SshWireReader reader(blob);
  if (reader.readString() != kSshEd25519KeyType) throw FormatError("Ed25519 public key required");
  const auto key = reader.readString();
  if (key.size() != kEd25519PublicKeySize || !reader.atEnd()) throw FormatError("invalid Ed25519 public key");
  return std::string(key);
}

std::string parseEd25519SshSignatureBlob(std::string_view blob) {
  SshWireReader reader(blob);
  if (reader.readString() != kSshEd25519KeyType) throw FormatError("unexpected signature type");
  const auto signature = reader.readString();
  if (signature.size() != kEd25519SignatureSize || !reader.atEnd()) throw FormatError("invalid Ed25519 signature");
  return std::string(signature);
}

std::string encodeOpenSshEd25519PrivateKey(std::string_view seed, std::uint32_t checkInt, std::string_view comment) {
  if (seed.size() != kEd25519SeedSize) throw ArgumentError("Ed25519 seed must be 32 bytes");
  const auto publicKey = publicKeyOfSeed(seed);
  const auto publicView = asView(publicKey.data(), publicKey.size());
  std::string secretKey(seed);
  WipeOnExit wipeSecret(secretKey);
  secretKey += publicView;

  SshWireWriter privateSection;
  privateSection.appendUint32(checkInt).appendUint32(checkInt);
  privateSection.appendString(kSshEd25519KeyType).appendString(publicView).appendString(secretKey);
  privateSection.appendString(comment);
  std::string privateBytes = std::move(privateSection).take();
  WipeOnExit wipePrivate(privateBytes);
  for (char pad = 1; privateBytes.size() % kUnencryptedBlockSize != 0; ++pad) privateBytes += pad;

  SshWireWriter whole;
  whole.appendRaw(kOpenSshMagic).appendString("none").appendString("none").appendString("");
  whole.appendUint32(1).appendString(sshEd25519PublicBlob(publicView)).appendString(privateBytes);
  std::string wholeBytes = std::move(whole).take();
  WipeOnExit wipeWhole(wholeBytes);
  std::string body = base64Encode(wholeBytes);
  WipeOnExit wipeBody(body);

  std::string text;
  text.reserve(kOpenSshBegin.size() + kOpenSshEnd.size() + body.size() + body.size() / kOpenSshLineWidth + 4);
  text += kOpenSshBegin;
  text += '\n';
  for (std::size_t at = 0; at < body.size(); at += kOpenSshLineWidth) {
    text += std::string_view(body).substr(at, kOpenSshLineWidth);
    text += '\n';
  }
  text += kOpenSshEnd;
  text += '\n';
  return text;
}

SshPrivateKey readSshPrivateKey(std::string_view keyText) {
  const auto text = trim(keyText);
  if (text.starts_with(kOpenSshBegin)) {
    if (!text.ends_with(kOpenSshEnd)) throw FormatError("OpenSSH key text lacks its end marker");
    return readOpenSshPrivateKey(text.substr(kOpenSshBegin.size(), text.size() - kOpenSshBegin.size() - kOpenSshEnd.size()));
  }
  if (text.starts_with(kPemBeginPrefix)) return readPemPrivateKey(text);
  throw FormatError("key text is neither OpenSSH nor PEM");
}

}  // namespace vessa
