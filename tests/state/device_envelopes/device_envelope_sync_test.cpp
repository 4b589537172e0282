/*
 * Runs DeviceEnvelopeSync in a real provider container against a scripted backend and a key ring
 * private to the fixture. A test sets what the backend will answer, calls start() to build the
 * container, feeds rows through pass() or hydrateFromLocal(), and then compares the recorded RPC
 * calls and the published states. SealBackend logs each call before answering it, so the log also
 * shows refused attempts. The container holds the backend that backend_ pointed to when start()
 * ran, so a test that swaps backend_ has to call start() again. The device's key outlives such
 * restarts, which lets envelopes sealed before a restart still open after it.
 */
#include "state/device_envelopes/device_envelope_sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";
constexpr char kOwnId[] = "own";
constexpr char kLaptopId[] = "laptop";
constexpr char kPeerId[] = "peer";

// The two desk values share one login and differ in the name alone, so a reseal for the second is
// caused by the name.
const DeviceSemantics kDesk{"desk", DeviceSshSemantics{"alice", 22}};
const DeviceSemantics kDeskRenamed{"desk 2", DeviceSshSemantics{"alice", 22}};
const DeviceSemantics kLaptop{"laptop", DeviceSshSemantics{"bob", 22}};

// The key id is derived from the public key. Two key pairs under one recipient id therefore give
// recipients that differ in key and key id, which is how the tests model a changed key.
DeviceSealRecipient recipientOf(std::string id, const X25519KeyPair& keys, std::int64_t epoch) {
  const std::string raw(keys.publicKey.begin(), keys.publicKey.end());
  return DeviceSealRecipient{std::move(id), base64Encode(raw), DeviceEnvelopeSeal::publicKeyId(keys.publicKey), epoch};
}

// The account's seal functions as the hosted backend answers them, scripted
// by the test: the recipients registered beside this device, the mode and
// the refusals. This device's own recipient is the one it registered.
class SealBackend final : public BackendClient {
 public:
  struct Call {
    std::string function;
    Json params;
  };

  std::optional<AuthSession> currentSession() const override { return AuthSession{kUser, "token"}; }
  Stream<AuthState> authStateChanges() override { return changes_.stream(); }
  // A call is logged first, then checked against the refusals, then answered. A refused
  // registration throws before own is assigned, so the backend keeps whatever it had registered
  // before.
  Task<Json> rpc(std::string function, Json params) override {
    calls.push_back(Call{function, params});
    // An empty list counts as no refusal, so a case can assign {} to let the call through.
    if (auto found = refusals.find(function); found != refusals.end() && !found->second.empty()) {
      // The message is copied because erasing the front element would invalidate a reference to
      // it.
      const std::string message = found->second.front();
      found->second.erase(found->second.begin());
      throw BackendApiError(400, "P0001", message, std::nullopt, std::nullopt);
    }
    if (function == "register_device_seal_recipient") {
      // Text that is not valid base64 does not fail here; the key id is then computed from an
      // empty key.
      const auto key = base64Decode(params.at("seal_public_key_b64").get<std::string>());
      own = DeviceSealRecipient{params.at("seal_recipient_id").get<std::string>(),
                                params.at("seal_public_key_b64").get<std::string>(),
                                DeviceEnvelopeSeal::publicKeyId(key.value_or("")), epoch};
      co_return Json{{"recipient_id", own->recipientId}, {"key_id", own->keyId}, {"recipient_epoch", epoch}};
    }
    if (function == "list_device_seal_recipients") {
      Json manifest = Json::array();
      // The check comes before the countdown. With manifestsWithoutOwn at 1, the first manifest
      // omits this device, the counter drops to 0, and the second manifest lists it if it is
      // registered.
      if (own && manifestsWithoutOwn == 0) manifest.push_back(recipientJson(*own));
      if (manifestsWithoutOwn > 0) --manifestsWithoutOwn;
      for (const auto& other : others) manifest.push_back(recipientJson(other));
      co_return manifest;
    }
    if (function == "reseal_device_semantics") {
      // The hook runs while the pass is still waiting for this reply, so a test can change the
      // notifier's state in the middle of a pass.
      if (onReseal) onReseal();
      co_return nullptr;
    }
    if (function == "get_device_seal_mode") co_return Json(mode);
    if (function == "set_device_seal_mode") {
      // The change lasts, so a later get_device_seal_mode answers sealed_only. A scripted refusal
      // throws earlier and leaves the mode as it was.
      mode = "sealed_only";
      co_return Json{{"mode", "sealed_only"}};
    }
    if (function == "wipe_device_plaintext_semantics") co_return nullptr;
    // A function the script does not know fails the call instead of returning an empty answer that
    // could pass for success.
    throw StateError("unexpected function " + function);
  }

