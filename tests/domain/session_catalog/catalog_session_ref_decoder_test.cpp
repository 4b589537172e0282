#include "domain/session_catalog/catalog_session_ref_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

struct Row {
  std::string hostId;
  std::string agent;
  std::string sessionId;
  std::string refJson;
};

// A row whose text decodes once and then is served from the cache; a
// different text under the same identity decodes again.
TEST(CatalogSessionRefDecoder, decodes_a_row_again_only_when_its_text_changes) {
  CatalogSessionRefDecoder decoder;
  Row row{"h", "claude", "s1", R"({"agent":"claude","id":"s1","filePath":"/a.jsonl","title":"One"})"};
  EXPECT_EQ(decoder.decode(row).title, "One");
  EXPECT_EQ(decoder.decode(row).title, "One");
  EXPECT_EQ(decoder.decodedTexts(), 1u);
  row.refJson = R"({"agent":"claude","id":"s1","filePath":"/a.jsonl","title":"Two"})";
  EXPECT_EQ(decoder.decode(row).title, "Two");
  EXPECT_EQ(decoder.cachedRows(), 1u);
  EXPECT_EQ(decoder.decodedTexts(), 2u);

  const Row broken{"h", "claude", "s1", "{"};
  EXPECT_THROW(decoder.decode(broken), FormatError);
  EXPECT_EQ(decoder.decode(row).title, "Two");
  EXPECT_EQ(decoder.decodedTexts(), 3u) << "a failed decode leaves the cache";

  // The same text under another host or session is a row of its own.
  decoder.decode(Row{"h2", row.agent, row.sessionId, row.refJson});
  EXPECT_EQ(decoder.decodedTexts(), 4u);
}

TEST(CatalogSessionRefDecoder, decodes_again_after_retain_rows_dropped_the_row) {
  CatalogSessionRefDecoder decoder;
  const Row kept{"h", "claude", "s1", R"({"agent":"claude","id":"s1","filePath":"/a.jsonl"})"};
  const Row dropped{"h", "codex", "s2", R"({"agent":"codex","id":"s2","filePath":"/b.jsonl"})"};
  decoder.decode(kept);
  decoder.decode(dropped);
  decoder.retainRows(std::vector<Row>{kept});
  EXPECT_EQ(decoder.cachedRows(), 1u);
  decoder.decode(kept);
  EXPECT_EQ(decoder.decodedTexts(), 2u);
  decoder.decode(dropped);
  EXPECT_EQ(decoder.decodedTexts(), 3u);
  decoder.retainRows(std::vector<Row>{});
  EXPECT_EQ(decoder.cachedRows(), 0u);
}

// One rebuild after another through decodeRows: what each pass names stays
// cached, what it leaves out is forgotten, and a text that stops decoding
// leaves the row out without losing the good text cached for it.
TEST(CatalogSessionRefDecoder, decode_rows_keeps_the_rows_of_the_pass_and_forgets_the_rest) {
  CatalogSessionRefDecoder decoder;
  const Row first{"h", "claude", "s1", R"({"agent":"claude","id":"s1","filePath":"/a.jsonl","title":"One"})"};
  const Row second{"h", "codex", "s2", R"({"agent":"codex","id":"s2","filePath":"/b.jsonl","title":"Two"})"};
  Row brokenFirst = first;
  brokenFirst.refJson = "{";
  const auto titles = [&](const std::vector<Row>& rows) {
    std::vector<std::optional<std::string>> seen;
    decoder.decodeRows(rows, [&](const Row&, const AgentSessionRef* ref) {
      seen.push_back(ref ? ref->title : std::optional<std::string>("(none)"));
    });
    return seen;
  };
  using Titles = std::vector<std::optional<std::string>>;

  EXPECT_EQ(titles({first, second}), (Titles{"One", "Two"}));
  EXPECT_EQ(titles({second, first}), (Titles{"Two", "One"}));
  EXPECT_EQ(decoder.decodedTexts(), 2u) << "a second pass over the same texts decodes nothing";

  EXPECT_EQ(titles({second}), (Titles{"Two"}));
  EXPECT_EQ(decoder.cachedRows(), 1u) << "the row the pass left out is forgotten";
  EXPECT_EQ(titles({first, second}), (Titles{"One", "Two"}));
  EXPECT_EQ(decoder.decodedTexts(), 3u) << "only the forgotten row decodes again";

  EXPECT_EQ(titles({brokenFirst, second}), (Titles{"(none)", "Two"}));
  EXPECT_EQ(decoder.cachedRows(), 2u) << "a row that no longer decodes is still a row of the pass";
  EXPECT_EQ(titles({first, second}), (Titles{"One", "Two"}));
  EXPECT_EQ(decoder.decodedTexts(), 4u) << "its last good text is still cached";

  EXPECT_EQ(titles({}), Titles{});
  EXPECT_EQ(decoder.cachedRows(), 0u);
}

}  // namespace
}  // namespace vessa
