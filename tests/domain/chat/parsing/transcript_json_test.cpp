/*
 * Checks the low-level reading of JSON Lines transcripts: text is split into lines, a line is
 * decoded with simdjson, and members are then looked up, converted or encoded again. The decoder
 * is told how many bytes can be read from the start of the line, which decides whether it may
 * parse in place. Lookups and conversions report absence as an empty optional, so callers can tell
 * a missing member from one that is null.
 */
#include "domain/chat/parsing/transcript_json.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace vessa::transcript_json {
namespace {

// Copies each line, so the result does not depend on how long the views handed to the callback
// stay valid.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  forEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(TranscriptJsonLines, splits_at_every_line_end) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A carriage return with a line feed is one line end, and a lone carriage return is one too. A
  // line end at the very end opens no further line: "a\n" gives one line, while "\r\n\r\n" gives
  // two empty ones.
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
      {"\r\n\r\n", {"", ""}},
      {"a\r", {"a"}},
      {"a\n\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linesOf(c.text), c.lines) << c.text;
}

TEST(TranscriptJsonDecoder, decodes_in_place_and_from_a_short_tail) {
  LineDecoder decoder;
  // The line is 7 bytes and 101 more follow it. simdjson reads past the end of its input, so
  // parsing in place needs such room.
  const std::string text = std::string(R"({"a":1})") + "\n" + std::string(100, ' ');
  // Room after the line: parsed where it stands.
  const auto inPlace = decoder.decode(std::string_view(text).substr(0, 7), text.size());
  ASSERT_TRUE(inPlace);
  EXPECT_EQ(integerPart(*asObject(*inPlace), "a"), 1);
  // No room: copied into a padded buffer first.
  const std::string tight = R"({"b":[true]})";
  const auto copied = decoder.decode(tight, tight.size());
  ASSERT_TRUE(copied);
  EXPECT_TRUE(arrayMember(*asObject(*copied), "b"));
  // A string cut short, two values on one line, bytes that are not UTF-8 and a broken literal must
  // each give no value.
  for (const std::string bad : {R"({"a":"cut)", R"({"a":1}{"b":2})", "\xff\"x\"", "nul"}) {
    EXPECT_FALSE(decoder.decode(bad, bad.size())) << bad;
  }
}

TEST(TranscriptJsonMembers, one_walk_finds_each_name_as_its_own_lookup_does) {
  const std::vector<std::string> objects = {
      R"({"type":"event_msg","payload":{"id":""},"timestamp":"t"})",
      // Repeated names keep their first value, whatever its type.
      R"({"payload":1,"type":"a","payload":{"x":2},"type":"b"})",
      R"({"timestamp":null,"extra":[1,{"type":"inner"}]})",
      R"({"ty\u0070e":"escaped","payload":{}})",
      "{}",
  };
  static constexpr std::array<std::string_view, 3> kKeys = {"type", "payload", "timestamp"};
  LineDecoder decoder;
  for (const auto& json : objects) {
    const auto value = decoder.decode(json, json.size());
    ASSERT_TRUE(value) << json;
    const auto object = asObject(*value);
    ASSERT_TRUE(object) << json;
    // The result is ordered by kKeys and not by the object, so found[0] belongs to "type" wherever
    // it stands in the text.
    const auto found = membersNamed(*object, kKeys);
    for (std::size_t at = 0; at < kKeys.size(); ++at) {
      const auto expected = member(*object, kKeys[at]);
      // Presence is asserted first, so the line below never reads an empty optional.
      ASSERT_EQ(found[at].has_value(), expected.has_value()) << json << " " << kKeys[at];
      if (expected) EXPECT_EQ(simdjson::minify(*found[at]), simdjson::minify(*expected)) << json << " " << kKeys[at];
    }
  }
}

TEST(TranscriptJsonValues, encodes_nested_values_with_payload_cuts) {
  LineDecoder decoder;
  const std::string longText(200001, 'x');
  // The same long text stands twice: as image data beside its media type, which must stay whole,
  // and as plain text, which must be cut.
  const std::string line = R"({"list":[1,-2,2.5,1.0,true,null,{"k":"v\n\"q\""}],"image":{"media_type":"image/png","data":")" +
                           longText + R"("},"text":")" + longText + R"("})";
  const auto value = decoder.decode(line, line.size());
  ASSERT_TRUE(value);
  const std::string encoded = encodeJson(*value);
  EXPECT_TRUE(encoded.starts_with(R"({"list":[1,-2,2.5,1.0,true,null,{"k":"v\n\"q\""}],"image":{"media_type":"image/png","data":")" +
                                  longText + R"("},"text":")"));
  // In this raw string \n is a backslash and a letter, as the marker's line feeds appear once
  // encoded. The cut's exact length is not checked here.
  EXPECT_TRUE(encoded.ends_with(std::string(10, 'x') + R"(\n\n[Content truncated]"})"));
}

TEST(TranscriptJsonValues, numbers_and_text_forms) {
  LineDecoder decoder;
  const std::string line =
      R"({"int":42,"neg":-7.9,"huge":1e300,"big":18446744073709551615,"flag":false,"none":null,"obj":{"a":[1]},"s":"t"})";
  const auto value = decoder.decode(line, line.size());
  ASSERT_TRUE(value);
  const Object object = *asObject(*value);
  // Reading the integer part cuts toward zero, so -7.9 gives -7, and values above the 64-bit
  // signed range stop at its maximum. The exact reading below refuses both kinds instead.
  EXPECT_EQ(integerPart(object, "int"), 42);
  EXPECT_EQ(integerPart(object, "neg"), -7);
  EXPECT_EQ(integerPart(object, "huge"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(integerPart(object, "big"), std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(exactInteger(object, "neg"));
  EXPECT_FALSE(exactInteger(object, "big"));
  EXPECT_EQ(textForm(object, "int"), "42");
  EXPECT_EQ(textForm(object, "flag"), "false");
  EXPECT_EQ(textForm(object, "obj"), R"({"a":[1]})");
  EXPECT_EQ(textForm(object, "s"), "t");
  // Null and missing both have no text form. The last two checks show how to tell them apart:
  // member finds the null, while hasValue denies it.
  EXPECT_FALSE(textForm(object, "none"));
  EXPECT_FALSE(textForm(object, "missing"));
  EXPECT_TRUE(member(object, "none"));
  EXPECT_FALSE(hasValue(object, "none"));
}

}  // namespace
}  // namespace vessa::transcript_json