  std::vector<Call> callsOf(const std::string& function) const {
    std::vector<Call> found;
    for (const auto& call : calls) {
      if (call.function == function) found.push_back(call);
    }
    return found;
  }

  // Given to this device's recipient when it registers. An entry in others with a different value,
  // say 2 beside this 1, makes a manifest of two epochs.
  std::int64_t epoch = 1;
  std::optional<DeviceSealRecipient> own;
  std::vector<DeviceSealRecipient> others;
  // This many manifests leave this device out, as after a lost registration.
  int manifestsWithoutOwn = 0;
  std::string mode = "dual";
  // Messages the next calls of a function are refused with, in order.
  std::map<std::string, std::vector<std::string>> refusals;
  std::function<void()> onReseal;
  std::vector<Call> calls;

 private:
  // One id serves as both recipient and installation, so the rows in these tests can name a device
  // by the same constant as its recipient.
  static Json recipientJson(const DeviceSealRecipient& recipient) {
    return Json{{"recipient_id", recipient.recipientId},
                {"installation_id", recipient.recipientId},
                {"public_key_b64", recipient.publicKeyB64},
                {"key_id", recipient.keyId},
                {"recipient_epoch", recipient.recipientEpoch}};
  }
  StreamController<AuthState> changes_ = StreamController<AuthState>::broadcast();
};

// The notifier of one container over the scripted backend; this device's
// seal key lives in a private keyring.
class DeviceEnvelopeSyncTest : public test::LoopTest {
 protected:
  void SetUp() override { start(); }
  // The subscription is closed before the container it belongs to goes away. The loop then runs
  // until no outside work is pending, which has to happen before the fixture's members, among them
  // the temporary directory, are destroyed.
  void TearDown() override {
    keep_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // May be called several times in one test. The notifier and its cached registration are dropped,
  // while directory_, keyring_ and reports_ carry over.
  void start(DeviceEnvelopeSync::SealModeLoad load = {},
             Duration timeout = DeviceEnvelopeSync::kSealModeTimeout) {
    keep_.close();
    container_.reset();
    auto secrets = directory_ / "secrets";
    auto keys = std::make_shared<const KeyStore>(
        std::make_shared<LinuxSecretFallbackStore>([secrets] { return secrets; }),
        std::make_shared<SecretServiceKeyring>("com.vessalink.test.envelopes"));
    std::vector<ProviderOverride> overrides;
    // The pointer is passed on at this moment; assigning backend_ afterwards does not reach this
    // container.
    overrides.push_back(backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(backend_)));
    overrides.push_back(keyStoreProvider.overrideWithValue(keys));
    overrides.push_back(deviceEnvelopeSyncProvider.overrideWith(
        [load, timeout] { return std::make_shared<DeviceEnvelopeSync>(load, timeout); }));
    container_.emplace(std::move(overrides));
    keep_ = container_->listen(deviceEnvelopeSyncProvider, [](const auto&, const auto&) {});
  }

  // Looks the notifier up in the present container, so a pointer kept from before start() belongs
  // to the discarded one.
  std::shared_ptr<DeviceEnvelopeSync> sync() { return container_->read(deviceEnvelopeSyncProvider.notifier()); }
  DeviceSemanticsStates states() { return *container_->read(deviceEnvelopeSyncProvider); }

  // Creates the key pair if none is stored yet. A test can thus seal envelopes for this device
  // before its first pass, and that pass finds the same key.
  X25519KeyPair ownKeys() {
    const StoredDeviceSealKey key = run(container_->read(deviceSealKeyStoreProvider)->loadOrCreate());
    return X25519KeyPair{key.keyPair.privateKey(), key.keyPair.publicKey()};
  }
  // Mirrors what the backend will hold once the device registers, with the epoch read at the time
  // of the call.
  DeviceSealRecipient ownRecipient() { return recipientOf(kOwnId, ownKeys(), backend_->epoch); }

