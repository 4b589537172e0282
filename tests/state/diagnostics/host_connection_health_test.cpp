/*
 * Exercises the host's connection health from its collection to the report that carries it. The
 * first tests drive the resend without health and the gate for the heartbeat with lambdas that
 * record what was asked of them. The later ones run the collector, once against a live sshd with
 * real key files and then against sources that throw, hang or lead nowhere. The calls are
 * coroutines, so each is driven to its end through the loop before its result is checked.
 */
#include "state/diagnostics/host_connection_health.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "core/async/future.h"
#include "core/io/process_runner.h"
#include "core/text/base64.h"
#include "domain/diagnostics/connection_health.h"
#include "support/closed_port.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class HostConnectionHealthTest : public test::LoopTest {};

// A second send needs three things: a refusal with 22023 or 23514, a connection_health key in the
// params, and a caller that is still current. It drops just that key and keeps the rest of
// device_setup_state. A refusal of the second send is final.
TEST_F(HostConnectionHealthTest, a_report_refused_for_its_values_is_sent_again_once_without_health) {
  // The health here is an empty object, so the presence of the key is what makes a resend
  // possible, not its content.
  const Json withHealth{{"device_name", "desk"},
                        {"device_setup_state", Json{{"remote_login", true}, {"connection_health", Json::object()}}}};
  const Json withoutHealth{{"device_name", "desk"}, {"device_setup_state", Json{{"remote_login", true}}}};
  struct Case {
    const char* name;
    Json params;
    // SQL states the sends are refused with, in order; empty text accepts.
    std::vector<std::string> refusals;
    // The callback's answer for the whole case. With false the first send still goes out, but its
    // refusal ends the report instead of leading to a resend.
    bool current;
    // The full params of each send, in order. They are compared whole, so a resend that also lost
    // device_name would fail the case.
    std::vector<Json> sent;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"accepted", withHealth, {""}, true, {withHealth}, false},
      {"values refused", withHealth, {"22023", ""}, true, {withHealth, withoutHealth}, false},
      {"a check refused", withHealth, {"23514", ""}, true, {withHealth, withoutHealth}, false},
      {"refused again", withHealth, {"23514", "23514"}, true, {withHealth, withoutHealth}, true},
      {"refused without health", withoutHealth, {"22023"}, true, {withoutHealth}, true},
      {"a check refused without health", withoutHealth, {"23514"}, true, {withoutHealth}, true},
      {"refused for another reason", withHealth, {"42501"}, true, {withHealth}, true},
      {"no longer current", withHealth, {"22023"}, false, {withHealth}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> sent;
    // A copy, because send takes codes off the front. With {"22023", ""} the first call throws
    // 22023, and the second finds empty text and succeeds.
    std::vector<std::string> refusals = c.refusals;
    std::function<Task<void>(Json)> send = [&sent, &refusals](Json params) -> Task<void> {
      // Recorded before a refusal is thrown, so refused sends count as well.
      sent.push_back(params);
      // A used-up list accepts. A send too many therefore does not throw, but shows up as an extra
      // entry in sent.
      const std::string code = refusals.empty() ? std::string() : refusals.front();
      if (!refusals.empty()) refusals.erase(refusals.begin());
      // The status is 400 in each refusal, so only the SQL state can make the cases differ.
      if (!code.empty()) throw BackendApiError(400, code, "refused", std::nullopt, std::nullopt);
      co_return;
    };
    const bool current = c.current;
    // Started as a future rather than run directly, so that a refused report can be examined with
    // hasError.
    Future<void> report = reportDeviceWithOptionalHealth([current] { return current; }, c.params, send).start();
    runUntil([&] { return report.isCompleted(); });
    EXPECT_EQ(report.hasError(), c.fails);
    EXPECT_EQ(sent, c.sent);
  }
}

