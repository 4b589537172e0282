#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/auth/account_deletion.h"
#include "state/devices/biometric_gate.h"
#include "state/devices/device_logout.h"
#include "state/devices/hidden_reveal_auth.h"
#include "state/devices/hidden_reveal_signal_bus.h"
#include "state/pairing/pairing_service.h"
#include "state/routes/device_route_presence.h"
#include "account_devices_fixture.h"
#include "support/pkexec_stand_in.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

const auto english = lookupAppLocalizations(AppLocale{"en"});

// Computers of one account, each an application of its own (database,
// keyring, home, backend client, route presence, polkit stand-in), against
// the local backend on an ephemeral port.
class AccountActionsTest : public test::AccountComputersTest {
 protected:
  test::AccountComputer& startApp(const std::string& label) {
    auto pkexec = std::make_shared<test::PkexecStandIn>(0);
    pkexecs_.push_back(pkexec);
    auto& computer = startComputer(
        label, DeviceSemantics{label, std::nullopt},
        {pairingEndpointProvider.overrideWithValue(std::make_shared<const PairingEndpoint>(
             PairingEndpoint{createSupabaseInnerClient(), backend_.url(), backend_.publishableKey()})),
         localAuthProgramProvider.overrideWithValue(std::make_shared<const std::string>(pkexec->program()))});
    computer.container->read(deviceRoutePresenceProvider);
    computer.watches.push_back(computer.container->listen(hiddenRevealAuthProvider, [](const auto&, const auto&) {}));
    return computer;
  }
  test::PkexecStandIn& pkexecOf(std::size_t index) { return *pkexecs_.at(index); }

  std::optional<PairingFailure> consumeOn(test::AccountComputer& computer, const std::string& typed) {
    auto consumed = computer.container->read(pairingProvider)->consume(typed).start();
    if (!runUntil([&] { return consumed.isCompleted(); })) return PairingFailure::network;
    if (!consumed.hasError()) return std::nullopt;
    try {
      std::rethrow_exception(consumed.error());
    } catch (const PairingException& failure) {
      return failure.failure();
    } catch (...) {
    }
    return PairingFailure::network;
  }
  std::string issueOn(test::AccountComputer& computer) {
    const PairingCode code = run(computer.container->read(pairingProvider)->issue("screen"));
    codes_.push_back(code.code);
    return code.code;
  }
  std::string mailedCode(const std::string& email = kEmail) {
    codes_.push_back(backend_.lastCode(email));
    return codes_.back();
  }
  void moveServerClock(std::int64_t seconds) {
    HttpRequest request;
    request.method = "POST";
    request.url = backend_.url() + "/_test/clock";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = toJsonText(Json{{"seconds", seconds}});
    ASSERT_EQ(run(createSupabaseInnerClient()->send(std::move(request))).status, 200);
  }
  // Both signed in, each listing the other, and both on the presence channel.
  void pairUp(test::AccountComputer& a, test::AccountComputer& b) {
    signIn(a);
    signIn(b);
    pull(a);
    pull(b);
    const std::string idA = installationId(a);
    const std::string idB = installationId(b);
    ASSERT_TRUE(runUntil([&] {
      const auto routesA = a.container->read(deviceRoutesProvider);
      const auto routesB = b.container->read(deviceRoutesProvider);
      return routesA->live && routesB->live && routesA->lanAddressesFor(idB) && routesB->lanAddressesFor(idA);
    })) << "both devices present on the channel";
  }
  // Rows of the account anywhere in the backend's database.
  std::int64_t backendRowsOf(const std::string& userId) {
    sqlite3* db = nullptr;
    const std::string file = backend_.dataDir() + "/backend.sqlite3";
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT m.name FROM sqlite_master m JOIN pragma_table_info(m.name) c "
                       "WHERE m.type = 'table' AND c.name = 'user_id'",
                       -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    std::int64_t rows = 0;
    tables.push_back("users");
    for (const auto& table : tables) {
      const std::string column = table == "users" ? "id" : "user_id";
      sqlite3_stmt* count = nullptr;
      const std::string sql = "SELECT count(*) FROM \"" + table + "\" WHERE " + column + " = ?";
      sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr);
      sqlite3_bind_text(count, 1, userId.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(count) == SQLITE_ROW) rows += sqlite3_column_int64(count, 0);
      sqlite3_finalize(count);
    }
    sqlite3_close(db);
    EXPECT_GT(tables.size(), 3U);
    return rows;
  }

  std::vector<std::shared_ptr<test::PkexecStandIn>> pkexecs_;
};

TEST_F(AccountActionsTest, a_signed_out_computer_joins_the_account_with_the_code_another_one_shows) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  auto& c = startApp("c");
  signIn(a);
  const std::string code = issueOn(a);
  ASSERT_EQ(code.size(), 6U);
  EXPECT_EQ(consumeOn(b, code.substr(0, 3) + " " + code.substr(3)), std::nullopt) << "typed with a blank";
  ASSERT_TRUE(runUntil([&] { return b.userId().has_value(); }));
  EXPECT_EQ(b.userId(), a.userId());
  EXPECT_EQ(consumeOn(c, code), PairingFailure::invalid) << "a code works once";
  EXPECT_EQ(c.userId(), std::nullopt);
  EXPECT_EQ(consumeOn(c, "12345"), PairingFailure::invalid) << "five digits";
}

