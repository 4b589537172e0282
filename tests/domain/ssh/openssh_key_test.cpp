#include "domain/ssh/openssh_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/io/process_runner.h"
#include "domain/ssh/openssh_key_wire.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Key text of our own making around a hand-edited openssh-key-v1 body.
std::string armored(const std::string& body) {
  const auto encoded = base64Encode(body);
  std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (std::size_t at = 0; at < encoded.size(); at += 70) text += encoded.substr(at, 70) + "\n";
  return text + "-----END OPENSSH PRIVATE KEY-----\n";
}

std::string bodyOf(const std::string& keyText) {
  std::string encoded;
  std::istringstream lines(keyText);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-----")) encoded += line;
  }
  return base64Decode(encoded).value();
}

class OpenSshKeyTest : public test::LoopTest {
 protected:
  ProcessResult sshKeygen(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ssh-keygen");
    ProcessOptions options;
    options.argv = std::move(arguments);
    return run(runProcess(std::move(options)));
  }

  // A fresh key written by ssh-keygen itself.
  std::string generatedKey(const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"-q", "-N", "", "-f", (dir_ / name).string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const auto result = sshKeygen(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    return readFile(dir_ / name);
  }

  test::TempDir dir_;
};

TEST_F(OpenSshKeyTest, ed25519_text_is_byte_for_byte_what_ssh_keygen_writes) {
  // Comment lengths chosen so that the private section needs 5, 4, 0 and 3
  // padding bytes.
  const std::vector<std::string> comments = {"vessalink-device", "", "a", "abcde", "vessalink-device-laptop"};
  for (std::size_t i = 0; i < comments.size(); ++i) {
    SCOPED_TRACE("comment '" + comments[i] + "'");
    const auto written = generatedKey("key" + std::to_string(i), {"-t", "ed25519", "-C", comments[i]});
    auto key = readSshPrivateKey(written);
    EXPECT_EQ(key.type, "ssh-ed25519");
    EXPECT_EQ(key.comment, comments[i]);
    ASSERT_EQ(key.ed25519Seed.size(), 32u);
    EXPECT_EQ(encodeOpenSshEd25519PrivateKey(key.ed25519Seed, key.checkInt, comments[i]), written);

    // ssh-keygen leaves a space before an empty comment.
    auto publicLine = readFile(dir_ / ("key" + std::to_string(i) + ".pub"));
    while (publicLine.ends_with('\n') || publicLine.ends_with(' ')) publicLine.pop_back();
    const auto publicKey = SshWireReader(key.publicBlob).rest().substr(4 + 11 + 4);
    EXPECT_EQ(sshEd25519PublicLine(publicKey, comments[i]), publicLine);
  }
}

TEST_F(OpenSshKeyTest, other_key_types_are_read_for_their_type) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"rsa_openssh", {"-t", "rsa", "-b", "2048"}, "ssh-rsa"},
      {"rsa_pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, "ssh-rsa"},
      {"rsa_pkcs8", {"-t", "rsa", "-b", "2048", "-m", "PKCS8"}, "ssh-rsa"},
      {"ecdsa_openssh", {"-t", "ecdsa", "-b", "256"}, "ecdsa-sha2-nistp256"},
      {"ecdsa_pem", {"-t", "ecdsa", "-b", "384", "-m", "PEM"}, "ecdsa-sha2-nistp384"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = readSshPrivateKey(generatedKey(c.name, c.options));
    EXPECT_EQ(key.type, c.type);
    EXPECT_TRUE(key.ed25519Seed.empty());
  }
}