// Permission is looked at on both sides of the collection: without it the collector is not called,
// and if it goes meanwhile the finished result is dropped. A collector that throws costs the
// heartbeat its health, not the heartbeat itself.
TEST_F(HostConnectionHealthTest, health_is_collected_and_kept_only_while_allowed_and_current) {
  struct Case {
    const char* name;
    bool allowedBefore;
    bool allowedAfter;
    bool collectorFails;
    bool collected;
    std::optional<Json> health;
  };
  const Json health{{"v", 1}, {"observed_at_ms", 0}, {"host_app_build", 264}, {"sshd_loopback", "ok"}};
  const std::vector<Case> cases = {
      {"allowed", true, true, false, true, health},
      {"not allowed", false, false, false, false, std::nullopt},
      {"withdrawn while collecting", true, false, false, true, std::nullopt},
      {"a collector that fails", true, true, true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool collected = false;
    bool allowed = c.allowedBefore;
    std::function<Task<std::optional<Json>>()> collect = [&]() -> Task<std::optional<Json>> {
      collected = true;
      // Changes the permission between the two looks. In "withdrawn while collecting" it goes from
      // true to false here, so collected is true and the health is still nullopt.
      allowed = c.allowedAfter;
      if (c.collectorFails) throw StateError("no health");
      co_return health;
    };
    // The callback reads allowed by reference and so sees the change the collector made.
    EXPECT_EQ(run(hostConnectionHealthForHeartbeat([&] { return allowed; }, collect, [] { return true; })), c.health);
    EXPECT_EQ(collected, c.collected);
  }
}


// Both callbacks answer true throughout, which leaves the snapshot itself to decide. One unknown
// key, ssh_port, discards the whole snapshot rather than being stripped from it.
TEST_F(HostConnectionHealthTest, only_a_valid_collected_snapshot_goes_into_the_heartbeat) {
  struct Case {
    const char* name;
    std::optional<Json> collected;
    std::optional<Json> kept;
  };
  // These three keys are enough for a valid snapshot; the probe results are optional.
  const Json valid{{"v", 1}, {"observed_at_ms", 5}, {"host_app_build", 264}};
  const std::vector<Case> cases = {
      {"valid", valid, valid},
      {"the empty object of a collection that did not validate", Json::object(), std::nullopt},
      {"an unknown key", Json{{"v", 1}, {"observed_at_ms", 5}, {"host_app_build", 264}, {"ssh_port", 22}},
       std::nullopt},
      {"nothing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Json> collected = c.collected;
    // A coroutine lambda reads its captures from the closure object, not from its own frame. The
    // named local keeps that object alive until run returns.
    std::function<Task<std::optional<Json>>()> collect = [collected]() -> Task<std::optional<Json>> {
      co_return collected;
    };
    EXPECT_EQ(run(hostConnectionHealthForHeartbeat([] { return true; }, collect, [] { return true; })), c.kept)
        << c.name;
  }
}

// Uses the effective user id and gives empty text if the account has no passwd entry. The name is
// copied out, since getpwuid returns storage that later calls may overwrite.
std::string currentLoginName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

// Key pairs, an sshd configuration for the dump and a home for the managed
// authorized_keys file, all in one temporary directory.
class HealthHostFiles {
 public:
  // The body already calls keyPair, which needs both driver_ and dir_; member initialisation has
  // finished by then. The snapshot is expected to rate the configuration written here as
  // "expected".
  explicit HealthHostFiles(test::LoopDriver& driver) : driver_(driver) {
    std::filesystem::create_directories(dir_ / "home");
    std::ofstream(dir_ / "sshd_config") << "HostKey " << keyPair("host_key") << "\n"
                                        << "PubkeyAuthentication yes\nAuthorizedKeysFile .ssh/authorized_keys\n";
  }
  // Makes an Ed25519 key pair; gives the private key's path.
  std::string keyPair(const std::string& name) {
    const std::string path = (dir_ / name).string();
    ProcessOptions keygen;
    // The empty -N means no passphrase, so ssh-keygen does not prompt for one. It would ask before
    // overwriting a file, so use each name once. The public half lands beside the private key with
    // ".pub" added, where publicKey and sha256Fp8 look for it.
    keygen.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path};
    const ProcessResult made = driver_.run(runProcess(std::move(keygen)));
    if (made.exitCode != 0) throw std::runtime_error("key not made: " + made.standardError);
    return path;
  }
  // Needs an earlier keyPair call with the same name; a file that can't be read gives empty text.
  std::string publicKey(const std::string& name) {
    std::ifstream file(dir_ / (name + ".pub"));
    std::string line;
    std::getline(file, line);
    return line;
  }
  // The first 8 hex digits of the key's SHA-256, as ssh-keygen prints it.
  std::string sha256Fp8(const std::string& name) {
    ProcessOptions keygen;
    keygen.argv = {"ssh-keygen", "-l", "-E", "sha256", "-f", (dir_ / (name + ".pub")).string()};
    const ProcessResult listed = driver_.run(runProcess(std::move(keygen)));
    const std::string text = listed.standardOutput;
    // Skips the seven characters of "SHA256:" to reach the digest, which ends at the next space.
    const std::size_t start = text.find("SHA256:") + 7;
    // ssh-keygen leaves out the base64 padding. A SHA-256 digest is 32 bytes, or 43 characters, so
    // one "=" completes the last group of four.
    const auto digest = base64Decode(text.substr(start, text.find(' ', start) - start) + "=");
    if (!digest) throw std::runtime_error("fingerprint not read: " + text);
    static constexpr char hex[] = "0123456789abcdef";
    std::string digits;
    for (int i = 0; i < 4; ++i) {
      // Unsigned before the shift, or a byte from 0x80 up could give a negative index. 0xAB
      // becomes "a" and then "b", so four bytes make the eight digits.
      const auto byte = static_cast<unsigned char>((*digest)[i]);
      digits += hex[byte >> 4];
      digits += hex[byte & 0xF];
    }
    return digits;
  }
  std::string sshdConfig() const { return (dir_ / "sshd_config").string(); }
  std::filesystem::path home() const { return dir_ / "home"; }

 private:
  // Not owned: the driver has to be declared before this object and outlive it.
  test::LoopDriver& driver_;
  test::TempDir dir_;
};

TEST(CollectHostConnectionHealth, reports_the_probes_the_managed_keys_and_the_runtime_health_in_order) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::LoopDriver driver;
  test::SshdFixture sshd;
  HealthHostFiles files(driver);
  files.keyPair("device_a");
  files.keyPair("device_b");
  AuthorizedKeysFile managed([home = files.home()] { return std::optional<std::filesystem::path>(home); });
  // Only device_a goes into the managed file. device_b has a proper key that is absent from it,
  // which is why its entry expects present to be false.
  driver.run(managed.writeAuthorizedKeysSection({files.publicKey("device_a")}));
  test::ScopedEnvironment environment;
  // systemd sets INVOCATION_ID for its services, and a test run started from one would inherit it.
  // With the variable gone, VESSACODE_HEADLESS leads to run_mode "headless".
  environment.set("INVOCATION_ID", std::nullopt);
  environment.set("VESSACODE_HEADLESS", "1");

  HostConnectionHealthSources sources;
  sources.authorizedKeys = [&managed] { return managed.readAuthorizedKeysHealth(); };
  // As the host key scan gives it: colon-separated hex.
  const std::string md5 = sshd.hostKeyFingerprint("md5").substr(4);
  sources.hostKeyMd5 = [md5]() -> Task<std::optional<std::string>> { co_return md5; };
  // Points the probe at the fixture's own sshd, not at one the machine may be running.
  sources.probes.loopbackPort = sshd.port();
  // Only loopback: no address the account's other devices could use.
  sources.probes.interfaces = [] { return std::vector<InterfaceAddress>{{"lo", "127.0.0.1", true, false}}; };
  sources.probes.sshdConfigFile = files.sshdConfig();
  // inst-c has text that is no key, so it is left out of client_keys altogether instead of being
  // listed as not present.
  const std::map<std::string, std::string> devices = {{"inst-a", files.publicKey("device_a")},
                                                      {"inst-b", files.publicKey("device_b")},
                                                      {"inst-c", "no key here"}};
  // Both entries pass into the snapshot as they are. The runtime values not given here, iroh_state
  // and iroh_detail, come out as "unknown".
  const Json runtime{{"presence_state", "subscribed"}, {"iroh_last_ok_ms", 1797499990000}};
  const Instant started = driver.clock().now();
  const Json snapshot =
      driver.run(collectHostConnectionHealth(std::nullopt, currentLoginName(), devices, runtime, std::move(sources)));

  std::string fp8;
  // Takes the first eight digits without the colons: "aa:bb:cc:dd:ee" gives "aabbccdd".
  for (const char c : md5) {
    if (c != ':' && fp8.size() < 8) fp8 += c;
  }
  Json expected = Json::object();
  expected["v"] = 1;
  expected["observed_at_ms"] = started.millisecondsSinceEpoch();
  expected["host_app_build"] = 264;
  expected["run_mode"] = "headless";
  expected["iroh_state"] = "unknown";
  expected["iroh_detail"] = "unknown";
  expected["presence_state"] = "subscribed";
  expected["iroh_last_ok_ms"] = 1797499990000;
  expected["sshd_loopback"] = "ok";
  expected["sshd_advertised"] = "unknown";
  expected["host_key_md5_fp8"] = fp8;
  expected["managed_version"] = 1;
  expected["managed_state"] = "ok";
  expected["managed_permissions"] = "ok";
  expected["sshd_config"] = "expected";
  expected["login_user_match"] = "yes";
  expected["client_keys"] = Json::array(
      {Json{{"installation_id", "inst-a"}, {"key_fp8", files.sha256Fp8("device_a")}, {"present", true}},
       Json{{"installation_id", "inst-b"}, {"key_fp8", files.sha256Fp8("device_b")}, {"present", false}}});
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(snapshot.dump(1), expected.dump(1));
}

