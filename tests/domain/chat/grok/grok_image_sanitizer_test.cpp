/*
 * Checks that sanitizeGrokImagePayloads swaps embedded image data for a fixed placeholder and
 * leaves the rest of a multi-line text as it was. One table pairs input lines with their expected
 * form, and a second test covers text that holds no image data.
 */
#include "domain/chat/grok/grok_image_sanitizer.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

TEST(GrokImageSanitizerTest, replaces_image_data_except_in_what_the_user_sent) {
  struct Case {
    const char* name;
    std::string line;
    std::string expected;
  };
  // Base64 data and data URLs are replaced, but a user's row or message chunk keeps its bytes, and
  // "data:" in a note beside an ordinary address changes nothing.
  const Case cases[] = {
      {"a tool's image",
       R"({"sessionUpdate":"tool_call_update","content":[{"type":"image","data":"iVBORw0KGgo","mimeType":"image/png"}]})",
       R"({"sessionUpdate":"tool_call_update","content":[{"type":"image","data":"[Image data omitted]","mimeType":"image/png"}]})"},
      {"an inline data url",
       R"({"role":"assistant","parts":[{"type":"image","url":"data:image/png;base64,iVBO"}]})",
       R"({"role":"assistant","parts":[{"type":"image","url":"[Image data omitted]"}]})"},
      {"the user's message chunk",
       R"({"sessionUpdate":"user_message_chunk","content":{"type":"image","data":"iVBORw0KGgo"}})",
       R"({"sessionUpdate":"user_message_chunk","content":{"type":"image","data":"iVBORw0KGgo"}})"},
      {"a user row",
       R"({"type":"user","content":[{"type":"image","data":"iVBORw0KGgo"}]})",
       R"({"type":"user","content":[{"type":"image","data":"iVBORw0KGgo"}]})"},
      {"an image linked by address",
       R"({"type":"image","url":"https://example.test/a.png","note":"data:"})",
       R"({"type":"image","url":"https://example.test/a.png","note":"data:"})"},
      {"a line that is not JSON", R"(,"type":"image","data":"iVBO"})", R"(,"type":"image","data":"iVBO"})"},
  };
  for (const auto& c : cases) {
    // The neighbouring row and the final line feed must survive around the tested line, even when
    // that line does not parse.
    EXPECT_EQ(sanitizeGrokImagePayloads("{\"a\":1}\n" + c.line + "\n"), "{\"a\":1}\n" + c.expected + "\n") << c.name;
  }
}

TEST(GrokImageSanitizerTest, text_without_images_comes_back_byte_for_byte) {
  // Spacing a JSON encoder would change must survive.
  const std::string text = "{ \"type\" : \"image\" }\n{\"data\":  \"x\"}";
  // Neither line pairs the image type with data, and no final line feed may be added.
  EXPECT_EQ(sanitizeGrokImagePayloads(text), text);
}

}  // namespace
}  // namespace vessa