TEST_F(OpenSshKeyTest, pkcs8_ed25519_key_gives_the_seed_and_blob_of_openssl) {
  ProcessOptions generate;
  generate.argv = {"openssl", "genpkey", "-algorithm", "ed25519", "-out", (dir_ / "pkcs8.pem").string()};
  ASSERT_EQ(run(runProcess(std::move(generate))).exitCode, 0);
  ProcessOptions publicDer;
  publicDer.argv = {"openssl", "pkey", "-in", (dir_ / "pkcs8.pem").string(), "-pubout", "-outform", "DER"};
  const auto der = run(runProcess(std::move(publicDer)));
  ASSERT_EQ(der.exitCode, 0);
  // The DER SubjectPublicKeyInfo of Ed25519 ends with the 32 raw key bytes.
  const auto rawPublic = der.standardOutput.substr(der.standardOutput.size() - 32);

  const auto key = readSshPrivateKey(readFile(dir_ / "pkcs8.pem"));
  EXPECT_EQ(key.type, "ssh-ed25519");
  EXPECT_EQ(key.ed25519Seed.size(), 32u);
  EXPECT_EQ(key.publicBlob, sshEd25519PublicBlob(rawPublic));
}

TEST_F(OpenSshKeyTest, unreadable_key_texts_are_refused_without_quoting_them) {
  const std::string seed(32, '\x42');
  const auto good = encodeOpenSshEd25519PrivateKey(seed, 0x11223344, "vessalink-device");
  const auto body = bodyOf(good);
  // Offsets inside the body: magic 15, cipher 4+4, kdf 4+4, options 4, count 4,
  // public blob 4+51, private section length 4, then the check integers.
  const std::size_t countAt = 15 + 8 + 8 + 4;
  const std::size_t privateAt = countAt + 4 + 4 + 51 + 4;

  auto withFlip = [&](std::size_t at, char mask) {
    auto edited = body;
    edited[at] = static_cast<char>(edited[at] ^ mask);
    return armored(edited);
  };
  const auto encrypted = (dir_ / "encrypted").string();
  ASSERT_EQ(sshKeygen({"-q", "-t", "ed25519", "-N", "secret passphrase", "-f", encrypted}).exitCode, 0);

  struct Case {
    const char* name;
    std::string text;
    bool unsupported;
  };
  const std::vector<Case> cases = {
      {"not key text", "ssh-ed25519 AAAA", false},
      {"no end marker", good.substr(0, good.size() - 20), false},
      {"not base64", "-----BEGIN OPENSSH PRIVATE KEY-----\n!!!!\n-----END OPENSSH PRIVATE KEY-----\n", false},
      {"wrong magic", withFlip(0, 0x20), false},
      {"two keys", withFlip(countAt + 3, 0x03), false},
      {"check integers differ", withFlip(privateAt, 0x01), false},
      {"public part of another key", withFlip(countAt + 4 + 4 + 15 + 4 + 5, 0x01), false},
      {"broken padding", withFlip(body.size() - 1, 0x08), false},
      {"trailing data", armored(body + std::string(8, '\0')), false},
      {"truncated", armored(body.substr(0, body.size() - 10)), false},
      {"garbage PEM", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", false},
      {"encrypted", readFile(encrypted), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readSshPrivateKey(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), c.unsupported ? "unsupported" : "format") << error.what();
      const std::string message = error.what();
      std::istringstream lines(c.text);
      for (std::string line; std::getline(lines, line);) {
        if (line.size() > 8 && !line.starts_with("-----")) {
          EXPECT_EQ(message.find(line), std::string::npos);
        }
      }
    }
  }
}

TEST(OpenSshKeyEncodingTest, wrong_sizes_are_argument_errors) {
  EXPECT_THROW(sshEd25519PublicBlob(std::string(31, 'k')), ArgumentError);
  EXPECT_THROW(encodeOpenSshEd25519PrivateKey(std::string(33, 's'), 1, "c"), ArgumentError);
}

TEST(SshWireReaderTest, strings_end_where_their_length_says) {
  const std::string bytes("\0\0\0\x03" "abc" "\0\0\0\x05" "de", 13);
  SshWireReader reader(bytes);
  EXPECT_EQ(reader.readString(), "abc");
  try {
    reader.readString();
    ADD_FAILURE() << "read past the end";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), "short SSH string body");
  }
  SshWireReader shortLength(std::string_view("\0\0\0", 3));
  try {
    shortLength.readString();
    ADD_FAILURE() << "read a length of three bytes";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), "short SSH string");
  }
}

}  // namespace
}  // namespace vessa
