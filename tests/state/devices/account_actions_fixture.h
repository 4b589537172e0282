#pragma once

// Computers of one account against the local backend, each with what the
// account actions need: pairing, route presence and a polkit stand-in.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/devices/biometric_gate.h"
#include "state/devices/hidden_reveal_auth.h"
#include "state/pairing/pairing_service.h"
#include "state/routes/device_route_presence.h"
#include "account_devices_fixture.h"
#include "support/pkexec_stand_in.h"

namespace vessa::test {

// Computers of one account, each an application of its own (database,
// keyring, home, backend client, route presence, polkit stand-in), against
// the local backend on an ephemeral port.
class AccountActionsTest : public AccountComputersTest {
 protected:
  AccountComputer& startApp(const std::string& label) {
    auto pkexec = std::make_shared<PkexecStandIn>(0);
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
  PkexecStandIn& pkexecOf(std::size_t index) { return *pkexecs_.at(index); }

  std::optional<PairingFailure> consumeOn(AccountComputer& computer, const std::string& typed) {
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
  std::string issueOn(AccountComputer& computer) {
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
  void pairUp(AccountComputer& a, AccountComputer& b) {
    signIn(a);
    signIn(b);
    pull(a);
    pull(b);
    const std::string idA = installationId(a);
    const std::string idB = installationId(b);
    ASSERT_TRUE(runUntil([&] {
      const auto routesA = a.container->read(deviceRoutesProvider);
      const auto routesB = b.container->read(deviceRoutesProvider);
      return routesA->isLive && routesB->isLive && routesA->tracks(idB) && routesB->tracks(idA);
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

  std::vector<std::shared_ptr<PkexecStandIn>> pkexecs_;
};

}  // namespace vessa::test