  // Runs one synchronize() to its end for kUser. The report callback does nothing but count, so
  // reports_ tells how often a pass asked for a device report.
  void pass(std::vector<Json> rows, std::optional<DeviceSemantics> own = kDesk) {
    DeviceEnvelopeSync::Report report = [this]() -> Task<void> {
      ++reports_;
      co_return;
    };
    run(sync()->synchronize(kOwnId, std::move(own), std::move(report), std::move(rows), kUser));
    // The auto-upgrade runs on after the pass.
    runUntilIdle();
  }

  std::shared_ptr<SealBackend> backend_ = std::make_shared<SealBackend>();
  int reports_ = 0;
  test::PrivateKeyring keyring_;
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keep_;
};

// Builds a live row: revoked_at is null, and a missing envelope becomes JSON null rather than an
// absent field.
Json row(std::string id, std::int64_t revision, bool canHost, const std::optional<DeviceEnvelope>& envelope) {
  return Json{{"installation_id", std::move(id)},
              {"device_semantics_revision", revision},
              {"can_host", canHost},
              {"revoked_at", nullptr},
              {"device_semantics_sealed", envelope ? envelope->toJson() : Json(nullptr)}};
}

// The recipients must not be empty, because the epoch is taken from the first one. This device can
// open the result only if it is among them.
DeviceEnvelope sealed(const std::string& id, std::int64_t revision, const DeviceSemantics& semantics,
                      const std::vector<DeviceSealRecipient>& recipients) {
  return DeviceEnvelopeSeal::createEnvelope(id, recipients.front().recipientEpoch, recipients, revision, semantics,
                                            kUser);
}

