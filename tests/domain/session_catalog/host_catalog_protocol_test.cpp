/*
 * Exercises the line protocol between a catalog server and its clients: one JSON request per line,
 * one JSON reply back. Requests and replies are encoded, compared as exact text where key order
 * matters, and decoded again. The refusal cases fix which input is an error, which is replaced by
 * a default and which makes a whole reply unreadable. The last test covers the step before
 * parsing, where arriving chunks are joined into one line under a size limit.
 */
#include "domain/session_catalog/host_catalog_protocol.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "domain/session_catalog/host_session_catalog_endpoint.h"
#include "support/zone_guard.h"

namespace vessa {
namespace {

// Used both in the request lines and as the token the parser expects, so a case fails on its token
// only where it swaps in another one.
const std::string kToken(44, 'T');

// Size, revision and modification time are fixed and the file path follows from the id, so two
// samples differ only by id and deleted flag.
SessionCatalogEntry sampleEntry(const std::string& id, bool deleted = false) {
  SessionCatalogEntry entry;
  entry.projectPath = "/p";
  entry.ref.agent = AgentKind::codex;
  entry.ref.id = id;
  entry.ref.filePath = "/t/" + id + ".jsonl";
  entry.mtimeMs = 1700000000000;
  entry.size = 42;
  entry.revision = 7;
  entry.deleted = deleted;
  return entry;
}

// Turns the outcome into text so one table can hold both served and refused lines: an empty result
// means the parse succeeded. An exception that is not an AppError is not caught here and fails the
// test.
std::string errorOf(const std::string& line) {
  try {
    parseCatalogRequest(line, kToken);
    return "";
  } catch (const AppError& error) {
    return error.message();
  }
}

TEST(HostCatalogProtocolTest, the_endpoint_file_is_accepted_only_in_its_exact_shape) {
  const std::string token32(32, 'a');
  const std::string token31(31, 'a');
  struct EndpointCase {
    std::string text;
    bool accepted;
  };
  // The token cases sit on both sides of the 32-character minimum, and ports 0 and 65536 lie just
  // outside the valid range 1 to 65535. The accepted text ends in a line feed, so trailing
  // whitespace of that kind must not spoil the parse.
  for (const auto& each : std::vector<EndpointCase>{
           {R"({"v":1,"port":8080,"token":")" + token32 + "\"}\n", true},
           {R"({"v":1,"port":8080,"token":")" + token31 + "\"}", false},
           {R"({"v":1,"port":0,"token":")" + token32 + "\"}", false},
           {R"({"v":1,"port":65536,"token":")" + token32 + "\"}", false},
           {R"({"v":1,"port":8080.5,"token":")" + token32 + "\"}", false},
           {R"({"v":2,"port":8080,"token":")" + token32 + "\"}", false},
           {"", false},
       }) {
    EXPECT_EQ(HostSessionCatalogEndpoint::tryParse(each.text).has_value(), each.accepted) << each.text;
  }
}

TEST(HostCatalogProtocolTest, requests_round_trip_through_their_lines_in_their_key_order) {
  const std::string head = R"({"v":1,"token":")" + kToken + R"(",)";
  struct RequestCase {
    CatalogRequest request;
    std::string line;
  };
  // The expected lines are literal text, so a reordered key fails even though the JSON would mean
  // the same. The two delta cases show that a missing cursor leaves out the "after" key instead of
  // writing null.
  const std::vector<RequestCase> cases = {
      {CatalogPageRequest{"/p", 50, SessionCatalogCursor{1700000000000, AgentKind::pi, "omp:a"}},
       head + R"("op":"page","projectPath":"/p","limit":50,"after":{"at":1700000000000,"agent":"pi","id":"omp:a"}})"},
      {CatalogLookupRequest{"/p", {"a", "b"}}, head + R"("op":"lookup","projectPath":"/p","sessionIds":["a","b"]})"},
      {CatalogTouchRequest{"/p", AgentKind::pi, PiFlavor::omp, "a"},
       head + R"("op":"touch","projectPath":"/p","agent":"pi","piFlavor":"omp","sessionId":"a"})"},
      {CatalogDeltaRequest{12, SessionCatalogDeltaCursor{12, AgentKind::grok, "k"}, 2000},
       head + R"("op":"delta","afterRevision":12,"limit":2000,"after":{"revision":12,"agent":"grok","id":"k"}})"},
      {CatalogDeltaRequest{3, std::nullopt, 2000}, head + R"("op":"delta","afterRevision":3,"limit":2000})"},
      {CatalogProjectsRequest{}, head + R"("op":"projects"})"},
  };
  for (const auto& each : cases) {
    // Encoding is compared with the literal first, then the same line is parsed back, so a mistake
    // made alike in writer and reader cannot cancel itself out.
    const auto line = toJsonText(catalogRequestToJson(each.request, kToken));
    EXPECT_EQ(line, each.line);
    EXPECT_EQ(parseCatalogRequest(line, kToken), each.request) << line;
  }
}

