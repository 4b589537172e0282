#include "domain/session_catalog/catalog_session_ref_decoder.h"

#include <gtest/gtest.h>

#include "core/errors.h"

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

}  // namespace
}  // namespace vessa
