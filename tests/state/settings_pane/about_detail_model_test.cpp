/*
 * Builds the about pane's sections from the English texts and compares them as flattened lines,
 * one for each row. A change in a key, title, subtitle, address or the order of rows therefore
 * shows up as a text difference.
 */
#include "state/settings_pane/about_detail_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/english_texts.h"

namespace vessa {
namespace {

// Each row as "key: title / subtitle -> address", the address "in app" for
// a row that opens inside the application.
std::vector<std::string> shown(const AboutSection& section) {
  std::vector<std::string> out;
  for (const auto& row : section.rows) {
    // The parentheses around the conditional are needed because + binds tighter than ?:. A row
    // without a subtitle adds nothing there, not even the slash.
    out.push_back(row.key + ": " + row.title + (row.subtitle ? " / " + *row.subtitle : "") + " -> " +
                  row.uri.value_or("in app"));
  }
  return out;
}

TEST(AboutDetailModel, lists_the_legal_pages_and_licences_then_support_each_on_the_makers_site) {
  const auto sections = aboutDetailModel(*test::english);

  // Stops the test on a wrong count, since the checks below index both sections.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].heading, "Legal");
  EXPECT_EQ(shown(sections[0]), (std::vector<std::string>{
                                    "about-privacy: Privacy -> https://vessalink.app/privacy",
                                    "about-terms: Terms -> https://vessalink.app/tos",
                                    "about-licenses: Open-source licenses / librime, RIME, mozc dictionaries, and more "
                                    "-> in app",
                                }));
  EXPECT_EQ(sections[1].heading, "Help");
  EXPECT_EQ(shown(sections[1]), (std::vector<std::string>{
                                    "about-support: Support / Get help or report a problem -> "
                                    "https://vessalink.app/support",
                                }));
}

}  // namespace
}  // namespace vessa
