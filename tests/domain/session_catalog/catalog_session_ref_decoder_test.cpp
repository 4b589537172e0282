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
  EXPECT_EQ(decoder.cachedRows(), 1u);
  row.refJson = R"({"agent":"claude","id":"s1","filePath":"/a.jsonl","title":"Two"})";
  EXPECT_EQ(decoder.decode(row).title, "Two");
  EXPECT_EQ(decoder.cachedRows(), 1u);

  const Row broken{"h", "claude", "s1", "{"};
  EXPECT_THROW(decoder.decode(broken), FormatError);
  EXPECT_EQ(decoder.decode(row).title, "Two") << "a failed decode leaves the cache";

  const Row other{"h", "codex", "s2", R"({"agent":"codex","id":"s2","filePath":"/b.jsonl"})"};
  decoder.decode(other);
  decoder.retainRows(std::vector<Row>{other});
  EXPECT_EQ(decoder.cachedRows(), 1u);
  decoder.retainRows(std::vector<Row>{});
  EXPECT_EQ(decoder.cachedRows(), 0u);
}

}  // namespace
}  // namespace vessa