TEST(HostCatalogProtocolTest, the_server_refuses_requests_outside_the_rules) {
  const std::string head = R"({"v":1,"token":")" + kToken + R"(",)";
  // Exactly the longest path served: 32768 characters pass, and the case that appends one more "p"
  // is refused.
  const std::string longPath(32768, 'p');
  // Same length as the real token and different only in its last character, so a check that
  // compared just the length or a prefix would let it through.
  std::string wrongToken = kToken;
  wrongToken.back() = 'U';
  // The list stays unclosed until ids201 has been built from it. That gives "s0" to "s199" for the
  // served case, and the same 200 ids plus "extra" for the refused one.
  std::string ids200 = "[";
  for (int i = 0; i < 200; ++i) ids200 += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\"";
  const std::string ids201 = ids200 + ",\"extra\"]";
  ids200 += "]";

  struct RequestCase {
    std::string line;
    std::string error;  // empty: served
  };
  // Wrong token, wrong version and a body that is not an object share one general message, while
  // later faults name the operation or field. A number sent as a string is refused, not converted:
  // limit "10" fails although 10 would be fine.
  const std::vector<RequestCase> cases = {
      {R"({"v":1,"token":")" + wrongToken + R"(","op":"projects"})", "Invalid catalog request"},
      {R"({"v":2,"token":")" + kToken + R"(","op":"projects"})", "Invalid catalog request"},
      {"[1]", "Invalid catalog request"},
      {head + R"("op":"drop"})", "Unknown catalog operation"},
      {head + R"("op":"page","projectPath":")" + longPath + "\"}", ""},
      {head + R"("op":"page","projectPath":")" + longPath + "p\"}", "Invalid project path"},
      {head + R"("op":"page","projectPath":""})", "Invalid project path"},
      {head + R"("op":"page","projectPath":5})", "Invalid project path"},
      {head + R"("op":"page","projectPath":"/p","limit":"10"})", "limit is not a number"},
      {head + R"("op":"page","projectPath":"/p","after":{"at":"x","agent":"claude","id":"a"}})",
       "cursor position is not a number"},
      {head + R"("op":"lookup","projectPath":"/p","sessionIds":)" + ids200 + "}", ""},
      {head + R"("op":"lookup","projectPath":"/p","sessionIds":)" + ids201 + "}", "Invalid catalog lookup"},
      {head + R"("op":"lookup","projectPath":"/p","sessionIds":[""]})", "Invalid catalog lookup"},
      {head + R"("op":"lookup","projectPath":"/p","sessionIds":[")" + std::string(513, 's') + "\"]}",
       "Invalid catalog lookup"},
      {head + R"("op":"touch","projectPath":"/p","agent":"pi","piFlavor":"other","sessionId":"a"})",
       "Invalid catalog touch"},
      {head + R"("op":"touch","projectPath":"/p","agent":"gemini","sessionId":"a"})", "Invalid catalog touch"},
      {head + R"("op":"delta","afterRevision":"12"})", "afterRevision is not a number"},
  };
  for (const auto& each : cases) {
    // The path and id cases run to thousands of characters, so the failure message shows only the
    // first 160.
    EXPECT_EQ(errorOf(each.line), each.error) << each.line.substr(0, 160);
  }
}

TEST(HostCatalogProtocolTest, unusable_cursors_and_null_flavours_read_as_absent) {
  const std::string head = R"({"v":1,"token":")" + kToken + R"(",)";
  // Three unusable cursors: not an object, an unknown agent and an empty id. Each reads as no
  // cursor, so the request is served from the start of the list, with the default limit of 200
  // because none was sent. Compare the refusal above, where a cursor position of the wrong type is
  // an error.
  for (const auto& after : {R"("after":"x")", R"("after":{"at":5,"agent":"gemini","id":"a"})",
                            R"("after":{"at":5,"agent":"claude","id":""})"}) {
    const auto request = parseCatalogRequest(head + R"("op":"page","projectPath":"/p",)" + after + "}", kToken);
    EXPECT_EQ(std::get<CatalogPageRequest>(request), (CatalogPageRequest{"/p", 200, std::nullopt})) << after;
  }
  // A fractional limit loses its fraction: 10.9 becomes 10, not 11.
  const auto page = parseCatalogRequest(head + R"("op":"page","projectPath":"/p","limit":10.9})", kToken);
  EXPECT_EQ(std::get<CatalogPageRequest>(page).limit, 10);
  // An explicit null flavour counts the same as a missing key, unlike the unknown flavour "other",
  // which is refused.
  const auto touch = parseCatalogRequest(
      head + R"("op":"touch","projectPath":"/p","agent":"claude","piFlavor":null,"sessionId":"a"})", kToken);
  EXPECT_EQ(std::get<CatalogTouchRequest>(touch), (CatalogTouchRequest{"/p", AgentKind::claude, std::nullopt, "a"}));
  // With no fields beyond the operation, a delta starts after revision 0 and is limited to 500
  // entries.
  const auto delta = parseCatalogRequest(head + R"("op":"delta"})", kToken);
  EXPECT_EQ(std::get<CatalogDeltaRequest>(delta), (CatalogDeltaRequest{0, std::nullopt, 500}));
}

