#include "domain/devices/device_key_proof.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "core/io/process_runner.h"
#include "domain/devices/device_keys.h"
#include "domain/ssh/openssh_key.h"
#include "domain/ssh/openssh_key_wire.h"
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

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string blobOfLine(const std::string& line) {
  const auto start = line.find(' ') + 1;
  return base64Decode(line.substr(start, line.find(' ', start) - start)).value();
}

std::string sshString(std::string_view bytes) {
  SshWireWriter writer;
  writer.appendString(bytes);
  return std::move(writer).take();
}

// RFC 8032, section 7.1, tests 1 to 3.
struct RfcVector {
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};
const std::vector<RfcVector> kRfcVectors = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"},
};

// A message laid out as the signed messages of the application are: a
// versioned purpose text, then fields joined by NUL bytes.
const std::string kPresenceMessage =
    std::string("vessalink-iroh-presence-v1") + '\0' + "installation-1" + '\0' + "1767225600000";

TEST(DeviceKeySignatureTest, signatures_of_known_seeds_are_the_rfc8032_answers_and_verify) {
  for (const auto& vector : kRfcVectors) {
    SCOPED_TRACE(vector.seed);
    const auto pair = ed25519KeyPairFromSeed(fromHex(vector.seed), 42);
    const auto message = fromHex(vector.message);
    const auto signature = signDeviceKeyMessage(message, pair.privatePem);
    EXPECT_EQ(signature, fromHex(vector.signature));
    const auto blob = blobOfLine(pair.publicKey);
    EXPECT_EQ(parseEd25519SshPublicBlob(blob), fromHex(vector.publicKey));
    EXPECT_TRUE(verifyDeviceKeySignature(message, blob, signature));
    EXPECT_TRUE(deviceKeyVerifier(blob)(signature, message));
  }
}

TEST(DeviceKeySignatureTest, verification_answers_false_for_anything_but_the_signingmessage_and_key) {
  const auto pair = generateEd25519KeyPair();
  const auto other = generateEd25519KeyPair();
  const auto blob = blobOfLine(pair.publicKey);
  const auto signature = signDeviceKeyMessage(kPresenceMessage, pair.privatePem);
  auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string message;
    std::string blob;
    std::string signature;
  };
  const std::vector<Case> cases = {
      {"63-byte signature", kPresenceMessage, blob, signature.substr(0, 63)},
      {"65-byte signature", kPresenceMessage, blob, signature + '\0'},
      {"empty signature", kPresenceMessage, blob, ""},
      {"altered signature", kPresenceMessage, blob, flipped(signature, 10)},
      {"altered message", flipped(kPresenceMessage, 3), blob, signature},
      {"message without its last field", kPresenceMessage.substr(0, 42), blob, signature},
      {"another device's key", kPresenceMessage, blobOfLine(other.publicKey), signature},
      {"blob with trailing bytes", kPresenceMessage, blob + '\0', signature},
      {"blob of a 31-byte key", kPresenceMessage, sshString("ssh-ed25519") + sshString(std::string(31, 'k')), signature},
      {"RSA blob", kPresenceMessage, sshString("ssh-rsa") + sshString("\x01\x00\x01") + sshString("n"), signature},
      {"empty blob", kPresenceMessage, "", signature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(verifyDeviceKeySignature(c.message, c.blob, c.signature));
    EXPECT_FALSE(deviceKeyVerifier(c.blob)(c.signature, c.message));
  }
  EXPECT_TRUE(verifyDeviceKeySignature(kPresenceMessage, blob, signature));
}

TEST(DeviceKeyBlobTest, blobs_and_signature_blobs_that_are_not_one_ed25519_value_are_format_errors) {
  const std::string key(32, 'k');
  const std::string signature(64, 's');
  struct Case {
    const char* name;
    std::string blob;
    const char* publicMessage;
    const char* signatureMessage;
  };
  const std::vector<Case> cases = {
      {"another type", sshString("ssh-rsa") + sshString(key), "Ed25519 public key required",
       "unexpected signature type"},
      {"trailing bytes", sshString("ssh-ed25519") + sshString(key) + "x", "invalid Ed25519 public key",
       "invalid Ed25519 signature"},
      {"31-byte value", sshString("ssh-ed25519") + sshString(key.substr(1)), "invalid Ed25519 public key",
       "invalid Ed25519 signature"},
      {"no second string", sshString("ssh-ed25519"), "short SSH string", "short SSH string"},
      {"second string cut short", sshString("ssh-ed25519") + sshString(key).substr(0, 20), "short SSH string body",
       "short SSH string body"},
      {"empty", "", "short SSH string", "short SSH string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseEd25519SshPublicBlob(c.blob);
      ADD_FAILURE() << "public blob accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), c.publicMessage);
    }
    try {
      parseEd25519SshSignatureBlob(c.blob);
      ADD_FAILURE() << "signature blob accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), c.signatureMessage);
    }
  }
  EXPECT_EQ(parseEd25519SshSignatureBlob(sshString("ssh-ed25519") + sshString(signature)), signature);
}

