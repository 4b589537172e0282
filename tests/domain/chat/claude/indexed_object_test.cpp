// The Claude parser reads entries through an index of their members; every
// name must find what the object's own lookup finds.

#include "domain/chat/parsing/transcript_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa::transcript_json {
namespace {

// An absent member becomes text that is no valid JSON, so it can't be mistaken for a present one:
// "isMeta":null gives null, while a name that isn't there gives <absent>.
std::string jsonOf(const std::optional<Element>& value) {
  return value ? simdjson::minify(*value) : std::string("<absent>");
}

// Gives the names k0 up to k(members - 1), then a second k0 at the very end. With 60 members the
// repeat comes after 60 others, so a lookup that took the last match would return "again" instead
// of 0. Needs at least one member, since zero would leave a leading comma and broken JSON.
std::string wideObject(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i > 0) text += ",";
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + ",\"k0\":\"again\"}";
}

TEST(IndexedObject, finds_every_name_as_the_object_does) {
  struct Case {
    std::string name;
    std::string json;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"present and absent", R"({"type":"user","uuid":"u1","isMeta":null,"message":{"id":"m"}})",
       {"type", "uuid", "isMeta", "message", "isSidechain", "", "typ", "types"}},
      {"a repeated name keeps its first value", R"({"cwd":"/a","cwd":"/b","x":1})", {"cwd", "x"}},
      // Same length and the same first, middle and last bytes: one slot.
      {"names sharing a slot", R"({"abcda":1,"aecfa":2,"axcya":3})", {"abcda", "aecfa", "axcya", "azcza"}},
      {"an empty name", R"({"":1,"a":2})", {"", "a", "b"}},
      {"more members than the index holds", wideObject(60), {"k0", "k47", "k48", "k59", "k60"}},
      {"no members", "{}", {"type", ""}},
  };
  simdjson::dom::parser parser;
  for (const auto& testCase : cases) {
    // The object points into the parser's document, which the next parse replaces, so object and
    // index must not outlive this pass of the loop.
    const Object object = parser.parse(testCase.json).get_object().value();
    const IndexedObject indexed(object);
    for (const auto& key : testCase.keys) {
      EXPECT_EQ(jsonOf(indexed.member(key)), jsonOf(member(object, key))) << testCase.name << ": " << key;
    }
  }
}

TEST(IndexedObject, cuts_payload_strings_but_not_image_data) {
  const std::string longText(kChatTextPayloadLimit + 10, 'x');
  simdjson::dom::parser parser;
  for (const std::string mediaKey : {"media_type", "mimeType"}) {
    const std::string json =
        R"({")" + mediaKey + R"(":"image/png","data":")" + longText + R"(","text":")" + longText + R"("})";
    const Object object = parser.parse(json).get_object().value();
    const IndexedObject indexed(object);
    for (const std::string key : {"data", "text"}) {
      EXPECT_EQ(payloadString(indexed, key), payloadString(object, key)) << mediaKey << " " << key;
      EXPECT_EQ(textForm(indexed, key), textForm(object, key)) << mediaKey << " " << key;
    }
    // The comparisons above would also pass if both lookups cut the data. The full length, the
    // limit plus 10, shows that image data stays whole under either media key.
    EXPECT_EQ(payloadString(indexed, "data")->size(), longText.size()) << mediaKey;
  }
}

}  // namespace
}  // namespace vessa::transcript_json
