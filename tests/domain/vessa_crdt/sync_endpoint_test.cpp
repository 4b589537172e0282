/*
 * Checks how addresses and client ids for document sync are built from a configured base. The
 * control endpoint keeps the host and port of the base and replaces the rest, while the document
 * URL keeps the path and adds to it. Both give no value for a base they cannot parse, so callers
 * must handle an empty result.
 */
#include "domain/vessa_crdt/sync_endpoint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

const std::string kDoc = "md3-0a1b2c";

TEST(SyncEndpointTest, the_control_endpoint_is_the_base_on_http_at_the_seed_path) {
  struct Case {
    std::string base;
    std::string docId;
    std::optional<std::string> endpoint;
  };
  // ws becomes http and wss becomes https, in upper case too, and a port is kept. The path, query
  // and fragment of the base are dropped. An empty id, another scheme, a missing host or a broken
  // percent escape gives no endpoint.
  const std::vector<Case> cases = {
      {"wss://sync.example.com/doc", kDoc, "https://sync.example.com/seed/" + kDoc},
      {"ws://127.0.0.1:8787/doc", kDoc, "http://127.0.0.1:8787/seed/" + kDoc},
      {"https://sync.example.com:8443/base/path?x=1#part", kDoc, "https://sync.example.com:8443/seed/" + kDoc},
      {"http://localhost:9", kDoc, "http://localhost:9/seed/" + kDoc},
      {"WSS://sync.example.com/doc", kDoc, "https://sync.example.com/seed/" + kDoc},
      {"ws://[::1]:4000/doc", kDoc, "http://[::1]:4000/seed/" + kDoc},
      // An id is one path segment, whatever it holds.
      {"wss://sync.example.com/doc", "a/b c", "https://sync.example.com/seed/a%2Fb%20c"},
      {"wss://sync.example.com/doc", "", std::nullopt},
      {"ftp://sync.example.com/doc", kDoc, std::nullopt},
      {"file:///doc", kDoc, std::nullopt},
      {"wss:///doc", kDoc, std::nullopt},
      {"sync.example.com/doc", kDoc, std::nullopt},
      {"", kDoc, std::nullopt},
      {"wss://sync.example.com/doc%zz", kDoc, std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(syncControlEndpoint(each.base, each.docId), each.endpoint) << each.base << " " << each.docId;
  }
}

TEST(SyncEndpointTest, the_document_url_appends_the_id_and_the_encoded_token) {
  struct Case {
    std::string base;
    std::string token;
    std::optional<std::string> url;
  };
  // An empty token leaves out the query altogether. Letters, digits and the marks . - _ ~ stay as
  // they are; other characters are escaped byte by byte in UTF-8, so é becomes %C3%A9. Without
  // that, the & and = in a token would be read as part of the query's own syntax.
  const std::vector<Case> cases = {
      {"wss://sync.example.com/doc", "", "wss://sync.example.com/doc/" + kDoc},
      {"wss://sync.example.com/doc/", "", "wss://sync.example.com/doc/" + kDoc},
      // Only one trailing "/" goes.
      {"wss://sync.example.com/doc//", "", "wss://sync.example.com/doc//" + kDoc},
      {"ws://127.0.0.1:8787/doc", "eyJ.a-b_c~d", "ws://127.0.0.1:8787/doc/" + kDoc + "?token=eyJ.a-b_c~d"},
      {"wss://sync.example.com/doc", "a b&c=d/+\xc3\xa9",
       "wss://sync.example.com/doc/" + kDoc + "?token=a%20b%26c%3Dd%2F%2B%C3%A9"},
      {"not a url", "t", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(syncDocumentUrl(each.base, kDoc, each.token), each.url) << each.base << " " << each.token;
  }
}

TEST(SyncEndpointTest, client_ids_are_c_then_the_random_number_and_the_time_in_base_36) {
  EXPECT_EQ(collabClientId(0, 0), "c00");
  // In base 36 the number 35 is z and the time 36 is 10. The two parts follow the c with no
  // separator and no padding.
  EXPECT_EQ(collabClientId(35, 36), "cz10");
  // The largest 32-bit number gives 1z141z3, and the rest of the id is the time.
  EXPECT_EQ(collabClientId(4294967295u, 1798731903000000), "c1z141z3hpli115xhc");
  EXPECT_EQ(collabClientId(1, -5), "c10") << "a clock before the epoch counts as 0";
}

}  // namespace
}  // namespace vessa