// Each case runs one pass on a fresh backend and checks the reseals sent, the entries published,
// and that the other recipient can open what was sent.
TEST_F(DeviceEnvelopeSyncTest, each_row_is_opened_and_resealed_for_the_current_recipients_as_its_envelope_needs) {
  const X25519KeyPair peerKeys = DeviceEnvelopeSeal::generateKeyPair();
  const X25519KeyPair peerNewKeys = DeviceEnvelopeSeal::generateKeyPair();
  const DeviceSealRecipient own = ownRecipient();
  const DeviceSealRecipient peer = recipientOf(kPeerId, peerKeys, 1);
  const DeviceSealRecipient peerNew = recipientOf(kPeerId, peerNewKeys, 1);

  struct Reseal {
    std::string target;
    std::int64_t expectedRevision;
    // What the other recipient must read from the new envelope, which can differ from this
    // device's own entry: after a rename the peer opens the new name while the entry still shows
    // the old one.
    DeviceSemantics peerOpens;
    // Tells a rewrap, which adds recipients around the same ciphertext, from a fresh seal.
    bool ciphertextKept;
  };
  struct Case {
    const char* name;
    std::vector<DeviceSealRecipient> others;
    std::vector<Json> rows;
    std::optional<DeviceSemantics> ownSemantics;
    std::vector<Reseal> reseals;
    // An id with an empty optional means the row was processed but gave no semantics; an absent id
    // means the row was skipped.
    DeviceSemanticsStates entries;
  };
  // Take the laptop row sealed at revision 5 for this device alone, with the peer also in the
  // manifest. One reseal is expected, with expected_revision 5, an envelope at revision 6 and the
  // old ciphertext, now readable by the peer as well.
  const std::vector<Case> cases = {
      {"this device's row without an envelope is sealed with its semantics",
       {peer},
       {row(kOwnId, 3, true, std::nullopt)},
       kDesk,
       {{kOwnId, 3, kDesk, false}},
       {{kOwnId, {kDesk}}}},
      {"semantics without a login do not replace a host's envelope, which is only rewrapped",
       {peer},
       {row(kOwnId, 3, true, sealed(kOwnId, 3, kDesk, {own}))},
       DeviceSemantics{"renamed", std::nullopt},
       {{kOwnId, 3, kDesk, true}},
       {{kOwnId, {kDesk}}}},
      {"semantics with a login do not apply to a row that cannot host",
       {peer},
       {row(kOwnId, 3, false, std::nullopt)},
       kDesk,
       {},
       {{kOwnId, {std::nullopt}}}},
      {"another device's envelope gains the new recipient and keeps its ciphertext",
       {peer},
       {row(kLaptopId, 5, true, sealed(kLaptopId, 5, kLaptop, {own}))},
       kDesk,
       {{kLaptopId, 5, kLaptop, true}},
       {{kLaptopId, {kLaptop}}}},
      {"a recipient whose key changed gets the envelope sealed afresh",
       {peerNew},
       {row(kLaptopId, 5, true, sealed(kLaptopId, 5, kLaptop, {own, peer}))},
       kDesk,
       {{kLaptopId, 5, kLaptop, false}},
       {{kLaptopId, {kLaptop}}}},
      {"changed own semantics are sealed afresh while the entry keeps what the row holds",
       {peer},
       {row(kOwnId, 3, true, sealed(kOwnId, 3, kDesk, {own, peer}))},
       kDeskRenamed,
       {{kOwnId, 3, kDeskRenamed, false}},
       {{kOwnId, {kDesk}}}},
      {"an envelope wrapped for the current recipients is left as it is",
       {peer},
       {row(kLaptopId, 5, true, sealed(kLaptopId, 5, kLaptop, {own, peer}))},
       kDesk,
       {},
       {{kLaptopId, {kLaptop}}}},
      {"an envelope this device cannot open gives an empty entry and is not touched",
       {peer},
       {row(kLaptopId, 5, true, sealed(kLaptopId, 5, kLaptop, {peer}))},
       kDesk,
       {},
       {{kLaptopId, {std::nullopt}}}},
      {"revoked rows and rows without a revision are skipped",
       {peer},
       {[] {
          Json revoked = row(kOwnId, 3, true, std::nullopt);
          revoked["revoked_at"] = "2026-12-10T00:00:00Z";
          return revoked;
        }(),
        [] {
          Json unnumbered = row(kLaptopId, 5, true, std::nullopt);
          // The field is removed rather than set to 0, because 0 counts as a revision: later tests
          // pass rows at 0 and expect them to be processed.
          unnumbered.erase("device_semantics_revision");
          return unnumbered;
        }()},
       kDesk,
       {},
       {}},
      {"a manifest of two epochs is treated as empty and nothing is processed",
       {recipientOf(kPeerId, peerKeys, 2)},
       {row(kOwnId, 3, true, std::nullopt)},
       kDesk,
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_ = std::make_shared<SealBackend>();
    backend_->others = c.others;
    start();
    pass(c.rows, c.ownSemantics);

    const auto reseals = backend_->callsOf("reseal_device_semantics");
    EXPECT_EQ(reseals.size(), c.reseals.size());
    EXPECT_EQ(states(), c.entries);
    // A wrong count has already been reported above; going on would index past the shorter list.
    if (reseals.size() != c.reseals.size()) continue;
    for (std::size_t i = 0; i < reseals.size(); ++i) {
      const Json& params = reseals[i].params;
      const Reseal& expected = c.reseals[i];
      EXPECT_EQ(params.at("target_installation_id"), expected.target);
      EXPECT_EQ(params.at("caller_recipient_id"), kOwnId);
      EXPECT_EQ(params.at("expected_revision"), expected.expectedRevision);
      EXPECT_EQ(params.at("expected_recipient_epoch"), 1);
      const auto envelope = DeviceEnvelopeSeal::parseEnvelope(params.at("new_envelope"));
      if (!envelope) {
        ADD_FAILURE() << "no envelope sent";
        continue;
      }
      // The new envelope carries the revision after the row's, so a row at 3 sends an envelope at
      // 4. Unsealing below is given that same number.
      EXPECT_EQ(envelope->rev, expected.expectedRevision + 1);
      // Both peers share one recipient id, so the key id is what decides which private key fits.
      const X25519KeyPair& reader = c.others.front().keyId == peerNew.keyId ? peerNewKeys : peerKeys;
      EXPECT_EQ(DeviceEnvelopeSeal::unsealEnvelope(*envelope, expected.target, expected.expectedRevision + 1, kUser,
                                                   true, reader, kPeerId),
                std::optional<DeviceSemantics>(expected.peerOpens))
          << "the other recipient opens the new envelope";
      // Stays empty when the row came without an envelope. The comparison below is then false,
      // which matches a fresh seal.
      std::optional<std::string> before;
      for (const auto& given : c.rows) {
        if (given.at("installation_id") == expected.target && given.at("device_semantics_sealed").is_object()) {
          before = given.at("device_semantics_sealed").at("c").get<std::string>();
        }
      }
      EXPECT_EQ(before && *before == envelope->c, expected.ciphertextKept);
    }
  }
}

TEST_F(DeviceEnvelopeSyncTest, a_registration_the_backend_lost_or_refused_is_made_again_within_the_same_pass) {
  struct Case {
    const char* name;
    bool earlierPass;
    int manifestsWithoutOwn;
    std::vector<std::string> registrationRefusals;
    // Counts attempts, including the refused ones.
    std::size_t registrations;
    std::size_t manifests;
    int reports;
  };
  // In the third case the earlier pass has registered, the first manifest lacks the device, one
  // forced registration follows and a second manifest lists it: 1 registration, 2 manifests. In
  // the fourth the first attempt is refused, one report is made and the second attempt succeeds
  // before the single manifest is fetched: 2, 1, 1.
  const std::vector<Case> cases = {
      {"a first pass registers once", false, 0, {}, 1, 1, 0},
      {"a later pass reuses the registration", true, 0, {}, 0, 1, 0},
      {"a cached registration missing from the manifest is forced once", true, 1, {}, 1, 2, 0},
      {"a device session mismatch reports once, then registers forced", false, 0, {"device session mismatch"}, 2, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_ = std::make_shared<SealBackend>();
    // The counter belongs to the fixture and start() does not reset it.
    reports_ = 0;
    start();
    if (c.earlierPass) pass({});
    // The log is cleared and the script set after the earlier pass, so that pass registers
    // undisturbed and its calls stay out of the counts.
    backend_->calls.clear();
    backend_->manifestsWithoutOwn = c.manifestsWithoutOwn;
    backend_->refusals["register_device_seal_recipient"] = c.registrationRefusals;
    pass({row(kOwnId, 0, true, std::nullopt)});

    EXPECT_EQ(backend_->callsOf("register_device_seal_recipient").size(), c.registrations);
    EXPECT_EQ(backend_->callsOf("list_device_seal_recipients").size(), c.manifests);
    EXPECT_EQ(reports_, c.reports);
    EXPECT_EQ(states(), (DeviceSemanticsStates{{kOwnId, {kDesk}}})) << "the pass went on to seal";
  }
}

TEST_F(DeviceEnvelopeSyncTest, a_clear_during_a_pass_sends_nothing_for_the_rows_after_it) {
  backend_->others = {recipientOf(kPeerId, DeviceEnvelopeSeal::generateKeyPair(), 1)};
  const DeviceSealRecipient own = ownRecipient();
  // Clears the notifier while the first row's reseal is being answered.
  backend_->onReseal = [this] { sync()->clear(); };
  // The laptop envelope lacks the peer, so an uninterrupted pass would rewrap it. That makes a
  // count of 1 proof that the clear stopped the second row.
  pass({row(kOwnId, 3, true, std::nullopt), row(kLaptopId, 5, true, sealed(kLaptopId, 5, kLaptop, {own}))});

  EXPECT_EQ(backend_->callsOf("reseal_device_semantics").size(), 1u);
  EXPECT_TRUE(states().empty());
  EXPECT_EQ(sync()->sealContext(), nullptr);
  EXPECT_TRUE(backend_->callsOf("set_device_seal_mode").empty()) << "no upgrade after a cleared pass";
}

TEST_F(DeviceEnvelopeSyncTest, the_sealed_only_answer_waits_15_s_for_a_mode_and_is_false_after_a_refused_upgrade) {
  Completer<Json> never;
  // The load never answers by itself, and its own limit is set to one minute so that it cannot be
  // what ends the wait at 15 seconds.
  start([never]() -> Task<Json> { co_return co_await never.future(); }, minutes(1));
  Future<bool> waiting = sync()->reportSealedOnly().start();
  advance(seconds(14));
  EXPECT_FALSE(waiting.isCompleted());
  advance(seconds(1));
  ASSERT_TRUE(waiting.isCompleted());
  const std::exception_ptr failure = waiting.error();
  EXPECT_NE(errorAs<TimeoutError>(failure), nullptr);
  // Lets the suspended load finish before the container is replaced.
  never.complete(Json("sealed_only"));
  runUntilIdle();

  // The second half starts from a dual account whose move is refused. The mode stays dual, so the
  // answer is false rather than an error, and the wipe that would follow a move is not sent.
  backend_ = std::make_shared<SealBackend>();
  backend_->refusals["set_device_seal_mode"] = {"sealed_only prerequisites not met"};
  start();
  // Has to exist before the pass, since the upgrade logs its failure while pass() is still running
  // the loop.
  test::LogCapture log;
  pass({row(kOwnId, 0, true, std::nullopt)});
  EXPECT_FALSE(run(sync()->reportSealedOnly()));
  EXPECT_TRUE(backend_->callsOf("wipe_device_plaintext_semantics").empty());
  EXPECT_EQ(log.linesContaining("Device seal auto-upgrade failed: ").size(), 1u);
}

TEST_F(DeviceEnvelopeSyncTest, the_account_moves_to_sealed_only_once_and_wipes_only_plain_leftovers) {
  // A generic name with null SSH fields counts as nothing left to wipe.
  Json generic = row(kLaptopId, 5, true, std::nullopt);
  generic["name"] = "Linux device";
  generic["ssh_username"] = nullptr;
  generic["ssh_port"] = nullptr;
  // A copy in which the port alone differs, so one remaining plain column is enough to call for a
  // wipe.
  Json leftover = generic;
  leftover["ssh_port"] = 22;
  struct Case {
    const char* name;
    std::string mode;
    Json laptop;
    std::size_t modeChanges;
    std::size_t wipes;
  };
  // The dual account is wiped once after its move although its columns are generic; an account
  // already sealed is wiped just when something plain remains.
  const std::vector<Case> cases = {
      {"a dual account is moved and wiped", "dual", generic, 1, 1},
      {"a sealed-only account with generic names is left alone", "sealed_only", generic, 0, 0},
      {"a sealed-only account with an SSH port left is wiped", "sealed_only", leftover, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_ = std::make_shared<SealBackend>();
    backend_->mode = c.mode;
    start();
    // The mode is loaded before the pass, so the pass starts out knowing whether the account is
    // dual or already sealed.
    await(sync()->refreshSealMode());
    pass({row(kOwnId, 0, true, std::nullopt), c.laptop});
    EXPECT_EQ(backend_->callsOf("set_device_seal_mode").size(), c.modeChanges);
    EXPECT_EQ(backend_->callsOf("wipe_device_plaintext_semantics").size(), c.wipes);
    EXPECT_EQ(sync()->sealMode(), std::optional<std::string>("sealed_only"));
    EXPECT_TRUE(run(sync()->reportSealedOnly()));
  }
  EXPECT_TRUE(shouldAttemptDeviceSealUpgrade("dual"));
  EXPECT_FALSE(shouldAttemptDeviceSealUpgrade("sealed_only"));
}

TEST_F(DeviceEnvelopeSyncTest, stored_envelopes_open_before_any_backend_call) {
  const DeviceSealRecipient own = ownRecipient();
  // Stored rows hold the envelope as JSON text. The revision is fixed at 5, so the envelopes put
  // into them are sealed at 5 too.
  auto stored = [&](std::string id, std::optional<std::string> envelope) {
    const Instant at = Instant::fromSecondsSinceEpoch(1767225600, true);
    return AccountDeviceRow{.userId = kUser, .installationId = std::move(id), .platform = "linux", .canHost = true,
                            .deviceSemanticsSealed = std::move(envelope), .deviceSemanticsRevision = 5,
                            .reachableEndpoints = "[]", .createdAt = at, .updatedAt = at};
  };
  // This envelope is sealed for this device and would open, so the revocation is what keeps it out
  // of the states.
  AccountDeviceRow revoked = stored("gone", toJsonText(sealed("gone", 5, kDesk, {own}).toJson()));
  revoked.revokedAt = Instant::fromSecondsSinceEpoch(1767225600, true);
  // Unparsable text and a missing envelope leave no entry at all here, unlike a pass, which
  // publishes an empty entry for an envelope it cannot open.
  run(sync()->hydrateFromLocal(kOwnId,
                               {stored(kLaptopId, toJsonText(sealed(kLaptopId, 5, kLaptop, {own}).toJson())),
                                stored("broken", "{not json"), stored("plain", std::nullopt), std::move(revoked)},
                               kUser));
  EXPECT_EQ(states(), (DeviceSemanticsStates{{kLaptopId, {kLaptop}}}));
  // Not even a registration is sent: the stored key pair is enough to open the envelopes.
  EXPECT_TRUE(backend_->calls.empty());
}

}  // namespace
}  // namespace vessa
