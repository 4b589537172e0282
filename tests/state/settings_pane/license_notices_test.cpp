/*
 * Checks how a flat list of license entries, each pairing package names with one text, becomes a
 * page grouped by package under the application's own name, version and notice.
 */
#include "state/settings_pane/license_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/build_info.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

TEST(LicensePageModel, heads_the_page_with_the_application_and_lists_each_package_once_by_name) {
  const std::vector<LicenseEntry> entries = {
      {{"yaml-cpp"}, "MIT text"},
      {{"RIME data"}, "LGPL text"},
      {{"RIME data"}, "GPL text"},
      {{"boost", "Boost headers"}, "BSL text"},
      {{"RIME data"}, "LGPL text"},
      {{"Mermaid"}, "Expat text"},
  };
  const auto page = licensePageModel(*test::english, entries);

  EXPECT_EQ(page.title, "Open-source licenses");
  EXPECT_EQ(page.applicationName, "Vessa Link");
  EXPECT_EQ(page.version, appVersion);
  EXPECT_EQ(page.legalNotice, "© The makers of Vessa Link");
  // RIME data comes in with LGPL, GPL and LGPL again and keeps two texts in first-seen order. The
  // entry with two names yields a package for each. Sorting ignores case: by bytes, "Boost
  // headers" and "Mermaid" would come before "boost".
  EXPECT_EQ(page.packages, (std::vector<LicensePackage>{
                               {"boost", {"BSL text"}},
                               {"Boost headers", {"BSL text"}},
                               {"Mermaid", {"Expat text"}},
                               {"RIME data", {"LGPL text", "GPL text"}},
                               {"yaml-cpp", {"MIT text"}},
                           }));
}

}  // namespace
}  // namespace vessa