TEST(DeviceKeyLineMatchTest, a_blob_matches_only_a_plain_ed25519_line_holding_it) {
  const auto pair = ed25519KeyPairFromSeed(fromHex(kRfcVectors[0].seed), 1);
  const auto blob = blobOfLine(pair.publicKey);
  const auto encoded = base64Encode(blob);
  const auto otherEncoded = base64Encode(blobOfLine(generateEd25519KeyPair().publicKey));
  struct Case {
    std::string line;
    bool matches;
  };
  const std::vector<Case> cases = {
      {pair.publicKey, true},
      {"ssh-ed25519 " + encoded, true},
      {"  ssh-ed25519\t" + encoded + "   other comment words \r\n", true},
      {"no-pty ssh-ed25519 " + encoded + " vessalink-device", false},
      {"ssh-ed25519 " + otherEncoded + " vessalink-device", false},
      {"ssh-rsa " + encoded, false},
      {"ssh-ed25519 " + encoded.substr(1), false},
      {"ssh-ed25519 " + encoded.substr(0, encoded.size() - 1), false},
      {"ssh-ed25519", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(sshPublicBlobMatchesAuthorizedLine(blob, c.line), c.matches);
  }
}

TEST(DeviceKeySameBytesTest, equal_only_with_equal_length_and_content) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"abc", "abc", true},
      {std::string("a\0c", 3), std::string("a\0c", 3), true},
      {"abc", "abd", false},
      {"xbc", "abc", false},
      {"abc", "ab", false},
      {std::string("ab\0", 3), "ab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameBytes(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(ReachableDeviceProofTest, host_accepts_only_the_listed_device_over_its_own_message) {
  const auto device = generateEd25519KeyPair();
  const auto stranger = generateEd25519KeyPair();
  const auto proof = signReachableDeviceProof(kPresenceMessage, device);
  EXPECT_EQ(base64Decode(proof.publicKey).value(), blobOfLine(device.publicKey));
  EXPECT_EQ(base64Decode(proof.signature).value(), signDeviceKeyMessage(kPresenceMessage, device.privatePem));

  EXPECT_TRUE(verifyReachableDeviceProof(proof, kPresenceMessage, device.publicKey));
  EXPECT_FALSE(verifyReachableDeviceProof(proof, kPresenceMessage, stranger.publicKey));
  EXPECT_FALSE(verifyReachableDeviceProof(proof, kPresenceMessage + "x", device.publicKey));
  const auto strangerProof = signReachableDeviceProof(kPresenceMessage, stranger);
  EXPECT_FALSE(verifyReachableDeviceProof(ReachableDeviceProof{proof.publicKey, strangerProof.signature},
                                          kPresenceMessage, device.publicKey));
  EXPECT_FALSE(verifyReachableDeviceProof(ReachableDeviceProof{"%%%", proof.signature}, kPresenceMessage,
                                          device.publicKey));
  EXPECT_FALSE(verifyReachableDeviceProof(ReachableDeviceProof{proof.publicKey, "%%%"}, kPresenceMessage,
                                          device.publicKey));
}

TEST(ReachableDeviceProofTest, proofs_with_the_same_texts_are_equal) {
  const ReachableDeviceProof a{"AAAA", "BBBB"};
  const ReachableDeviceProof b{"AAAA", "BBBB"};
  const ReachableDeviceProof c{"AAAA", "CCCC"};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, c);
  std::unordered_set<ReachableDeviceProof, KeyHash<ReachableDeviceProof>> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

class DeviceKeySigningWithSshKeygenTest : public test::LoopTest {
 protected:
  ProcessResult runCommand(std::vector<std::string> argv) {
    ProcessOptions options;
    options.argv = std::move(argv);
    return run(runProcess(std::move(options)));
  }

