#include "services/host_data/probe_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "services/host_data/probe_http_client.h"
#include "services/ssh/ssh_handle.h"
#include "support/failures.h"
#include "support/loop_test.h"
#include "support/probe_api_stand_in.h"
#include "support/sshd_fixture.h"

namespace vessa {
namespace {

using test::SshdFixture;

const std::string kAccount = "c40e9f7a-5d26-4b1e-9e70-3a6b2c8d1e4f";
const std::string kToken = "probe-token-7f3a";

class ProbeTransportTest : public test::LoopTest {
 protected:
  std::string connectFailure(Json config) { return test::messageOf(failureOf(ProbeTransport::connect(config))); }

  // The identity answer read through `transport`.
  ProbeResponse identityThrough(const ProbeTransport& transport) {
    auto client = createProbeHttpClient();
    auto url = probeUrl(transport.baseUrl(), "/account/identity", {{"account_id", kAccount}});
    auto response = run(client->get(url, kToken, seconds(20)));
    client->close();
    return response;
  }
};

TEST_F(ProbeTransportTest, direct_mode_takes_only_plain_http_on_loopback) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:18767", true},   {"http://localhost:9/base", true}, {"http://[::1]:8080", true},
      {"https://127.0.0.1:18767", false}, {"http://10.0.0.7:18767", false}, {"http://127.0.0.2:18767", false},
      {"http://example.com", false},      {"ftp://127.0.0.1/", false},
  };
  for (const auto& [url, accepted] : cases) {
    SCOPED_TRACE(url);
    Json config{{"base_url", url}};
    if (accepted) {
      auto transport = run(ProbeTransport::connect(config));
      EXPECT_EQ(transport->baseUrl(), url);
    } else {
      EXPECT_EQ(connectFailure(config), "Direct probe API must be loopback HTTP");
    }
  }
}

TEST_F(ProbeTransportTest, direct_mode_reaches_the_probe_api_on_this_computer) {
  test::ProbeApiStandIn probe(kToken, kAccount);
  Json config{{"base_url", probe.baseUrl() + "/ignored/path"}};
  auto transport = run(ProbeTransport::connect(config));
  const auto answer = identityThrough(*transport);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(parseJson(answer.body)["authority_id"], "probe-authority-1");
  EXPECT_EQ(probe.requests(), std::vector<std::string>{"/account/identity?account_id=" + kAccount});
}

class ProbeTunnelTest : public ProbeTransportTest {
 protected:
  void SetUp() override {
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<SshdFixture>();
  }
  Json tunnelConfig(const std::string& pin, int apiPort) const {
    return Json{{"ssh",
                 {{"host", sshd_->host()},
                  {"port", sshd_->port()},
                  {"username", sshd_->user()},
                  {"private_key_path", sshd_->privateKeyPath().string()},
                  {"host_key_md5", pin}}},
                {"api_port", apiPort}};
  }
  // "MD5:aa:bb:..." -> "aa:bb:...".
  std::string pinWithColons() const { return sshd_->hostKeyFingerprint("md5").substr(4); }

  std::unique_ptr<SshdFixture> sshd_;
};

TEST_F(ProbeTunnelTest, forwards_loopback_connections_to_the_hosts_probe_api_under_the_pinned_key) {
  test::ProbeApiStandIn probe(kToken, kAccount);
  std::string upper = pinWithColons();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string bare = pinWithColons();
  std::erase(bare, ':');
  for (const auto& pin : {upper, bare}) {
    SCOPED_TRACE(pin);
    auto config = tunnelConfig(pin, probe.port());
    if (pin == bare) {
      config["ssh"].erase("private_key_path");
      config["ssh"]["private_key_pem"] = sshd_->privateKey();
    }
    auto transport = run(ProbeTransport::connect(config));
    EXPECT_EQ(transport->baseUrl().rfind("http://127.0.0.1:", 0), 0u) << transport->baseUrl();
    for (int request = 0; request < 2; ++request) {
      const auto answer = identityThrough(*transport);
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(parseJson(answer.body)["account_id"], kAccount);
    }
    transport->close();
  }
  EXPECT_EQ(probe.requestsTo("/account/identity"), 4);
}

TEST_F(ProbeTunnelTest, a_pin_that_is_not_32_hex_digits_is_refused_before_connecting) {
  std::string bare = pinWithColons();
  std::erase(bare, ':');
  const auto logBefore = sshd_->log().size();
  for (const auto& pin : {bare.substr(1), bare + "0", std::string(), bare.substr(1) + "g"}) {
    SCOPED_TRACE(pin);
    EXPECT_EQ(connectFailure(tunnelConfig(pin, 18767)), "A trusted SSH host fingerprint is required");
  }
  EXPECT_EQ(sshd_->log().substr(logBefore).find("Connection from"), std::string::npos);
}

TEST_F(ProbeTunnelTest, another_host_key_is_refused_before_authentication) {
  const auto logBefore = sshd_->log().size();
  auto error = failureOf(ProbeTransport::connect(tunnelConfig(std::string(32, 'a'), 18767)));
  EXPECT_NE(errorAs<SshHostKeyError>(error), nullptr) << test::messageOf(error);
  test::runUntilReal(loop(), [] { return false; }, std::chrono::milliseconds(200));
  const auto after = sshd_->log().substr(logBefore);
  EXPECT_NE(after.find("Connection from"), std::string::npos) << after;
  EXPECT_EQ(after.find("userauth-request"), std::string::npos) << after;
}

}  // namespace
}  // namespace vessa
