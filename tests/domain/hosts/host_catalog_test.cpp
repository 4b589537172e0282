/*
 * Checks how a host's JSON catalog becomes a list of entries or a refusal. Problems inside an
 * object cost just that entry, while a payload of the wrong shape is refused as a whole with a
 * fixed reason.
 */
#include "domain/hosts/host_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

using Entries = std::vector<HostCatalogEntry>;

TEST(HostCatalog, takes_entries_naming_a_project_and_skips_the_rest) {
  struct Case {
    const char* name;
    std::string payload;
    Entries entries;
  };
  // An id and a path must be present and not empty, or the entry is dropped without an error. A
  // name may be missing or null and then reads as empty. Scalars are taken as their JSON text, so
  // 7 becomes "7".
  const std::vector<Case> cases = {
      {"plain entries in order", R"([{"id":"a","name":"A","path":"/a"},{"id":"b","name":"B","path":"/b"}])",
       {{"a", "A", "/a"}, {"b", "B", "/b"}}},
      {"a number id is its text", R"([{"id":7,"name":"Seven","path":"/7"}])", {{"7", "Seven", "/7"}}},
      {"a boolean name is its text", R"([{"id":"a","name":true,"path":"/a"}])", {{"a", "true", "/a"}}},
      {"no name is an empty one", R"([{"id":"a","path":"/a"},{"id":"b","name":null,"path":"/b"}])",
       {{"a", "", "/a"}, {"b", "", "/b"}}},
      {"no id", R"([{"name":"A","path":"/a"}])", {}},
      {"null id", R"([{"id":null,"name":"A","path":"/a"}])", {}},
      {"empty id", R"([{"id":"","name":"A","path":"/a"}])", {}},
      {"no path", R"([{"id":"a","name":"A"}])", {}},
      {"null path", R"([{"id":"a","name":"A","path":null}])", {}},
      {"empty path", R"([{"id":"a","name":"A","path":""}])", {}},
      {"a skipped entry leaves the others", R"([{"id":"a"},{"id":"b","name":"B","path":"/b"}])",
       {{"b", "B", "/b"}}},
      {"empty catalog", "[]", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseHostCatalog(c.payload), HostCatalogParse(c.entries)) << c.name;
  }
}

TEST(HostCatalog, refuses_other_shapes_with_a_reason_that_quotes_nothing_of_the_payload) {
  // The same marker text is spliced into three of the payloads. Comparing the complete reason
  // proves that none of it is echoed.
  const std::string secret = "c2TrohP6SEomnA1luAGlke";
  struct Case {
    const char* name;
    std::string payload;
    std::string reason;
  };
  // Elements count from zero: the valid object is element 0 and the string after it is element 1.
  // That one string refuses the entire catalog, although a good entry came first.
  const std::vector<Case> cases = {
      {"a key file instead", R"({"v":2,"key":")" + secret + R"("})", "not a JSON array"},
      {"broken JSON", "[{\"id\":\"" + secret, "not valid JSON"},
      {"nothing at all", "", "not valid JSON"},
      {"an element that is no object", R"([{"id":"a","path":"/a"},")" + secret + R"("])",
       "element 1 is not an object"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseHostCatalog(c.payload), HostCatalogParse(HostCatalogRefused{c.reason})) << c.name;
  }
}

}  // namespace
}  // namespace vessa
