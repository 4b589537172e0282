/*
 * Tests how plain tool output becomes a one-block document whose paths and task ids are links. The
 * text itself is kept unchanged; links are runs of offsets laid over it, each with its own style
 * and href.
 */
#include "state/chat/file_path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "theme/app_theme.h"

namespace vessa {
namespace {

struct Link {
  std::string shown;
  std::string href;
  bool operator==(const Link&) const = default;
};

TEST(FilePathTextTest, paths_and_task_ids_become_links_and_the_text_stays_whole) {
  const auto scheme = AppTheme::light(0xFF4682B4).colorScheme;
  MarkdownTextStyle mono;
  mono.family = "monospace";
  const std::string output = "error in /work/app/main.cpp:42:7 and /work/app/util.ts\nsee task-4f2a-9bc1 then done";
  const auto document = filePathTextDocument(output, mono, scheme);
  ASSERT_EQ(document.blocks.size(), 1u);
  const auto& text = document.blocks[0].text;
  EXPECT_EQ(text.text, output);
  EXPECT_EQ(text.base, mono);
  std::vector<Link> links;
  for (const auto& run : text.runs) {
    // Stops before the dereference below, and shows that runs exist only for links; other text
    // just has the base style.
    ASSERT_TRUE(run.href);
    EXPECT_EQ(run.style.family, mono.family) << "links keep the text's own font";
    EXPECT_EQ(run.style.color, scheme.primary);
    // A run's end is exclusive: the first link covers 9 to 32, so 23 characters are taken from
    // offset 9.
    links.push_back({text.text.substr(run.start, run.end - run.start), *run.href});
  }
  // The line and column stay in the href, and links come in text order.
  const std::vector<Link> expected = {{"/work/app/main.cpp:42:7", "vessapath:/work/app/main.cpp:42:7"},
                                      {"/work/app/util.ts", "vessapath:/work/app/util.ts"},
                                      {"task-4f2a-9bc1", "vessatask:task-4f2a-9bc1"}};
  EXPECT_EQ(links, expected);
}

TEST(FilePathTextTest, text_without_paths_is_one_plain_run) {
  const auto document = filePathTextDocument("all 12 tests passed", {}, AppTheme::light(0xFF4682B4).colorScheme);
  EXPECT_EQ(document.blocks.at(0).text.text, "all 12 tests passed");
  EXPECT_TRUE(document.blocks.at(0).text.runs.empty());
}

}  // namespace
}  // namespace vessa
