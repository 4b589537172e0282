#pragma once

// Releases as the release server lays them out, built for real: a Debian
// package made by dpkg-deb beside a SHA256SUMS list, an AppImage beside its
// ".sha256" file, each checksum file signed (Ed25519, libsodium, standard
// Base64 in a ".sig" file beside it). Written under a folder that a
// LoopbackHttpsServer serves; the update tests, the window check and the
// download benchmark share it.

#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "test_paths.h"

namespace vessa::test {

// One Ed25519 key pair, raw bytes.
struct ReleaseSigningKey {
  std::string publicKey;  // 32 bytes
  std::string secretKey;  // 64 bytes, libsodium's layout

  static std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return text;
  }
  static std::string unbase64(std::string_view text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          " \n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      throw std::runtime_error("not Base64");
    }
    bytes.resize(length);
    return bytes;
  }
  std::string publicKeyBase64() const { return base64(publicKey); }

  // The pair the test build trusts (tests/support/release_signing).
  static ReleaseSigningKey testKey() {
    const std::filesystem::path folder = std::filesystem::path(VESSA_TESTS_DIR) / "support" / "release_signing";
    auto read = [&](const char* name) {
      std::ifstream in(folder / name);
      std::stringstream text;
      text << in.rdbuf();
      return unbase64(text.str());
    };
    return ReleaseSigningKey{read("public_key"), read("secret_key")};
  }
  // A signer the app does not know.
  static ReleaseSigningKey generate() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed");
    ReleaseSigningKey key{std::string(crypto_sign_PUBLICKEYBYTES, '\0'), std::string(crypto_sign_SECRETKEYBYTES, '\0')};
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                        reinterpret_cast<unsigned char*>(key.secretKey.data()));
    return key;
  }

  // The detached signature of `message`, Base64 and a line feed, as a ".sig" file holds it.
  std::string sign(std::string_view message) const {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed");
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), reinterpret_cast<const unsigned char*>(secretKey.data()));
    return base64(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size())) + "\n";
  }
};

inline std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xf];
  }
  return text;
}

// What goes into one package; the control fields default to what its file
// name says.
struct DebRelease {
  std::string version;
  std::string arch;
  std::string controlPackage = "vessalink";
  std::string controlVersion;  // empty: `version`
  std::string controlArch;     // empty: `arch`
  // Size of the one payload file (usr/lib/vessalink/payload), filled with
  // bytes that do not compress.
  std::size_t payloadBytes = 4096;
};

class ReleaseFixture {
 public:
  // Releases go under `root` (what the server serves); packages are built in `work`.
  ReleaseFixture(std::filesystem::path root, std::filesystem::path work,
                 ReleaseSigningKey key = ReleaseSigningKey::testKey())
      : root_(std::move(root)), work_(std::move(work)), key_(std::move(key)) {
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(work_);
  }

  static std::string debPathFor(const std::string& version, const std::string& arch) {
    return "/linux/" + version + "/vessalink_" + version + "_" + arch + ".deb";
  }
  static std::string appImagePathFor(const std::string& version, const std::string& arch) {
    return "/linux/appimage/" + version + "/" + arch + "/VessaLink-" + version + "-" + arch + ".AppImage";
  }

  // Builds the package with dpkg-deb, lists it in its folder's SHA256SUMS
  // (with any packages listed there before) and signs the list. Gives its
  // path on the server.
  std::string publishDeb(const DebRelease& release) {
    const std::string path = debPathFor(release.version, release.arch);
    const auto tree = work_ / ("deb-" + release.version + "-" + release.arch);
    std::filesystem::remove_all(tree);
    std::filesystem::create_directories(tree / "DEBIAN");
    std::filesystem::create_directories(tree / "usr/lib/vessalink");
    std::ofstream(tree / "DEBIAN/control")
        << "Package: " << release.controlPackage << "\nVersion: "
        << (release.controlVersion.empty() ? release.version : release.controlVersion)
        << "\nArchitecture: " << (release.controlArch.empty() ? release.arch : release.controlArch)
        << "\nMaintainer: Vessa Link tests <tests@vessalink.invalid>\nDescription: update test package\n";
    ::chmod((tree / "DEBIAN").c_str(), 0755);
    ::chmod((tree / "DEBIAN/control").c_str(), 0644);
    writePayload(tree / "usr/lib/vessalink/payload", release.payloadBytes);
    const auto target = root_ / path.substr(1);
    std::filesystem::create_directories(target.parent_path());
    const std::string command = "dpkg-deb --root-owner-group -Znone --build '" + tree.string() + "' '" +
                                target.string() + "' >'" + (work_ / "dpkg-deb.log").string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("dpkg-deb --build failed");
    listAndSign(target.parent_path() / "SHA256SUMS", target.filename().string(), sha256Hex(read(target)));
    return path;
  }

  // Writes the AppImage with `content`, its ".sha256" file and that file's signature.
  std::string publishAppImage(const std::string& version, const std::string& arch, const std::string& content) {
    const std::string path = appImagePathFor(version, arch);
    const auto target = root_ / path.substr(1);
    std::filesystem::create_directories(target.parent_path());
    write(target, content);
    auto sums = target;
    sums += ".sha256";
    std::filesystem::remove(sums);
    listAndSign(sums, target.filename().string(), sha256Hex(content));
    return path;
  }

  // Signs the checksum file at server path `sumsPath` again, with `key`.
  void resign(const std::string& sumsPath, const ReleaseSigningKey& key) const {
    const auto sums = root_ / sumsPath.substr(1);
    write(signatureOf(sums), key.sign(read(sums)));
  }
  // Writes `content` at server path `path`, leaving checksum files as they were.
  void overwrite(const std::string& path, const std::string& content) const { write(root_ / path.substr(1), content); }

  std::filesystem::path file(const std::string& path) const { return root_ / path.substr(1); }
  static std::string sumsPathOf(const std::string& debPath) {
    return debPath.substr(0, debPath.rfind('/') + 1) + "SHA256SUMS";
  }
  const ReleaseSigningKey& key() const { return key_; }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  static std::filesystem::path signatureOf(std::filesystem::path sums) {
    sums += ".sig";
    return sums;
  }
  static void write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  // Pseudo-random, so that neither dpkg-deb nor the transfer shrinks it.
  static void writePayload(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::string block(64 * 1024, '\0');
    while (bytes > 0) {
      for (std::size_t i = 0; i < block.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (int b = 0; b < 8; ++b) block[i + b] = static_cast<char>(state >> (8 * b));
      }
      const std::size_t now = std::min(bytes, block.size());
      out.write(block.data(), static_cast<std::streamsize>(now));
      bytes -= now;
    }
  }
  void listAndSign(const std::filesystem::path& sums, const std::string& name, const std::string& hash) const {
    std::string listing = read(sums);
    listing += hash + "  " + name + "\n";
    write(sums, listing);
    write(signatureOf(sums), key_.sign(listing));
  }

  std::filesystem::path root_;
  std::filesystem::path work_;
  ReleaseSigningKey key_;
};

}  // namespace vessa::test