TEST_F(AccountActionsTest, expired_wrong_and_too_many_codes_give_their_texts) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  signIn(a);
  const std::string code = issueOn(a);
  moveServerClock(11 * 60);
  const auto expired = consumeOn(b, code);
  ASSERT_EQ(expired, PairingFailure::expired);
  EXPECT_EQ(pairingFailureMessage(*english, *expired), "That code expired. Show a new one on your phone.");
  const std::string wrong = code == "000000" ? "111111" : "000000";
  for (int guess = 2; guess <= 5; ++guess) {
    EXPECT_EQ(consumeOn(b, wrong), PairingFailure::invalid) << "guess " << guess;
  }
  const std::string fresh = issueOn(a);
  const auto limited = consumeOn(b, fresh);
  ASSERT_EQ(limited, PairingFailure::rateLimited) << "after five wrong codes even the right one waits";
  EXPECT_EQ(pairingFailureMessage(*english, *limited), "Too many tries. Wait 10 minutes.");
  EXPECT_EQ(b.userId(), std::nullopt);
}

TEST_F(AccountActionsTest, a_pairing_token_hash_signs_in_once) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  auto& c = startApp("c");
  signIn(a);
  const std::string code = issueOn(a);
  HttpRequest request;
  request.method = "POST";
  request.url = backend_.url() + "/functions/v1/vessa_link-pairing";
  request.headers = {{"apikey", backend_.publishableKey()},
                     {"authorization", "Bearer " + backend_.publishableKey()},
                     {"content-type", "application/json"}};
  request.body = toJsonText(Json{{"action", "consume"}, {"installation_id", "raw"}, {"code", code}});
  const HttpResponse answer = run(createSupabaseInnerClient()->send(std::move(request)));
  ASSERT_EQ(answer.status, 200);
  const std::string tokenHash = readPairingTokenHash(answer.body);
  codes_.push_back(tokenHash);
  run(b.client->verifyOtpTokenHash(tokenHash));
  ASSERT_TRUE(runUntil([&] { return b.userId().has_value(); }));
  EXPECT_NE(failureOf(c.client->verifyOtpTokenHash(tokenHash)), nullptr);
  EXPECT_EQ(c.userId(), std::nullopt);
}

TEST_F(AccountActionsTest, a_device_signed_out_from_another_loses_its_session_and_its_channels) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  const std::string idA = installationId(a);
  const std::string idB = installationId(b);
  auto logout = a.container->read(deviceLogoutProvider.notifier());

  run(logout->start(idA, "a"));
  logout->updateCode(mailedCode());
  EXPECT_FALSE(run(logout->confirm()));
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->error, "This device cannot be logged out remotely.");
  logout->cancel();

  moveServerClock(61);
  run(logout->start(idB, "b"));
  ASSERT_EQ(a.container->read(deviceLogoutProvider)->step, DeviceLogoutStep::enterCode);
  run(logout->resend());
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->error, std::nullopt) << "a resend within 60 s sends nothing";
  logout->updateCode("000000");
  EXPECT_FALSE(run(logout->confirm()));
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->error,
            "That code did not work. Request a new one if it expired.");
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->code, "");
  logout->updateCode(mailedCode());
  EXPECT_TRUE(run(logout->confirm()));
  EXPECT_EQ(a.container->read(deviceLogoutProvider)->loggedOutInstallationIds, std::set<std::string>{idB})
      << "A's lists drop B at once";

  pull(b);
  ASSERT_TRUE(runUntil([&] { return !b.userId().has_value(); })) << "B's next call signs it out";
  ASSERT_TRUE(runUntil([&] { return b.real->realtime().channels().empty(); })) << "B's channels close";
  EXPECT_TRUE(a.userId().has_value());
}

TEST_F(AccountActionsTest, deleting_the_account_by_mailed_code_leaves_nothing_of_it) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  const std::string userId = *a.userId();
  ASSERT_NE(a.authorizedKeys().find("ssh-ed25519"), std::string::npos) << "B's key was let in";
  auto deletion = a.container->read(accountDeletionProvider.notifier());
  run(deletion->start());
  deletion->updateCode("000000");
  EXPECT_FALSE(run(deletion->confirm()));
  EXPECT_EQ(a.container->read(accountDeletionProvider)->error, "That code is invalid or expired.")
      << "the function's own text";
  deletion->updateCode(" " + mailedCode() + " ");
  ASSERT_TRUE(run(deletion->confirm()));
  EXPECT_EQ(a.container->read(accountDeletionProvider)->step, AccountDeletionStep::idle);

  ASSERT_TRUE(runUntil([&] { return !a.userId().has_value(); }));
  pull(b);
  ASSERT_TRUE(runUntil([&] { return !b.userId().has_value(); })) << "B is signed out too";
  EXPECT_EQ(backendRowsOf(userId), 0);
  EXPECT_EQ(a.authorizedKeys().find("ssh-ed25519"), std::string::npos) << "no managed keys stay";
  EXPECT_TRUE(run(a.database()->currentDevices()).empty());
}

