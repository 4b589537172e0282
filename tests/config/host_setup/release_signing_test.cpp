#include "config/host_setup/release_signing.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "domain/host_setup/linux_update_plan.h"
#include "test_paths.h"

namespace vessa {
namespace {

// A build configured with a wrong value would refuse every update, or
// trust what it should not; these are the values this build carries.
TEST(ReleaseSigning, the_built_in_trust_is_well_formed) {
  const std::string origin(releaseOrigin);
  EXPECT_TRUE(onReleaseOrigin(origin + "/linux/1.0.0/vessalink_1.0.0_amd64.deb", origin)) << origin;
  EXPECT_FALSE(onReleaseOrigin("http" + origin.substr(5) + "/x.deb", origin)) << "the origin is not https";

  ASSERT_EQ(sodium_init() < 0, false);
  unsigned char key[crypto_sign_PUBLICKEYBYTES + 1];
  std::size_t length = 0;
  const std::string text(releaseSigningPublicKey);
  ASSERT_EQ(sodium_base642bin(key, sizeof key, text.data(), text.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0)
      << text;
  EXPECT_EQ(length, std::size_t{crypto_sign_PUBLICKEYBYTES});

  if (!releaseCaFile.empty()) EXPECT_TRUE(std::filesystem::is_regular_file(std::string(releaseCaFile)));
  EXPECT_EQ(std::string(downloadPageUrl).rfind("https://", 0), 0u) << downloadPageUrl;
}

// The tests' build trusts only the test release server and key, whose
// private half signs the test releases.
TEST(ReleaseSigning, the_test_build_trusts_the_test_key_and_server) {
  if (releaseOrigin != "https://127.0.0.1:47843") GTEST_SKIP() << "configured without the test keys";
  std::ifstream in(std::filesystem::path(VESSA_TESTS_DIR) / "support/release_signing/public_key");
  std::stringstream key;
  key << in.rdbuf();
  std::string expected = key.str();
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == ' ')) expected.pop_back();
  EXPECT_EQ(std::string(releaseSigningPublicKey), expected);
  EXPECT_EQ(std::filesystem::path(std::string(releaseCaFile)).filename(), "ca.pem");
}

}  // namespace
}  // namespace vessa