TEST(HostCatalogProtocolTest, replies_round_trip_and_keep_their_key_order) {
  const SessionCatalogPage page{12, {sampleEntry("a"), sampleEntry("b", true)},
                                SessionCatalogCursor{1700000000000, AgentKind::codex, "b"}};
  const auto pageJson = sessionCatalogPageToJson(page);
  // The first 47 characters end two characters into the "entries" key, which is enough to prove
  // that it follows "revision" without spelling out the entries themselves.
  EXPECT_EQ(toJsonText(pageJson).substr(0, 47), R"({"v":1,"ok":true,"kind":"page","revision":12,"e)");
  const auto pageBack = sessionCatalogPageFromJson(pageJson);
  // Stops the test here if decoding failed, since the lines below dereference the optional.
  ASSERT_TRUE(pageBack.has_value());
  EXPECT_EQ(pageBack->revision, 12);
  EXPECT_EQ(pageBack->next, page.next);
  ASSERT_EQ(pageBack->entries.size(), 2u);
  EXPECT_TRUE(pageBack->entries[1].deleted);
  EXPECT_EQ(pageBack->entries[0].ref.filePath, "/t/a.jsonl");

  const SessionCatalogDelta delta{3, {sampleEntry("a", true)}, std::nullopt};
  const auto deltaBack = sessionCatalogDeltaFromJson(sessionCatalogDeltaToJson(delta));
  ASSERT_TRUE(deltaBack.has_value());
  // A delta with no further page omits "next" entirely.
  EXPECT_FALSE(sessionCatalogDeltaToJson(delta).contains("next"));
  EXPECT_EQ(deltaBack->entries.size(), 1u);
  // A reply of another kind is not a delta.
  EXPECT_FALSE(sessionCatalogDeltaFromJson(pageJson).has_value());

  const ProjectCatalogSnapshot snapshot{5, {{"/p", 9}, {"/q", 3}}};
  EXPECT_EQ(projectCatalogSnapshotFromJson(projectCatalogSnapshotToJson(snapshot)), snapshot);

  EXPECT_EQ(sessionCatalogTouchFromJson(sessionCatalogTouchToJson(sampleEntry("a")))->ref.id, "a");
  // A touch that found no entry is still a successful reply, just without one. Reading it back
  // gives nullopt.
  EXPECT_EQ(toJsonText(sessionCatalogTouchToJson(std::nullopt)), R"({"v":1,"ok":true,"kind":"touch"})");
  EXPECT_FALSE(sessionCatalogTouchFromJson(sessionCatalogTouchToJson(std::nullopt)).has_value());
  EXPECT_EQ(toJsonText(catalogFailureReply()), R"({"v":1,"ok":false})");
}

// A host in Auckland and a device in New York read the same moments; a row
// written without a zone still reads, in the reader's own zone.
TEST(HostCatalogProtocolTest, entry_times_travel_in_utc_and_rows_without_a_zone_still_read) {
  constexpr std::int64_t kAt = 1700000000000;  // 2023-11-14T22:13:20Z
  std::string line;
  {
    // POSIX zone strings count hours west of UTC, so "NZST-12" is UTC+12 and "EST5" below is
    // UTC-5. The block ends this guard before the device's guard is created, so the two zones
    // never overlap.
    test::ZoneGuard host("NZST-12");
    SessionCatalogEntry entry = sampleEntry("a");
    // The false flag makes these local times, so the writer has to convert them: the text must
    // show 22:13:20 with a Z, not the Auckland wall clock.
    entry.ref.updatedAt = Instant::fromMillisecondsSinceEpoch(kAt, false);
    entry.ref.activityAt = Instant::fromMillisecondsSinceEpoch(kAt + 1000, false);
    entry.ref.lastReplyAt = Instant::fromMillisecondsSinceEpoch(kAt + 2000, false);
    line = toJsonText(sessionCatalogPageToJson(SessionCatalogPage{1, {entry}, std::nullopt}));
  }
  EXPECT_NE(line.find(R"("updatedAt":"2023-11-14T22:13:20.000Z")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("lastReplyAt":"2023-11-14T22:13:22.000Z")"), std::string::npos) << line;

  test::ZoneGuard device("EST5");
  const auto page = sessionCatalogPageFromJson(parseJson(line));
  ASSERT_TRUE(page.has_value());
  const AgentSessionRef& ref = page->entries.at(0).ref;
  // The zone flag is part of equality, so this checks that the time comes back marked as UTC as
  // well as naming the same moment.
  EXPECT_EQ(ref.updatedAt, Instant::fromMillisecondsSinceEpoch(kAt, true));
  EXPECT_EQ(ref.activityAt, Instant::fromMillisecondsSinceEpoch(kAt + 1000, true));

  std::string withoutZone = toJsonText(sessionCatalogEntryToJson(sampleEntry("b")));
  // Puts a time without a zone in front of "filePath". 17:13:20 at UTC-5 is 22:13:20 UTC, so read
  // in the device's zone it must give kAt again.
  withoutZone.insert(withoutZone.find(R"("filePath")"), R"("updatedAt":"2023-11-14T17:13:20.000",)");
  const auto local = sessionCatalogEntryFromJson(parseJson(withoutZone)).ref.updatedAt;
  ASSERT_TRUE(local.has_value()) << withoutZone;
  EXPECT_FALSE(local->isUtc());
  EXPECT_EQ(local->millisecondsSinceEpoch(), kAt);
}

