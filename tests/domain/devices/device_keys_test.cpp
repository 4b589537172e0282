#include "domain/devices/device_keys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/io/process_runner.h"
#include "domain/ssh/openssh_key.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

std::string bytesOf(const std::array<std::uint8_t, 32>& key) { return {key.begin(), key.end()}; }

// RFC 8032, section 7.1, test 1.
const std::string kRfcSeed = fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// Its public key d75a9801... as an SSH line, and the SHA-256 fingerprint of
// the blob, both worked out apart from the code under test.
constexpr char kRfcPublicLine[] =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea vessalink-device";
constexpr char kRfcFingerprint[] = "SHA256:bbXpuKG6zhzdmnxq256TlqzFBzRl2f6OOg722cYNbU8";

class DeviceKeyPairTest : public test::LoopTest {
 protected:
  // Runs ssh-keygen on the private key text written to a file of mode 600.
  ProcessResult sshKeygenOnKey(const DeviceKeyPair& pair, std::vector<std::string> arguments) {
    const auto file = dir_ / "device_key";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << pair.privatePem;
    ::chmod(file.c_str(), 0600);
    arguments.insert(arguments.begin(), "ssh-keygen");
    arguments.push_back(file.string());
    ProcessOptions options;
    options.argv = std::move(arguments);
    return run(runProcess(std::move(options)));
  }

  test::TempDir dir_;
};

TEST_F(DeviceKeyPairTest, known_seed_gives_the_known_public_line_and_ssh_keygen_agrees) {
  const auto pair = ed25519KeyPairFromSeed(kRfcSeed, 0x01020304);
  EXPECT_EQ(pair.publicKey, kRfcPublicLine);

  const auto derived = sshKeygenOnKey(pair, {"-y", "-f"});
  ASSERT_EQ(derived.exitCode, 0) << derived.standardError;
  EXPECT_EQ(derived.standardOutput, std::string(kRfcPublicLine) + "\n");

  const auto fingerprint = sshKeygenOnKey(pair, {"-l", "-E", "sha256", "-f"});
  ASSERT_EQ(fingerprint.exitCode, 0) << fingerprint.standardError;
  EXPECT_EQ(fingerprint.standardOutput, std::string("256 ") + kRfcFingerprint + " vessalink-device (ED25519)\n");
}

TEST_F(DeviceKeyPairTest, private_text_has_the_openssh_layout) {
  const auto pair = ed25519KeyPairFromSeed(kRfcSeed, 0x01020304);
  std::istringstream lines(pair.privatePem);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), "-----BEGIN OPENSSH PRIVATE KEY-----");
  EXPECT_EQ(all.back(), "-----END OPENSSH PRIVATE KEY-----");
  EXPECT_TRUE(pair.privatePem.ends_with("-----\n"));
  for (std::size_t i = 1; i + 2 < all.size(); ++i) EXPECT_EQ(all[i].size(), 70u) << "line " << i;
  EXPECT_LE(all[all.size() - 2].size(), 70u);

  const auto key = readSshPrivateKey(pair.privatePem);
  EXPECT_EQ(key.checkInt, 0x01020304u);
  EXPECT_EQ(key.comment, "vessalink-device");
  EXPECT_EQ(key.ed25519Seed, kRfcSeed);
}

TEST_F(DeviceKeyPairTest, generated_pairs_are_fresh_and_read_by_ssh_keygen) {
  const auto first = generateEd25519KeyPair();
  const auto second = generateEd25519KeyPair();
  EXPECT_NE(first.publicKey, second.publicKey);
  for (const auto* pair : {&first, &second}) {
    const auto derived = sshKeygenOnKey(*pair, {"-y", "-f"});
    ASSERT_EQ(derived.exitCode, 0) << derived.standardError;
    EXPECT_EQ(derived.standardOutput, pair->publicKey + "\n");
    EXPECT_LT(readSshPrivateKey(pair->privatePem).checkInt, 0x7FFFFFFFu);
  }
}

TEST(DeviceKeyPairPrintTest, printing_shows_the_public_line_only) {
  const auto pair = ed25519KeyPairFromSeed(kRfcSeed, 7);
  std::ostringstream out;
  out << pair;
  EXPECT_NE(out.str().find(pair.publicKey), std::string::npos);
  EXPECT_EQ(out.str().find("PRIVATE"), std::string::npos);
}

// OpenSSL's own X25519 and SHA-256, as a second opinion on the seal key pair.
std::string opensslX25519Public(const std::array<std::uint8_t, 32>& privateKey) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size()), EVP_PKEY_free);
  std::array<unsigned char, 32> publicKey{};
  std::size_t size = publicKey.size();
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &size), 1);
  return {publicKey.begin(), publicKey.end()};
}

std::string opensslSha256Hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    constexpr char digits[] = "0123456789abcdef";
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

TEST(DeviceSealKeyPairTest, rfc7748_private_key_gives_its_public_key_and_key_id) {
  const auto pair = DeviceSealKeyPair::fromPrivateKeyBase64("dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=");
  EXPECT_EQ(pair.publicKeyBase64(), "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=");
  EXPECT_EQ(pair.keyId(), "300c9c9603b92a4b39ed3958bf9240114804db4fd373012c0ca47432d63425ae");
  EXPECT_EQ(pair.privateKeyBase64(), "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=");
  EXPECT_EQ(bytesOf(pair.privateKey()),
            fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
}

TEST(DeviceSealKeyPairTest, generated_pairs_agree_with_openssl_and_survive_their_stored_form) {
  const auto first = DeviceSealKeyPair::generate();
  const auto second = DeviceSealKeyPair::generate();
  EXPECT_NE(first.keyId(), second.keyId());
  for (const auto* pair : {&first, &second}) {
    const auto publicKey = opensslX25519Public(pair->privateKey());
    EXPECT_EQ(bytesOf(pair->publicKey()), publicKey);
    EXPECT_EQ(pair->keyId(), opensslSha256Hex(publicKey));
    EXPECT_EQ(DeviceSealKeyPair::fromPrivateKeyBase64(pair->privateKeyBase64()), *pair);
  }
}

TEST(DeviceSealKeyPairTest, stored_forms_that_are_not_32_bytes_of_base64_are_format_errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LA==", "Invalid X25519 private key length"},  // 31 bytes
      {"dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCoA", "Invalid X25519 private key length"},  // 33 bytes
      {"", "Invalid X25519 private key length"},
      {"not base64!", "Invalid base64"},
      {"dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo", "Invalid base64"},  // padding missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      DeviceSealKeyPair::fromPrivateKeyBase64(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace vessa
