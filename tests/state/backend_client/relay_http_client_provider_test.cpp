#include "state/backend_client/relay_http_client_provider.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/providers/provider_container.h"
#include "support/backend_process.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/signed_in_client.h"
#include "test_paths.h"

namespace vessa {
namespace {

// The relay's routes as a container resolves them from the environment,
// against the local backend, which serves the relay's routes too.
class RelayHttpClientProviderTest : public test::LoopTest {
 protected:
  static void SetUpTestSuite() {
    // HTTP reads the proxy settings through dconf; they are not what this is about.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY);
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  // A needs-input report for `sessionId`, as the device sends it.
  static std::string reportFor(const std::string& sessionId) {
    return toJsonText(Json{{"machineId", "desk"},
                           {"sessionId", sessionId},
                           {"event", "pending"},
                           {"projectId", "web"},
                           {"menuSig", "AAAAAAAAAAAAAAAAAAAAAAAA"}});
  }
  // The session ids of the reports the backend kept for the user.
  std::vector<std::string> reportedSessions(const std::string& userId) {
    HttpRequest request;
    request.url = backend_->url() + "/_test/notify?user_id=" + userId;
    const HttpResponse response = run(createSupabaseInnerClient()->send(std::move(request)));
    EXPECT_EQ(response.status, 200) << response.body;
    std::vector<std::string> sessions;
    for (const Json& report : parseJson(response.body)) sessions.push_back(report["sessionId"].get<std::string>());
    return sessions;
  }

  static test::BackendProcess* backend_;
  test::ScopedEnvironment environment_;
};

test::BackendProcess* RelayHttpClientProviderTest::backend_ = nullptr;

TEST_F(RelayHttpClientProviderTest, a_signed_in_report_reaches_the_relay_the_environment_names) {
  // Tokens expire by the backend's clock, the real one.
  matchRealWallClock();
  auto account = test::backendClientOf(driver_, *backend_, "relay-provider@example.com");
  const AuthSession session = *account->currentSession();

  struct Case {
    std::string name;
    std::optional<std::string> relayUrl;
  };
  // Without an address of its own the relay is the backend's; a trailing
  // slash would double the one the routes begin with.
  const std::vector<Case> cases = {
      {"backend-relay", std::nullopt},
      {"own-relay", backend_->url() + "/"},
  };
  environment_.set("VESSA_BACKEND_URL", backend_->url());
  std::vector<std::string> sent;
  for (const Case& c : cases) {
    environment_.set("VESSA_RELAY_URL", c.relayUrl);
    ProviderContainer container;
    const std::string base = *container.read(relayBaseUrlProvider);
    EXPECT_EQ(base, backend_->url()) << c.name;

    HttpRequest request;
    request.method = "POST";
    request.url = base + "/notify";
    request.headers = {{"Authorization", "Bearer " + session.accessToken}, {"Content-Type", "application/json"}};
    request.body = reportFor(c.name);
    const HttpResponse response = run(container.read(relayHttpClientProvider)->send(std::move(request)));
    EXPECT_EQ(response.status, 204) << c.name << ": " << response.body;
    sent.push_back(c.name);
  }
  EXPECT_EQ(reportedSessions(session.userId), sent);
}

TEST_F(RelayHttpClientProviderTest, a_relay_that_would_get_the_token_in_the_clear_is_refused_at_the_first_read) {
  // The relay is sent the session's access token: plain http only to this computer.
  environment_.set("VESSA_RELAY_URL", "http://relay.example.com");
  ProviderContainer container;
  EXPECT_THROW(container.read(relayBaseUrlProvider), ArgumentError);
}

}  // namespace
}  // namespace vessa