TEST(HostCatalogProtocolTest, a_page_reply_decodes_whole_or_not_at_all) {
  // The revision is passed as raw JSON text so that a case can choose how it is written: 12.0
  // reads as 12, while the quoted "12" makes the reply unreadable.
  const auto reply = [](const std::string& revision, const std::string& entries) {
    return parseJson(R"({"v":1,"ok":true,"kind":"page","revision":)" + revision + R"(,"entries":[)" + entries + "]}");
  };
  const std::string good = toJsonText(sessionCatalogEntryToJson(sampleEntry("a")));
  std::string unknownAgent = good;
  unknownAgent.replace(unknownAgent.find("\"codex\""), 7, "\"gemini\"");
  // One good entry, 48 more in the loop and the unknown agent last make 50. The bad one comes at
  // the end so that a decoder returning the entries read so far would be caught.
  std::string fifty = good;
  for (int i = 1; i < 49; ++i) fifty += "," + good;
  fifty += "," + unknownAgent;

  EXPECT_EQ(sessionCatalogPageFromJson(reply("12.0", good))->revision, 12);
  EXPECT_FALSE(sessionCatalogPageFromJson(reply("\"12\"", good)).has_value());
  EXPECT_FALSE(sessionCatalogPageFromJson(reply("12", fifty)).has_value());
  EXPECT_FALSE(sessionCatalogPageFromJson(parseJson(R"({"v":1,"ok":false})")).has_value());
  // An entry whose ref is an empty object also rejects the whole page.
  EXPECT_FALSE(sessionCatalogPageFromJson(reply("12", R"({"projectPath":"/p","ref":{}})")).has_value());
  // A missing deleted flag reads as a live session.
  std::string withoutDeleted = good;
  // The 16 characters replaced are the key, its value and the leading comma, so the remaining text
  // is still valid JSON.
  withoutDeleted.replace(withoutDeleted.find(",\"deleted\":false"), 16, "");
  EXPECT_FALSE(sessionCatalogPageFromJson(reply("1", withoutDeleted))->entries.at(0).deleted);
}

TEST(HostCatalogProtocolTest, a_line_is_read_up_to_its_limit_and_its_first_line_feed) {
  struct LineCase {
    std::vector<std::string> chunks;
    std::size_t limit;
    std::string expected;  // "!" + error text when the read fails
  };
  // The limit counts the line without its line feed: 8 characters pass at limit 8. It applies
  // across chunks too, since 8 characters followed by "y" make 9 and fail. Text after the first
  // line feed is dropped.
  const std::vector<LineCase> cases = {
      {{"ab", "c\nignored"}, 8, "abc"},
      {{std::string(8, 'x') + "\n"}, 8, std::string(8, 'x')},
      {{std::string(8, 'x'), "y\n"}, 8, "!Catalog frame too large"},
      {{std::string(9, 'x') + "\n"}, 8, "!Catalog frame too large"},
      {{"no line feed"}, 64, "!Incomplete catalog frame"},
  };
  for (const auto& each : cases) {
    std::string result;
    try {
      CatalogLineBuffer buffer(each.limit);
      std::optional<std::string> line;
      for (const auto& chunk : each.chunks) {
        // Feeding stops at the first complete line. If the chunks run out before that,
        // failIncomplete throws, which is how the last case gets its error.
        if ((line = buffer.feed(chunk))) break;
      }
      if (!line) CatalogLineBuffer::failIncomplete();
      result = *line;
    } catch (const AppError& error) {
      result = "!" + error.message();
    }
    EXPECT_EQ(result, each.expected) << each.chunks.front().substr(0, 20);
  }
}

}  // namespace
}  // namespace vessa
