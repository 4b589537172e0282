#include "services/ime/ime_licenses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/providers/license_registry.h"
#include "support/temp_dir.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::vector<std::string> kPackages = {
    "librime (RIME engine)", "glog", "leveldb", "yaml-cpp", "OpenCC", "marisa-trie", "Boost",
    "mozc dictionary (IPADIC / NAIST)", "RIME data: luna_pinyin / prelude / essay",
    "RIME data: luna_pinyin / prelude / essay"};

class ImeLicenses : public test::LoopTest {
 protected:
  void SetUp() override { registerImeLicenses(); }

  // The notices after those registered by others, which come first.
  std::vector<LicenseEntry> imeEntries() {
    auto entries = run(LicenseRegistry::collect());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].packages == std::vector<std::string>{kPackages.front()}) {
        return {entries.begin() + static_cast<long>(i), entries.end()};
      }
    }
    return {};
  }

  test::ScopedEnvironment environment_;
};

TEST_F(ImeLicenses, the_licences_page_gets_each_notice_in_order_with_its_published_text) {
  environment_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR) + "/../assets");
  registerImeLicenses();  // a second call adds nothing

  const auto entries = imeEntries();

  ASSERT_EQ(entries.size(), kPackages.size());
  const std::vector<std::string> marks = {"librime",          "Google",         "LevelDB",
                                          "Permission is hereby granted", "Apache License",
                                          "BSD-2-clause",     "Boost Software License",
                                          "Nara Institute",   "GNU LESSER GENERAL PUBLIC LICENSE",
                                          "GNU GENERAL PUBLIC LICENSE"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].packages, std::vector<std::string>{kPackages[i]});
    EXPECT_NE(entries[i].text.find(marks[i]), std::string::npos) << kPackages[i];
  }
}

// A missing text ends the list there: the notices before it still show.
TEST_F(ImeLicenses, an_unreadable_text_keeps_the_notices_before_it_and_drops_the_rest) {
  test::TempDir assets;
  std::filesystem::create_directories(assets.path() / "licenses");
  const auto shipped = std::filesystem::path(VESSA_TESTS_DIR) / "../assets/licenses";
  for (const char* file : {"librime-BSD-3-Clause.txt", "glog-BSD-3-Clause.txt", "yaml-cpp-MIT.txt"}) {
    std::filesystem::copy_file(shipped / file, assets.path() / "licenses" / file);
  }
  environment_.set("VESSA_ASSETS_DIR", assets.path().string());

  const auto entries = imeEntries();

  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].packages, std::vector<std::string>{"glog"});
}

}  // namespace
}  // namespace vessa