// A source that fails affects its own keys and leaves the rest of the snapshot valid. A runtime
// key outside the known set is different: it costs the entire snapshot.
TEST(CollectHostConnectionHealth, failed_sources_count_as_unknown_and_an_invalid_snapshot_as_none) {
  test::LoopDriver driver;
  test::ScopedEnvironment environment;
  // Enough to make run_mode "systemd", as the first case checks.
  environment.set("INVOCATION_ID", "unit-4f1c");
  struct Case {
    const char* name;
    bool keysFail;
    // Fails, or never answers.
    bool hostKeyFails;
    bool hostKeyHangs;
    std::optional<std::string> expectedUser;
    Json runtime;
    // Checked keys of the snapshot; an empty object for none at all.
    Json expected;
  };
  const std::vector<Case> cases = {
      {"unreadable keys and host key", true, true, false, "someone-else", Json::object(),
       Json{{"run_mode", "systemd"},
            {"sshd_loopback", "refused"},
            {"managed_state", "unknown"},
            {"managed_permissions", "unknown"},
            {"sshd_config", "unknown"},
            {"login_user_match", "no"},
            {"client_keys", Json::array()}}},
      {"no expected user", false, false, false, std::nullopt, Json::object(),
       Json{{"managed_state", "missing"}, {"login_user_match", "unknown"}, {"host_key_md5_fp8", "aabbccdd"}}},
      {"a host key scan that never answers", false, false, true, std::nullopt, Json::object(),
       Json{{"managed_state", "missing"}}},
      {"a runtime key the snapshot does not know", false, false, false, std::nullopt, Json{{"hostname", "desk"}},
       Json::object()},
  };
  for (const auto& c : cases) {
    HostConnectionHealthSources sources;
    const bool keysFail = c.keysFail;
    const bool hostKeyFails = c.hostKeyFails;
    sources.authorizedKeys = [keysFail]() -> Task<AuthorizedKeysHealth> {
      if (keysFail) throw PlatformError("read_failed", "no file", "");
      co_return AuthorizedKeysHealth{std::set<std::string>{}, AuthorizedKeysPermissions::ok,
                                     AuthorizedKeysState::missing};
    };
    const bool hostKeyHangs = c.hostKeyHangs;
    // Nothing completes this, so its future stays pending. The collector has to give up waiting by
    // itself, or driver.run would not return.
    const Completer<std::optional<std::string>> never;
    sources.hostKeyMd5 = [hostKeyFails, hostKeyHangs, never]() -> Task<std::optional<std::string>> {
      if (hostKeyFails) throw PlatformError("keyscan_failed", "no scan", "");
      if (hostKeyHangs) co_return co_await never.future();
      // Upper case on purpose: the snapshot is expected to hold "aabbccdd", in lower case, without
      // colons and cut to eight digits.
      co_return std::string("AA:BB:CC:DD:EE:FF");
    };
    // Nothing listens on this port, which makes sshd_loopback "refused".
    sources.probes.loopbackPort = test::closedLoopbackPort();
    sources.probes.interfaces = [] { return std::vector<InterfaceAddress>{}; };
    sources.probes.sshdConfigFile = "/nonexistent/sshd_config";
    const std::map<std::string, std::string> devices = {{"inst-a", "ssh-ed25519 YWJj"}};
    const Json snapshot = driver.run(
        collectHostConnectionHealth(2222, c.expectedUser, devices, c.runtime, std::move(sources)));
    if (c.expected.empty()) {
      EXPECT_EQ(snapshot, Json::object()) << c.name;
      continue;
    }
    EXPECT_TRUE(connectionHealthValid(snapshot)) << c.name;
    // Only the listed keys are compared. A key missing from the snapshot reads as null here and so
    // fails as a mismatch instead of throwing.
    for (auto item = c.expected.begin(); item != c.expected.end(); ++item) {
      EXPECT_EQ(snapshot.value(item.key(), Json()), item.value()) << c.name << ": " << item.key();
    }
    // Without a scan result the fingerprint key is left out; it is not set to "unknown" as the
    // other keys are.
    EXPECT_EQ(snapshot.contains("host_key_md5_fp8"), !c.hostKeyFails && !c.hostKeyHangs) << c.name;
  }
}

}  // namespace
}  // namespace vessa
