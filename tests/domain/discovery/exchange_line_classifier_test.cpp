/*
 * Checks how single transcript lines of several agents are sorted into prompts, replies and lines
 * that count as neither, and how the times on them are read. Table rows feed one line each to
 * classifyExchangeLine, while separate tests cover time units and the folding of many lines into
 * the latest prompt and reply. The second half compares ExchangeLineReader with parseJson: both
 * must refuse the same lines and agree on the value of the rest. That agreement matters because
 * the reader is built on simdjson, whose handling of repeated keys differs from that of a map-like
 * JSON value.
 */
#include "domain/discovery/exchange_line_classifier.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {
namespace {

// Converts to local time because the classifier's instants are expected to be non-UTC. The parse
// result is dereferenced unchecked, so the text must be a valid ISO 8601 time.
Instant at(const char* text) { return Instant::parseIso8601(text)->toLocal(); }

struct LineCase {
  const char* name;
  AgentKind agent;
  std::string line;
  // Empty means the line must not be classified at all.
  std::optional<ExchangeLineKind> kind;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. A failure then prints the row's name instead of the raw bytes of the struct.
void PrintTo(const LineCase& value, std::ostream* out) { *out << value.name; }

class ExchangeLineClassification : public ::testing::TestWithParam<LineCase> {};

TEST_P(ExchangeLineClassification, kind_of_the_line) {
  const LineCase& c = GetParam();
  // The last argument is a fallback time, a day earlier than the times in the rows. A plain grok
  // chat row takes it, but a claude line or a grok update without its own time stays unclassified,
  // as the rows ending in "no_time" and "without_time" show.
  const auto classified = classifyExchangeLine(c.agent, c.line, at("2026-01-01T00:00:00Z"));
  // This has to be an ASSERT: it stops the test before the next line can dereference an empty
  // expected kind.
  ASSERT_EQ(classified.has_value(), c.kind.has_value());
  if (classified) EXPECT_EQ(classified->kind, *c.kind);
}

// A bare key and value without commas, so each row that uses it must put a comma on both sides
// where other fields stand.
const std::string kTs = R"("timestamp":"2026-01-02T03:04:05.000Z")";

// Many rows come in pairs that differ in one detail, which pins the rule to that detail. A claude
// assistant line is a reply with stop_reason "end_turn" and nothing with "tool_use"; a system
// reminder hides a user line when it comes first, even after spaces, but not when it follows real
// text. An image alone makes a prompt, yet not a codex reply. The last row opens 100000 arrays and
// must be refused without exhausting the stack.
INSTANTIATE_TEST_SUITE_P(
    Rules, ExchangeLineClassification,
    ::testing::Values(
        LineCase{"claude_end_turn_without_content", AgentKind::claude,
                 R"({"type":"assistant",)" + kTs + R"(,"message":{"role":"assistant","stop_reason":"end_turn"}})",
                 ExchangeLineKind::reply},
        LineCase{"claude_tool_use", AgentKind::claude,
                 R"({"type":"assistant",)" + kTs + R"(,"message":{"role":"assistant","stop_reason":"tool_use"}})",
                 std::nullopt},
        LineCase{"claude_prompt", AgentKind::claude,
                 R"({"type":"user",)" + kTs + R"(,"message":{"role":"user","content":"fix it <system-reminder>"}})",
                 ExchangeLineKind::prompt},
        LineCase{"claude_reminder_first", AgentKind::claude,
                 R"({"type":"user",)" + kTs + R"(,"message":{"role":"user","content":"  <system-reminder>x"}})",
                 std::nullopt},
        LineCase{"claude_image_only", AgentKind::claude,
                 R"({"type":"user",)" + kTs + R"(,"message":{"role":"user","content":[{"type":"image"}]}})",
                 ExchangeLineKind::prompt},
        LineCase{"claude_cross_session", AgentKind::claude,
                 R"({"type":"user",)" + kTs +
                     R"(,"message":{"role":"user","content":"hi <cross-session-message from=x>"}})",
                 std::nullopt},
        LineCase{"claude_sidechain", AgentKind::claude,
                 R"({"type":"user","isSidechain":true,)" + kTs + R"(,"message":{"role":"user","content":"x"}})",
                 std::nullopt},
        LineCase{"claude_meta", AgentKind::claude,
                 R"({"type":"user","isMeta":true,)" + kTs + R"(,"message":{"role":"user","content":"x"}})",
                 std::nullopt},
        LineCase{"claude_queued_prompt", AgentKind::claude,
                 R"({"type":"attachment",)" + kTs +
                     R"(,"attachment":{"type":"queued_command","commandMode":"prompt","prompt":"next"}})",
                 ExchangeLineKind::prompt},
        LineCase{"claude_queued_from_peer", AgentKind::claude,
                 R"({"type":"attachment",)" + kTs +
                     R"(,"attachment":{"type":"queued_command","commandMode":"prompt","prompt":"n",)"
                     R"("origin":{"kind":"peer"}}})",
                 std::nullopt},
        LineCase{"claude_no_time", AgentKind::claude,
                 R"({"type":"assistant","message":{"role":"assistant","stop_reason":"end_turn"}})", std::nullopt},
        LineCase{"codex_commentary", AgentKind::codex,
                 R"({"type":"event_msg",)" + kTs +
                     R"(,"payload":{"type":"agent_message","phase":"commentary","message":"x"}})",
                 std::nullopt},
        LineCase{"codex_final", AgentKind::codex,
                 R"({"type":"event_msg",)" + kTs + R"(,"payload":{"type":"agent_message","message":"x"}})",
                 ExchangeLineKind::reply},
        LineCase{"codex_user_item", AgentKind::codex,
                 R"({"type":"response_item",)" + kTs +
                     R"(,"payload":{"type":"message","role":"user","content":[{"type":"input_image"}]}})",
                 ExchangeLineKind::prompt},
        LineCase{"codex_assistant_image_only", AgentKind::codex,
                 R"({"type":"response_item",)" + kTs +
                     R"(,"payload":{"type":"message","role":"assistant","content":[{"type":"output_image"}]}})",
                 std::nullopt},
        LineCase{"grok_tool_step", AgentKind::grok,
                 R"({"type":"assistant","content":"x","tool_calls":[{"id":"1"}]})", std::nullopt},
        LineCase{"grok_reply_with_fallback_time", AgentKind::grok,
                 R"({"type":"assistant","content":"x","tool_calls":[]})", ExchangeLineKind::reply},
        LineCase{"grok_update_without_time", AgentKind::grok,
                 R"({"params":{"update":{"sessionUpdate":"turn_completed"}}})", std::nullopt},
        LineCase{"grok_prompt", AgentKind::grok, R"({"type":"user","prompt_index":0,"content":"x"})",
                 ExchangeLineKind::prompt},
        LineCase{"pi_reply", AgentKind::pi,
                 R"({"type":"message","timestamp":1767323045000,"message":{"role":"assistant","stopReason":"stop",)"
                 R"("content":[{"type":"text","text":"ok"}]}})",
                 ExchangeLineKind::reply},
        LineCase{"antigravity_prompt", AgentKind::antigravity,
                 R"({"created_at":"2026-01-02T03:04:05Z","source":"USER_EXPLICIT","type":"USER_INPUT"})",
                 ExchangeLineKind::prompt},
        LineCase{"grok_repeated_key_keeps_last", AgentKind::grok,
                 R"({"timestamp":"2026-01-02T03:04:05Z","params":{"update":)"
                 R"({"sessionUpdate":"tool_call","sessionUpdate":"turn_completed"}}})",
                 ExchangeLineKind::reply},
        LineCase{"not_json", AgentKind::claude, "{cut", std::nullopt},
        LineCase{"deeply_nested", AgentKind::claude, std::string(100000, '['), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeLineTimes, milliseconds_only_for_pi) {
  // 1767323045000 is read as milliseconds and gives second 1767323045, which is
  // 2026-01-02T03:04:05Z.
  const auto pi = classifyExchangeLine(
      AgentKind::pi, R"({"type":"message","timestamp":1767323045000,"message":{"role":"user","content":"x"}})");
  ASSERT_TRUE(pi);
  EXPECT_EQ(pi->at.secondsSinceEpoch(), 1767323045);
  EXPECT_FALSE(pi->at.isUtc());
  // The same instant given in seconds: for claude the number must not be divided by 1000.
  const auto claude = classifyExchangeLine(
      AgentKind::claude, R"({"type":"user","timestamp":1767323045,"message":{"role":"user","content":"x"}})");
  EXPECT_EQ(claude->at.secondsSinceEpoch(), 1767323045);
  // A number no instant can hold is no time at all.
  EXPECT_EQ(classifyExchangeLine(AgentKind::claude,
                                 R"({"type":"user","timestamp":1e300,"message":{"role":"user","content":"x"}})"),
            std::nullopt);
}

// The last prompt in the text is an hour older than the first, so taking the last line seen
// instead of the latest time would give 02:00. The line that is not JSON is skipped without losing
// the results before it, and the empty piece after the final newline adds nothing.
TEST(ExchangeLineTimes, latest_of_each_kind_strictly_later) {
  const std::string text =
      R"({"type":"user","timestamp":"2026-01-02T03:00:00Z","message":{"role":"user","content":"a"}})"
      "\n"
      R"({"type":"assistant","timestamp":"2026-01-02T03:01:00Z","message":{"role":"assistant","stop_reason":"end_turn"}})"
      "\n"
      R"({"type":"user","timestamp":"2026-01-02T02:00:00Z","message":{"role":"user","content":"older"}})"
      "\nnot json\n";
  const ExchangeSignals signals = classifyExchangeLines(AgentKind::claude, text);
  EXPECT_EQ(signals.lastPromptAt, at("2026-01-02T03:00:00Z"));
  EXPECT_EQ(signals.lastReplyAt, at("2026-01-02T03:01:00Z"));
  // Empty text gives signals with neither time set.
  EXPECT_EQ(classifyExchangeLines(AgentKind::claude, ""), ExchangeSignals{});
}

struct ReadCase {
  const char* name;
  std::string line;
};

void PrintTo(const ReadCase& value, std::ostream* out) { *out << value.name; }

// Runs both parsers over one line per row. Rows do not state whether the line is valid; parseJson
// decides that at run time.
class ExchangeLineReading : public ::testing::TestWithParam<ReadCase> {};

// The value as a reader that takes the first of a repeated key sees it.
Json firstKeyWins(const simdjson::dom::element& value) {
  // A simdjson object keeps repeated keys as separate fields, in order, and its lookup by key
  // returns the first match. Walking the fields and keeping the first of each key therefore gives
  // what a lookup would see, at every depth. The comparison passes only if that first field holds
  // the value parseJson settles on.
  if (value.is_object()) {
    Json object = Json::object();
    const simdjson::dom::object fields = value.get_object().value();
    for (const auto field : fields) {
      const std::string key(field.key);
      if (!object.contains(key)) object[key] = firstKeyWins(field.value);
    }
    return object;
  }
  if (value.is_array()) {
    Json array = Json::array();
    const simdjson::dom::array items = value.get_array().value();
    for (const auto item : items) array.push_back(firstKeyWins(item));
    return array;
  }
  // Scalars go back through parseJson as text, so numbers and strings end up in the same
  // representation as the expected value and can be compared directly.
  return parseJson(simdjson::minify(value));
}

// The reader stands in for parseJson: the same lines refused, the same
// value for the rest.
TEST_P(ExchangeLineReading, reads_what_parse_json_reads) {
  const std::string& line = GetParam().line;
  // Stays empty when parseJson refuses the line with FormatError. Any other exception is not
  // caught here and fails the test.
  std::optional<Json> expected;
  try {
    expected = parseJson(line);
  } catch (const FormatError&) {
  }
  // Declared in this scope because a simdjson element points into the parsed document instead of
  // owning its data; the reader has to outlive the comparison below.
  ExchangeLineReader reader;
  const auto decoded = reader.decode(line);
  ASSERT_EQ(decoded.has_value(), expected.has_value());
  if (decoded) EXPECT_EQ(firstKeyWins(*decoded), *expected);
}

// The rows sit on the edges where two JSON parsers tend to differ. The NUL row passes its length,
// 16 (7 characters of JSON, the NUL and 8 of "trailing"), since a plain literal would end at the
// NUL. The row with many keys has 18 distinct keys and repeats "k3" at the end, so a repeat must
// also be noticed in a larger object. The last two rows nest 512 and 513 arrays, one on each side
// of the depth limit.
INSTANTIATE_TEST_SUITE_P(
    Lines, ExchangeLineReading,
    ::testing::Values(
        ReadCase{"escapes_and_non_ascii", R"({"a":"tab\t \"q\" \u00e9 \ud83d\ude00 \u0000","b":"grüße 😀"})"},
        ReadCase{"repeated_key_last_wins", R"({"a":{"x":1},"b":2,"a":{"y":[1,{"k":1,"k":"z"}]}})"},
        ReadCase{"many_keys_one_repeated",
                 R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,)"
                 R"("k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18,"k3":"last"})"},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{\"a\":1}"},
        ReadCase{"nul_ends_the_text", std::string("{\"a\":1}\0trailing", 16)},
        ReadCase{"integer_past_64_bits", R"({"a":123456789012345678901234567890,"b":-9223372036854775809})"},
        ReadCase{"number_past_a_double", R"({"a":1e400})"},
        ReadCase{"lone_surrogate", R"({"a":"\ud800"})"},
        ReadCase{"invalid_utf8", "{\"a\":\"\xff\"}"},
        ReadCase{"raw_control_character", "{\"a\":\"x\ty\"}"},
        ReadCase{"two_values", R"({"a":1}{"b":2})"},
        ReadCase{"trailing_space", "{\"a\":1} \t\r"},
        ReadCase{"empty", ""},
        ReadCase{"cut", R"({"a":"unfinished)"},
        ReadCase{"depth_at_the_limit", std::string(512, '[') + std::string(512, ']')},
        ReadCase{"depth_past_the_limit", std::string(513, '[') + std::string(513, ']')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeLineReading, writes_values_as_the_json_library_does) {
  // The numbers are extremes where formatting easily diverges: the smallest and largest doubles,
  // negative zero, the largest unsigned 64-bit integer and an integer that does not fit in 64
  // bits.
  for (const char* value : {"0.1", "1e30", "-0.0", "5e-324", "1.7976931348623157e308", "18446744073709551615",
                            "123456789012345678901234567890", "true", R"({"b":[1,2.5,"\u00e9\n"],"a":null})"}) {
    const std::string line = std::string(R"({"v":)") + value + "}";
    ExchangeLineReader reader;
    const auto decoded = reader.decode(line);
    ASSERT_TRUE(decoded) << value;
    // Compares text, not values, so a different spelling of an equal number also fails.
    EXPECT_EQ(jsonTextOf((*decoded)["v"].value()), parseJson(line)["v"].dump()) << value;
  }
}

}  // namespace
}  // namespace vessa
