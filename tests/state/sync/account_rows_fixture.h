#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "support/backend_process.h"
#include "support/database_fixture.h"
#include "test_paths.h"

namespace vessa::test {

// The database's acknowledgements and merges fed with what the local backend
// answers and lists for a signed-in account, its times and versions in its
// own form. Each signed-in device is one client of the same account.
class AccountRowsTest : public DatabaseTest {
 protected:
  // This device's clock and the backend's tell one time, as on one computer.
  void SetUp() override {
    matchRealWallClock();
    DatabaseTest::SetUp();
  }

  std::unique_ptr<SupabaseClient> signedInDevice() {
    auto routes = std::make_shared<SupabaseRouteState>(backend_.url(), backend_.proxyUrl());
    auto client = std::make_unique<SupabaseClient>(
        SupabaseClientConfig{backend_.url(), backend_.publishableKey()},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    run(client->signInWithOtp(kEmail, true));
    userId_ = run(client->verifyOtp(kEmail, backend_.lastCode(kEmail))).userId;
    return client;
  }

  // The account's rows of a table as the downlink reads them.
  std::vector<Json> serverRows(SupabaseClient& device, const std::string& table) {
    TableSelect select;
    select.table = table;
    select.order = {"updated_at.asc"};
    Json rows = run(device.selectRows(std::move(select)));
    return std::vector<Json>(rows.begin(), rows.end());
  }
  Json serverRow(SupabaseClient& device, const std::string& table) {
    auto rows = serverRows(device, table);
    EXPECT_EQ(rows.size(), 1u) << table;
    return rows.empty() ? Json() : rows.front();
  }

  // A REST write as `device`; the rows written, as the backend answers them.
  Json restWrite(SupabaseClient& device, const std::string& method, const std::string& tableAndQuery, Json body) {
    HttpRequest request;
    request.method = method;
    request.url = backend_.url() + "/rest/v1/" + tableAndQuery;
    request.headers = {{"apikey", backend_.publishableKey()},
                       {"Authorization", "Bearer " + device.currentSession()->accessToken},
                       {"Content-Type", "application/json"},
                       {"Prefer", "return=representation,resolution=merge-duplicates"}};
    request.body = toJsonText(body);
    const HttpResponse response = run(http_->send(std::move(request)));
    EXPECT_EQ(response.status / 100, 2) << response.body;
    return parseJson(response.body);
  }

  static constexpr char kEmail[] = "rows@example.com";
  BackendProcess backend_{VESSA_BACKEND_BINARY};
  std::shared_ptr<HttpClient> http_ = createSupabaseInnerClient();
  std::string userId_;
};

// A server time as the database takes it.
inline std::optional<Instant> serverTime(const JsonObjectReader& row, std::string_view key) {
  const auto text = row.optionalString(key);
  if (!text) return std::nullopt;
  const auto parsed = Instant::parseIso8601(*text);
  EXPECT_TRUE(parsed.has_value()) << *text;
  return parsed;
}

// A JSON column's value as the text the database keeps.
inline std::optional<std::string> jsonColumnText(const Json& row, const char* key) {
  const auto found = row.find(key);
  if (found == row.end() || found->is_null()) return std::nullopt;
  return toJsonText(*found);
}

}  // namespace vessa::test
