#include "services/web_preview/web_vendor_licenses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/providers/license_registry.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

class WebVendorLicenses : public test::LoopTest {
 protected:
  void SetUp() override { registerWebVendorLicenses(); }

  // The bundles' notices by package, among whatever else is registered.
  std::map<std::string, std::vector<std::string>> bundleNotices() {
    std::map<std::string, std::vector<std::string>> found;
    for (const auto& entry : run(LicenseRegistry::collect())) {
      for (const auto& package : entry.packages) {
        if (package == "Mermaid" || package == "Redoc" || package == "Viz.js (Graphviz)") {
          found[package].push_back(entry.text);
        }
      }
    }
    return found;
  }

  test::ScopedEnvironment environment_;
};

TEST_F(WebVendorLicenses, the_licences_page_gets_each_shipped_bundles_notice_once) {
  environment_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR) + "/../assets");
  registerWebVendorLicenses();  // a second call adds nothing

  const auto notices = bundleNotices();

  const std::map<std::string, std::string> marks = {
      {"Mermaid", "Knut Sveidqvist"}, {"Redoc", "Rebilly"}, {"Viz.js (Graphviz)", "Eclipse Public License"}};
  ASSERT_EQ(notices.size(), marks.size());
  for (const auto& [package, mark] : marks) {
    SCOPED_TRACE(package);
    ASSERT_EQ(notices.at(package).size(), 1u);
    EXPECT_NE(notices.at(package).front().find(mark), std::string::npos);
  }
}

TEST_F(WebVendorLicenses, a_missing_text_leaves_out_only_its_own_bundle) {
  test::TempDir assets;
  std::filesystem::create_directories(assets.path() / "licenses");
  const auto shipped = std::filesystem::path(VESSA_TESTS_DIR) / "../assets/licenses";
  for (const char* file : {"mermaid-MIT.txt", "viz.js-MIT-and-EPL-1.0.txt"}) {
    std::filesystem::copy_file(shipped / file, assets.path() / "licenses" / file);
  }
  environment_.set("VESSA_ASSETS_DIR", assets.path().string());

  const auto notices = bundleNotices();

  EXPECT_EQ(notices.count("Mermaid"), 1u);
  EXPECT_EQ(notices.count("Redoc"), 0u);
  EXPECT_EQ(notices.count("Viz.js (Graphviz)"), 1u);
}

}  // namespace
}  // namespace vessa
