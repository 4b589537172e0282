/*
 * Checks how Mermaid source becomes a standalone HTML page, along with the language test, the
 * escaping, the height estimate and the loading of the runtime script. The page tests pass a short
 * script as the runtime, so the markup around it can be matched exactly. The loading test needs
 * the event loop and a temporary asset directory.
 */
#include "state/markdown_code/mermaid_document.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// The whole trimmed name has to match; a longer name such as "mermaidjs" is no diagram.
TEST(MermaidLanguage, only_mermaid_and_mmd_in_any_case_are_diagrams) {
  struct Case {
    std::optional<std::string_view> language;
    bool diagram;
  };
  const Case cases[] = {{"mermaid", true},   {"  Mermaid  ", true}, {"MMD", true},     {"mermaidjs", false},
                        {"mermaid2", false}, {"", false},           {std::nullopt, false}, {"mm", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isMermaidLanguage(c.language), c.diagram) << (c.language ? std::string(*c.language) : "<none>");
  }
}

TEST(MermaidDocument, html_is_escaped_in_the_order_that_keeps_entities_whole) {
  // The ampersand has to be replaced first. Done last, it would turn the "&lt;" made from "<" into
  // "&amp;lt;". Single quotes stay as they are.
  EXPECT_EQ(escapeHtml("a & <b> \"c\" 'd'"), "a &amp; &lt;b&gt; &quot;c&quot; 'd'");
  EXPECT_EQ(escapeHtml("&lt;"), "&amp;lt;");
}

TEST(MermaidDocument, a_closing_pre_and_a_script_in_the_source_stay_text) {
  const auto page = mermaidStandaloneDocument("graph TD\nA</pre><script>alert(1)</script>", false, "var mermaid;");
  EXPECT_NE(page.find("<pre id=\"diagram\" class=\"mermaid\">graph TD\nA&lt;/pre&gt;&lt;script&gt;alert(1)&lt;/script&gt;"
                      "</pre>\n"),
            std::string::npos);
  // The only closing pre is the document's own.
  EXPECT_EQ(page.find("</pre>"), page.rfind("</pre>"));
  EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
}

TEST(MermaidDocument, the_page_carries_the_runtime_and_the_theme_of_its_brightness) {
  struct Case {
    bool dark;
    std::string background, color, theme;
  };
  const Case cases[] = {{false, "#ffffff", "#1c1b1f", "default"}, {true, "#1c1b1f", "#e6e1e5", "dark"}};
  for (const auto& c : cases) {
    const auto page = mermaidStandaloneDocument("graph LR\nA-->B", c.dark, "/*runtime*/");
    EXPECT_NE(page.find("    background: " + c.background + ";\n"), std::string::npos);
    EXPECT_NE(page.find("    color: " + c.color + ";\n"), std::string::npos);
    EXPECT_NE(page.find("securityLevel: 'strict', theme: '" + c.theme + "' });"), std::string::npos);
    EXPECT_NE(page.find("\n<script>/*runtime*/</script>\n"), std::string::npos);
    EXPECT_EQ(page.rfind("<!doctype html>\n", 0), 0u);
    // Forty lines, the source's own line feed on top.
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 41);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  }
}

TEST(MermaidDocument, the_estimated_height_grows_by_line_within_its_bounds) {
  struct Case {
    std::string source;
    double height;
  };
  // The estimate is 18 per line plus 32, kept between 120 and 320. Five lines give 122 and 14 line
  // feeds, being 15 lines, give 302. Three lines would give 86 and are raised to 120; 20 lines
  // would give 392 and are cut to 320.
  const Case cases[] = {{"a", 120}, {"a\nb\nc", 120}, {"1\n2\n3\n4\n5", 122}, {std::string(19, '\n'), 320},
                        {std::string(15, '\n'), 320}, {std::string(14, '\n'), 302}};
  for (const auto& c : cases) EXPECT_EQ(estimateMermaidHeight(c.source), c.height) << c.source.size();
}

class MermaidRuntimeTest : public test::LoopTest {};

TEST_F(MermaidRuntimeTest, the_runtime_is_read_once_from_the_assets_and_shared) {
  test::TempDir assets;
  std::filesystem::create_directories(assets / "webview/mermaid");
  std::ofstream(assets / std::string(mermaidRuntimeAsset)) << "window.mermaid = {};";
  test::ScopedEnvironment environment;
  // Has to be set before the first mermaidRuntime() call, the one that reads the file.
  environment.set("VESSA_ASSETS_DIR", assets.path().string());
  auto first = mermaidRuntime();
  EXPECT_EQ(await(first), "window.mermaid = {};");
  // With the file gone a second read would fail, so the text awaited below can only come from the
  // first result.
  std::filesystem::remove(assets / std::string(mermaidRuntimeAsset));
  auto again = mermaidRuntime();
  EXPECT_TRUE(again == first);
  EXPECT_EQ(await(again), "window.mermaid = {};");
}

}  // namespace
}  // namespace vessa