  std::filesystem::path writeKey(const std::string& name, const std::string& text) {
    const auto file = dir_ / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ::chmod(file.c_str(), 0600);
    return file;
  }

  test::TempDir dir_;
};

// ssh-keygen -Y signs the SSHSIG wrapper of a message with the raw key; as
// Ed25519 is deterministic, our signature of the same wrapper must be the
// very bytes ssh-keygen produced.
TEST_F(DeviceKeySigningWithSshKeygenTest, signature_equals_the_one_ssh_keygen_makes_with_the_same_key) {
  const auto pair = generateEd25519KeyPair();
  const auto keyFile = writeKey("device_key", pair.privatePem);
  const auto messageFile = dir_ / "message";
  std::ofstream(messageFile, std::ios::binary) << kPresenceMessage;
  const auto signing = runCommand({"ssh-keygen", "-Y", "sign", "-q", "-f", keyFile.string(), "-n", "vessalink-test",
                                   messageFile.string()});
  ASSERT_EQ(signing.exitCode, 0) << signing.standardError;

  std::string armoredBody;
  std::istringstream lines(readFile(messageFile.string() + ".sig"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-----")) armoredBody += line;
  }
  const auto sshsig = base64Decode(armoredBody).value();
  SshWireReader reader(sshsig);
  ASSERT_EQ(reader.readRaw(6), "SSHSIG");
  ASSERT_EQ(reader.readUint32(), 1u);
  EXPECT_EQ(reader.readString(), blobOfLine(pair.publicKey));
  EXPECT_EQ(reader.readString(), "vessalink-test");
  EXPECT_EQ(reader.readString(), "");
  ASSERT_EQ(reader.readString(), "sha512");
  const auto theirs = parseEd25519SshSignatureBlob(reader.readString());

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestSize = 0;
  EVP_Digest(kPresenceMessage.data(), kPresenceMessage.size(), digest.data(), &digestSize, EVP_sha512(), nullptr);
  const std::string signedData = "SSHSIG" + sshString("vessalink-test") + sshString("") + sshString("sha512") +
                                 sshString(std::string(digest.begin(), digest.begin() + digestSize));

  EXPECT_EQ(signDeviceKeyMessage(signedData, pair.privatePem), theirs);
  EXPECT_TRUE(verifyDeviceKeySignature(signedData, blobOfLine(pair.publicKey), theirs));
}

TEST_F(DeviceKeySigningWithSshKeygenTest, keys_of_other_types_are_refused_as_ed25519_required) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"rsa", {"-t", "rsa", "-b", "2048"}, "ssh-rsa"},
      {"rsa_pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, "ssh-rsa"},
      {"ecdsa", {"-t", "ecdsa"}, "ecdsa-sha2-nistp256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{"ssh-keygen", "-q", "-N", "", "-f", (dir_ / c.name).string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runCommand(argv).exitCode, 0);
    try {
      signDeviceKeyMessage(kPresenceMessage, readFile(dir_ / c.name));
      ADD_FAILURE() << "signed with a key that is not Ed25519";
    } catch (const KeyTypeArgumentError& error) {
      EXPECT_EQ(error.message(), "Ed25519 required");
      EXPECT_EQ(error.argumentName(), "privatePem");
      EXPECT_EQ(error.keyType(), c.type);
      EXPECT_EQ(error.kind(), "argument");
    }
  }
}

TEST_F(DeviceKeySigningWithSshKeygenTest, a_pkcs8_ed25519_key_signs_like_the_same_key_in_openssh_text) {
  const auto file = dir_ / "pkcs8.pem";
  ASSERT_EQ(runCommand({"openssl", "genpkey", "-algorithm", "ed25519", "-out", file.string()}).exitCode, 0);
  const auto pem = readFile(file);
  const auto key = readSshPrivateKey(pem);
  const auto openssh = ed25519KeyPairFromSeed(key.ed25519Seed, 9);
  EXPECT_EQ(signDeviceKeyMessage(kPresenceMessage, pem), signDeviceKeyMessage(kPresenceMessage, openssh.privatePem));
  EXPECT_TRUE(verifyDeviceKeySignature(kPresenceMessage, key.publicBlob, signDeviceKeyMessage(kPresenceMessage, pem)));
}

}  // namespace
}  // namespace vessa
