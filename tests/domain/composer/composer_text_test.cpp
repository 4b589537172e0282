#include "domain/composer/composer_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

constexpr const char* kImage = "/home/u/.vessalink/pasted/img-1700.png";
constexpr const char* kFile = "/home/u/.vessalink/pasted/file-1701.pdf";

TEST(ComposeOutgoingText, paths_follow_the_text_once_each) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> paths;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"no paths, blank text", "   ", {}, "   "},
      {"blank text", "   ", {"a", " a ", ""}, "a"},
      {"after a line break", "look\n", {"a", "b"}, "look\na b"},
      {"one space before the paths", "look", {"a"}, "look a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composeOutgoingText(c.text, c.paths), c.sent);
  }
}

TEST(SplitComposerText, pasted_paths_come_out_in_text_order_with_one_separator_each) {
  const std::string both = std::string("see ") + kFile + " and " + kImage + " please " + kFile;
  struct Case {
    const char* name;
    std::string text;
    SplitComposerText split;
  };
  const std::vector<Case> cases = {
      {"no paths", "just words  ", {{}, "just words  "}},
      {"a file then an image, the file twice", both, {{kFile, kImage}, "see and please " + std::string(kFile)}},
      {"a path first", std::string(kImage) + " caption", {{kImage}, "caption"}},
      {"a path last", std::string("caption ") + kImage, {{kImage}, "caption"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitComposerText(c.text), c.split);
  }
  const std::string body = "fix this";
  const std::vector<std::string> paths = {kImage, kFile};
  EXPECT_EQ(splitComposerText(composeOutgoingText(body, paths)), (SplitComposerText{paths, body}));
}

}  // namespace
}  // namespace vessa
