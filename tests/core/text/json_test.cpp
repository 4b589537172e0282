/*
 * Checks JSON parsing, writing and typed reading of objects. Text goes through parseJson into a
 * Json value, which is either written back with toJsonText or wrapped in a JsonObjectReader that
 * fetches members by key. Bad text and members of the wrong type both surface as FormatError, so
 * many tests compare the message, which has to lead a user to the faulty place.
 */
#include "core/text/json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/errors.h"
#include "support/failures.h"

namespace vessa {
namespace {

using test::formatErrorOf;

TEST(ParseJson, keeps_key_order_of_the_text) {
  const Json value = parseJson(R"({"zeta": 1, "alpha": [true, null], "mid": {"b": 2, "a": 1}})");
  // Comparing the written text shows the order directly: "zeta" stays ahead of "alpha" and "b"
  // ahead of "a", where sorted keys would swap them. The spaces of the input are not kept.
  EXPECT_EQ(toJsonText(value), R"({"zeta":1,"alpha":[true,null],"mid":{"b":2,"a":1}})");
}

TEST(ParseJson, rejects_malformed_input_with_format_error) {
  // The brackets balance, so the only thing wrong with this text is that it is one level too deep.
  const std::string deep =
      std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  const std::string texts[] = {
      "", "{", R"({"a": 1,})", R"({"a": 1} x)", "[1, 2", "// note\n{}",
      "\"\xC3\x28\"",  // invalid UTF-8 in a string
      "{'a': 1}", "NaN",
      "[1e400]",  // beyond double
      deep,
  };
  for (const std::string& text : texts) {
    EXPECT_THROW(parseJson(text), FormatError) << text.substr(0, 40);
  }
}

TEST(ParseJson, allows_nesting_up_to_the_limit_and_ignores_brackets_in_strings) {
  const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_NO_THROW(parseJson(deepest));
  // Only the first bracket nests. The escaped quote does not end the string, so the '{' after it
  // is still content, and the string holds 2000 brackets plus '"' and '{', 2002 characters.
  const std::string bracketsInString = "[\"" + std::string(2000, '[') + "\\\"{\"]";
  EXPECT_EQ(parseJson(bracketsInString)[0].get<std::string>().size(), 2002u);
}

TEST(ParseJson, error_message_says_where_the_text_went_wrong) {
  const std::string message = formatErrorOf([] { parseJson(R"({"a": tru})"); });
  // The message has to give the position in the text, yet leave out the "json.exception" tag.
  EXPECT_NE(message.find("invalid JSON"), std::string::npos) << message;
  EXPECT_NE(message.find("column"), std::string::npos) << message;
  EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
}

TEST(ToJsonText, replaces_invalid_utf8_instead_of_throwing) {
  const Json value = {{"text", std::string("ok\xFF")}};
  // The lone byte 0xFF becomes EF BF BD, the UTF-8 form of the replacement character U+FFFD, and
  // the valid "ok" before it is kept.
  EXPECT_EQ(toJsonText(value), "{\"text\":\"ok\xEF\xBF\xBD\"}");
}

TEST(JsonObjectReader, refuses_non_objects) {
  for (const char* text : {"[]", "1", "\"x\"", "null"}) {
    const Json value = parseJson(text);
    // The constructor itself throws, so a reader that exists holds an object and its methods need
    // not deal with other kinds.
    EXPECT_THROW(JsonObjectReader{value}, FormatError) << text;
  }
}

TEST(JsonObjectReader, tells_absent_from_null) {
  const Json value = parseJson(R"({"empty": null, "zero": 0})");
  const JsonObjectReader reader(value);
  EXPECT_TRUE(reader.has("empty"));
  EXPECT_TRUE(reader.isNull("empty"));
  EXPECT_TRUE(reader.has("zero"));
  EXPECT_FALSE(reader.isNull("zero"));
  EXPECT_FALSE(reader.has("missing"));
  // isNull is false for a missing key too, so it takes has() to tell a missing member from one
  // with a real value.
  EXPECT_FALSE(reader.isNull("missing"));
}

// Which readers accept each kind of JSON value under the key "v".
struct TypeCase {
  // JSON source text, pasted into {"v": ...} and parsed, so the spelling of a number counts.
  const char* value;
  bool string, integer, number, boolean, object, array;
};

// Whole numbers satisfy both the integer and the number reader. "1.0" and "1e3" are whole in value
// but spelled as floats, so the integer reader refuses them. 18446744073709551615 is 2^64 - 1,
// beyond a signed 64-bit integer, and is left to the number reader.
TEST(JsonObjectReader, each_reader_accepts_only_its_own_type) {
  const TypeCase cases[] = {
      // value                    string integer number boolean object array
      {R"("text")", true, false, false, false, false, false},
      {"42", false, true, true, false, false, false},
      {"-7", false, true, true, false, false, false},
      {"1.0", false, false, true, false, false, false},
      {"1e3", false, false, true, false, false, false},
      {"18446744073709551615", false, false, true, false, false, false},
      {"true", false, false, false, true, false, false},
      {"{}", false, false, false, false, true, false},
      {"[]", false, false, false, false, false, true},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.value);
    const Json value = parseJson(std::string(R"({"v": )") + c.value + "}");
    const JsonObjectReader reader(value);
    // Runs the require and optional forms of one reader against the same member. A wrong type has
    // to throw from the optional form as well; returning nothing there would hide bad data as an
    // absent member.
    const auto check = [](bool accepted, auto&& require, auto&& optional) {
      if (accepted) {
        EXPECT_NO_THROW(require());
        EXPECT_NO_THROW(EXPECT_TRUE(optional().has_value()));
      } else {
        EXPECT_THROW(require(), FormatError);
        EXPECT_THROW(optional(), FormatError);
      }
    };
    check(c.string, [&] { reader.requireString("v"); }, [&] { return reader.optionalString("v"); });
    check(c.integer, [&] { reader.requireInt("v"); }, [&] { return reader.optionalInt("v"); });
    check(c.number, [&] { reader.requireNumber("v"); }, [&] { return reader.optionalNumber("v"); });
    check(c.boolean, [&] { reader.requireBool("v"); }, [&] { return reader.optionalBool("v"); });
    check(c.object, [&] { reader.requireObject("v"); }, [&] { return reader.optionalObject("v"); });
    check(
        c.array, [&] { reader.requireArray("v"); },
        [&] {
          // optionalArray returns a pointer, not an optional, so the result is converted to give
          // check its has_value(). The 0 is only a filler, and a FormatError passes through before
          // the conversion.
          const Json* array = reader.optionalArray("v");
          return array != nullptr ? std::optional<int>(0) : std::nullopt;
        });
  }
}

TEST(JsonObjectReader, optional_readers_treat_absent_and_null_as_nothing) {
  const Json value = parseJson(R"({"n": null})");
  const JsonObjectReader reader(value);
  for (const char* key : {"n", "absent"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(reader.optionalString(key));
    EXPECT_FALSE(reader.optionalInt(key));
    EXPECT_FALSE(reader.optionalNumber(key));
    EXPECT_FALSE(reader.optionalBool(key));
    EXPECT_FALSE(reader.optionalObject(key));
    EXPECT_EQ(reader.optionalArray(key), nullptr);
  }
  // The require forms refuse both cases, but the message tells them apart: a null member is named
  // as null, an absent one as missing.
  EXPECT_NE(formatErrorOf([&] { reader.requireString("n"); }).find("got null"), std::string::npos);
  EXPECT_NE(formatErrorOf([&] { reader.requireInt("absent"); }).find("missing"), std::string::npos);
}

TEST(JsonObjectReader, reads_values_at_the_edges_of_their_range) {
  const Json value = parseJson(R"({"max": 9223372036854775807, "min": -9223372036854775808,
      "tooBig": 9223372036854775808, "whole": 3, "half": 0.5, "s": "é", "f": false,
      "list": [1, 2]})");
  const JsonObjectReader reader(value);
  EXPECT_EQ(reader.requireInt("max"), INT64_MAX);
  EXPECT_EQ(reader.requireInt("min"), INT64_MIN);
  // One above INT64_MAX. It is still an integer, so the complaint is about range, not about type,
  // and the value must not wrap round to a negative one.
  EXPECT_NE(formatErrorOf([&] { reader.requireInt("tooBig"); }).find("out of range"),
            std::string::npos);
  EXPECT_EQ(reader.requireNumber("whole"), 3.0);
  EXPECT_EQ(reader.requireNumber("half"), 0.5);
  EXPECT_EQ(reader.requireString("s"), "é");
  // The optional holds false here; an empty one would not compare equal to false.
  EXPECT_EQ(reader.optionalBool("f"), false);
  EXPECT_EQ(reader.requireArray("list").size(), 2u);
}

TEST(JsonObjectReader, errors_name_the_key_path_and_the_problem) {
  const Json value = parseJson(R"({"server": {"port": 22.5}})");
  const JsonObjectReader reader(value);
  const std::string message =
      formatErrorOf([&] { reader.requireObject("server").requireInt("port"); });
  EXPECT_EQ(message, "\"server.port\": expected an integer, got a float");

  // The second argument is the path the reader starts from, for an object that came out of a list;
  // keys are joined to it with a dot.
  const JsonObjectReader named(value, "hosts[2]");
  EXPECT_EQ(formatErrorOf([&] { named.requireString("server"); }),
            "\"hosts[2].server\": expected a string, got an object");
}

TEST(JsonObjectReader, require_exact_keys_names_the_odd_key_out) {
  const Json value = parseJson(R"({"id": 1, "name": "a"})");
  const JsonObjectReader reader(value);
  // The keys are given in another order than in the text, which makes no difference.
  EXPECT_NO_THROW(reader.requireExactKeys({"name", "id"}));
  EXPECT_EQ(formatErrorOf([&] { reader.requireExactKeys({"id"}); }), "\"name\": unexpected key");
  // Here "id" and "name" are both present, so the expected key that the object lacks is the one
  // named.
  EXPECT_EQ(formatErrorOf([&] { reader.requireExactKeys({"id", "name", "kind"}); }),
            "\"kind\": missing");
}

}  // namespace
}  // namespace vessa