TEST_F(AccountActionsTest, deleting_the_account_by_its_password_signs_every_device_out) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  codes_.push_back(kPassword);
  for (auto* computer : {&a, &b}) {
    run(computer->real->signInWithPassword(kPasswordEmail, kPassword));
    ASSERT_TRUE(runUntil([&] { return computer->userId().has_value(); }));
  }
  pull(a);
  const std::string userId = *a.userId();
  auto deletion = a.container->read(accountDeletionProvider.notifier());
  run(deletion->start());
  deletion->usePassword();
  deletion->updatePassword("wrong horse");
  EXPECT_FALSE(run(deletion->confirm()));
  EXPECT_EQ(a.container->read(accountDeletionProvider)->error, "Incorrect password.");
  EXPECT_EQ(a.container->read(accountDeletionProvider)->password, "");
  deletion->updatePassword(kPassword);
  ASSERT_TRUE(run(deletion->confirm()));
  pull(b);
  ASSERT_TRUE(runUntil([&] { return !b.userId().has_value(); }));
  EXPECT_EQ(backendRowsOf(userId), 0);
  EXPECT_TRUE(run(a.database()->currentDevices()).empty());
}

TEST_F(AccountActionsTest, a_device_asked_to_reveal_approves_once_or_declines) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  const std::string idB = installationId(b);
  std::vector<std::string> shownOnB;
  b.watches.push_back(b.container->listen(hiddenRevealAuthProvider, [&](const auto& previous, const auto& next) {
    const auto before = previous ? **previous : std::optional<HiddenRevealIncoming>();
    if (*next && (!before || before->signal.request_id != (*next)->signal.request_id)) {
      shownOnB.push_back((*next)->signal.request_id);
    }
  }));
  std::size_t heardOnB = 0;
  auto heard = b.container->read(hiddenRevealSignalBusProvider)->signals().listen([&](const auto&) { ++heardOnB; });

  // The signals travel over a real socket while the request's own timers
  // run: the clock follows real time here.
  const auto realTime = [&](const std::function<bool()>& done) {
    return test::runUntilRealTime(loop(), clock(), done, std::chrono::seconds(30));
  };
  auto authA = a.container->read(hiddenRevealAuthProvider.notifier());
  auto asked = authA->requestFrom(HiddenRevealPeer{idB, "b", "linux", true, std::nullopt}).start();
  ASSERT_TRUE(realTime([&] { return heardOnB >= 2; })) << "the request and one repeat";
  ASSERT_EQ(shownOnB.size(), 1U) << "shown once despite the repeat";
  auto authB = b.container->read(hiddenRevealAuthProvider.notifier());
  auto approving = authB->approveIncoming(shownOnB[0]).start();
  ASSERT_TRUE(realTime([&] { return approving.isCompleted() && asked.isCompleted(); }));
  EXPECT_TRUE(approving.value());
  EXPECT_EQ(asked.value(), HiddenRevealOutcome::approved);
  EXPECT_EQ(pkexecOf(1).callsMade(), "/bin/true\n") << "B's user was verified";

  auto declined = authA->requestFrom(HiddenRevealPeer{idB, "b", "linux", true, std::nullopt}).start();
  ASSERT_TRUE(realTime([&] { return shownOnB.size() == 2; }));
  spawn(authB->declineIncoming(shownOnB[1]));
  ASSERT_TRUE(realTime([&] { return declined.isCompleted(); }));
  EXPECT_EQ(declined.value(), HiddenRevealOutcome::declined);

  auto& c = startApp("c");
  const std::size_t before = heardOnB;
  EXPECT_EQ(run(c.container->read(hiddenRevealAuthProvider.notifier())
                    ->requestFrom(HiddenRevealPeer{idB, "b", "linux", true, std::nullopt})),
            HiddenRevealOutcome::unavailable)
      << "no channel";
  runUntilIdle();
  EXPECT_EQ(heardOnB, before) << "nothing sent";
}

TEST_F(AccountActionsTest, a_mailed_reveal_code_is_limited_to_one_a_minute_and_checked) {
  auto& a = startApp("a");
  auto auth = a.container->read(hiddenRevealAuthProvider.notifier());
  EXPECT_EQ(run(auth->sendEmailCode()), HiddenRevealOutcome::unavailable) << "signed out";
  signIn(a);
  EXPECT_EQ(run(auth->sendEmailCode()), HiddenRevealOutcome::approved);
  const std::string code = mailedCode();
  EXPECT_EQ(run(auth->sendEmailCode()), HiddenRevealOutcome::rateLimited);
  EXPECT_EQ(run(auth->verifyEmailCode(code)), HiddenRevealOutcome::approved);
  EXPECT_EQ(run(auth->verifyEmailCode(code)), HiddenRevealOutcome::rejected) << "a code is spent once";
}

}  // namespace
}  // namespace vessa
