/*
 * Exercises saved SSH hosts, the projects that belong to them and the direct addresses recorded
 * for devices, against a real store with a virtual clock. Tests advance the clock between writes
 * so that timestamps and the orders built on them can be predicted, and settle the loop so that
 * each write reaches the watches by itself. Rows are put in and read back through the store, past
 * the queries under test, which shows columns those queries do not return. Failure paths are
 * covered as well: a removal that aborts and an address list that is not valid JSON.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "database/app_database.h"
#include "domain/reachable/direct_address.h"
#include "domain/hosts/host_config.h"
#include "support/database_fixture.h"

namespace vessa {

// GoogleTest finds PrintTo through argument-dependent lookup, which does not search an unnamed
// namespace, so both overloads stand outside it. A host without a relay prints "-" in its place.
void PrintTo(const HostConfig& host, std::ostream* out) {
  *out << "{" << host.id << " " << host.name << " " << host.username << "@" << host.address << ":" << host.port << " "
       << hostAuthName(host.auth) << " " << hostTransportName(host.transport) << " "
       << host.relayHostname.value_or("-") << "}";
}

void PrintTo(const DirectAddressEntry& entry, std::ostream* out) {
  *out << "{" << entry.address << " at " << entry.at.toIso8601() << "}";
}

namespace {

// Collects what a stream delivers, values and errors apart. The callbacks hold a pointer to this
// object, so it must stay in place and outlive the subscription; the tests declare it first for
// that reason.
template <class T>
struct Recorder {
  std::vector<T> values;
  std::vector<std::string> errors;

  StreamSubscription attach(const Stream<T>& stream) {
    return stream.listen([this](const T& value) { values.push_back(value); },
                         [this](std::exception_ptr error) { errors.push_back(describeError(error)); });
  }
};

using HostList = std::vector<HostConfig>;

// A direct password host on port 22 without a relay. Tests change the fields they care about, and
// the defaults equal what a row stored without port and relay reads back as.
HostConfig host(std::string id, std::string name) {
  return HostConfig{.id = std::move(id),
                    .name = std::move(name),
                    .address = "10.0.0.8",
                    .port = 22,
                    .username = "dev",
                    .auth = HostAuth::password,
                    .transport = HostTransport::direct,
                    .relayHostname = std::nullopt};
}

// 2026-01-01T00:00:00Z, where the virtual clock starts.
constexpr std::int64_t kClockStart = 1767225600;

// The second argument marks the instant as UTC. Expected values for rows read from the store add
// toLocal(), since those come back as local instants.
Instant utcSeconds(std::int64_t seconds) { return Instant::fromSecondsSinceEpoch(seconds, true); }

class SshHostQueriesTest : public test::DatabaseTest {
 protected:
  // Runs until no worker job is in flight and nothing is left to do now.
  void settle() {
    // Called after a write, this lets the watches emit before the next one, so that two changes do
    // not end up in a single list. A failed assertion here returns from the helper, not from the
    // test that called it.
    ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0 && loop().pendingMicrotasks() == 0; }));
  }
  Instant now() { return clock().now(); }

  // Created two hours and updated one hour before the clock starts, so a time renewed by the code
  // under test cannot be mistaken for the original.
  void addProject(const std::string& id, const std::string& machineId, std::int64_t version,
                  std::optional<Instant> deletedAt = std::nullopt) {
    ProjectsCompanion extra;
    extra.version = version;
    extra.deletedAt = deletedAt;
    auto row = ProjectsCompanion::insert(id, machineId, "Project " + id, "/srv/" + id, utcSeconds(kClockStart - 7200),
                                         utcSeconds(kClockStart - 3600), std::move(extra));
    run(store().insert(database().projects(), row));
  }
  std::vector<Project> projects() {
    Query byId;
    // Tests address projects by position, which this order fixes.
    byId.orderBy = "id";
    return run(store().select(database().projects(), std::move(byId)));
  }
  std::vector<AccountProject> links() {
    Query ordered;
    ordered.orderBy = "profile_id, project_id";
    return run(store().select(database().accountProjects(), std::move(ordered)));
  }
  std::vector<SshHost> hostRows() { return run(store().select(database().sshHosts())); }

  // The three optional values fill the address columns directly, which allows states that
  // recording an address would not produce, such as malformed text or an address without a time.
  void addDevice(const std::string& userId, const std::string& installationId,
                 std::optional<std::string> directAddresses = std::nullopt,
                 std::optional<std::string> lastAddress = std::nullopt, std::optional<Instant> lastAt = std::nullopt) {
    DevicesCompanion extra;
    extra.localDirectAddresses = std::move(directAddresses);
    extra.localLastDirectAddress = std::move(lastAddress);
    extra.localLastDirectAt = lastAt;
    auto row = DevicesCompanion::insert(userId, installationId, "Mac Studio", "macos", utcSeconds(kClockStart - 86400),
                                        utcSeconds(kClockStart - 86400), std::move(extra));
    run(store().insert(database().devices(), row));
  }
  std::vector<AccountDeviceRow> devices() {
    Query ordered;
    // Gives fixed positions: with user-1 on machine-a and machine-b and user-2 on machine-a, the
    // rows come out in exactly that order.
    ordered.orderBy = "user_id, installation_id";
    return run(store().select(database().devices(), std::move(ordered)));
  }
};

// ---- Saved hosts

TEST_F(SshHostQueriesTest, watch_lists_the_hosts_oldest_save_first_once_per_change) {
  // The watch starts on an empty table, so the first recorded list is empty.
  Recorder<HostList> seen;
  auto subscription = seen.attach(database().watchSshHosts());
  settle();

  auto alpha = host("alpha", "Alpha");
  alpha.auth = HostAuth::key;
  alpha.transport = HostTransport::cloudflare;
  alpha.relayHostname = "alpha.relay.example";
  alpha.port = 2222;
  run(database().upsertSshHost(alpha));
  settle();
  // Without a step of the clock both hosts would carry the same created_at and the order of the
  // list would not be settled by it.
  advance(seconds(1));
  auto beta = host("beta", "Beta");
  run(database().upsertSshHost(beta));
  settle();
  advance(seconds(1));
  // Saving again renews created_at, so the edited host becomes the newest.
  auto renamed = alpha;
  renamed.name = "Alpha renamed";
  run(database().upsertSshHost(renamed));
  settle();
  // A write that leaves every value as it was still gives a new list.
  run(store().customStatement("UPDATE ssh_hosts SET name = name", {}, {"ssh_hosts"}));
  settle();
  // Leaves the renamed host alone in the last list.
  run(database().deleteSshHost("beta"));
  settle();

  // One list per step: the initial read, two inserts, the rename, the update without effect and
  // the removal. The fourth and fifth are equal, which shows that the watch does not drop a
  // repeated list.
  EXPECT_EQ(seen.values, (std::vector<HostList>{
                             {},
                             {alpha},
                             {alpha, beta},
                             {beta, renamed},
                             {beta, renamed},
                             {renamed},
                         }));
  EXPECT_TRUE(seen.errors.empty());
}

// A store whose schema repair takes five seconds and saves a host.
class SlowStartDatabase : public AppDatabase {
 public:
  // A virtual call made while the AppDatabase constructor runs would not reach the override below.
  // Deferring the start until this body runs means the object is already a SlowStartDatabase when
  // its start-up steps begin.
  explicit SlowStartDatabase(std::filesystem::path file) : AppDatabase(std::move(file), {}, DeferStart{}) { start(); }

 protected:
  Task<void> selfHealSchema() override {
    // Sleeps on the virtual clock, which leaves a window in which a watch can be open while the
    // store is not ready.
    co_await sleep(seconds(5));
    auto row = SshHostsCompanion::insert("repaired", "Repaired", "10.0.0.9", "dev", "password", "direct",
                                         Instant::fromSecondsSinceEpoch(kClockStart, true));
    co_await store().insert(sshHosts(), row);
  }
};

TEST_F(SshHostQueriesTest, watch_starts_once_the_start_up_steps_have_run) {
  // Uses its own file beside the fixture's database, because the start-up of this one is what is
  // being tested.
  SlowStartDatabase slow(directory_ / "slow.sqlite");
  Recorder<HostList> seen;
  auto subscription = seen.attach(slow.watchSshHosts());
  // One of the five seconds has passed, so the repair is still asleep and the host is not yet
  // written.
  advance(seconds(1));
  settle();
  EXPECT_TRUE(seen.values.empty()) << "nothing before readiness";
  await(slow.ready());
  settle();
  auto repaired = host("repaired", "Repaired");
  repaired.address = "10.0.0.9";
  // Exactly one list is expected. An empty list sent before the repair finished would show up here
  // as an extra entry.
  EXPECT_EQ(seen.values, std::vector<HostList>{{repaired}}) << "the first list already holds what the steps wrote";
  // The watch is ended before the store it reads from is closed.
  subscription.cancel();
  run(slow.close());
}

TEST_F(SshHostQueriesTest, stored_names_map_to_auth_and_transport_and_unknown_names_fall_back) {
  struct Case {
    std::string auth;
    std::string transport;
    HostAuth expectedAuth;
    HostTransport expectedTransport;
  };
  // The third row has two unknown names. The fourth shows that matching is case-sensitive, since
  // "Key" is not taken for "key", and that an empty transport falls back to direct.
  const Case cases[] = {
      {"key", "cloudflare", HostAuth::key, HostTransport::cloudflare},
      {"password", "local", HostAuth::password, HostTransport::local},
      {"certificate", "iroh", HostAuth::password, HostTransport::direct},
      {"Key", "", HostAuth::password, HostTransport::direct},
  };
  for (const auto& c : cases) {
    SshHost row{"h", "Name", "host.example", 2200, "me", c.auth, c.transport, "relay.example",
                utcSeconds(kClockStart)};
    // The mapping is static and works on a bare row, so these cases need no stored data. The relay
    // is carried over whatever the transport is, even for local and direct.
    auto mapped = AppDatabase::toHostConfig(row);
    EXPECT_EQ(mapped.auth, c.expectedAuth) << c.auth;
    EXPECT_EQ(mapped.transport, c.expectedTransport) << c.transport;
    EXPECT_EQ(mapped.relayHostname, std::optional<std::string>("relay.example"));
  }

  // A row stored without port or relay reads back with port 22 and no relay.
  auto bare = SshHostsCompanion::insert("bare", "Bare", "10.0.0.2", "me", "certificate", "iroh", now());
  run(store().insert(database().sshHosts(), bare));
  auto first = run(database().watchSshHosts().first());
  // The helper already has password, direct, port 22 and no relay, so only address and username
  // differ from what the bare row should give.
  auto expected = host("bare", "Bare");
  expected.address = "10.0.0.2";
  expected.username = "me";
  EXPECT_EQ(first, HostList{expected});
}

TEST_F(SshHostQueriesTest, saving_again_rewrites_every_column_and_renews_created_at) {
  // Each field that has a default is given another value, so that the second save has something to
  // overwrite.
  auto saved = host("alpha", "Alpha");
  saved.auth = HostAuth::key;
  saved.transport = HostTransport::cloudflare;
  saved.relayHostname = "alpha.relay.example";
  saved.port = 2222;
  run(database().upsertSshHost(saved));
  // Read as a raw row, because HostConfig has no created_at and shows enums in place of the stored
  // names.
  EXPECT_EQ(hostRows(), (std::vector<SshHost>{{"alpha", "Alpha", "10.0.0.8", 2222, "dev", "key", "cloudflare",
                                               "alpha.relay.example", utcSeconds(kClockStart).toLocal()}}));

  advance(minutes(3));
  // The id is the only field kept. The empty relay matters most: it has to clear the stored one,
  // where an update that skipped unset values would leave it in place.
  HostConfig edited{.id = "alpha",
                    .name = "Alpha 2",
                    .address = "alpha.lan",
                    .port = 22,
                    .username = "ops",
                    .auth = HostAuth::password,
                    .transport = HostTransport::direct,
                    .relayHostname = std::nullopt};
  run(database().upsertSshHost(edited));
  // Three minutes later is 180 seconds after the clock start, so created_at moved with the second
  // save.
  EXPECT_EQ(hostRows(), (std::vector<SshHost>{{"alpha", "Alpha 2", "alpha.lan", 22, "ops", "password", "direct",
                                               std::nullopt, utcSeconds(kClockStart + 180).toLocal()}}));
}

// ---- Removing a host

TEST_F(SshHostQueriesTest, removing_a_host_soft_deletes_its_live_projects_in_the_same_transaction) {
  // Ten minutes before the clock start, clearly apart from the removal time, so a renewed deletion
  // of "p4" would be noticed.
  auto earlier = utcSeconds(kClockStart - 600);
  // The versions differ on purpose: 1, 4 and 2 must become 2, 5 and 3, which a version set to a
  // constant could not match.
  addProject("p1", "h1", 1);
  addProject("p2", "h1", 4);
  addProject("p3", "h1", 2);
  addProject("p4", "h1", 7, earlier);
  addProject("p5", "h2", 1);
  run(database().upsertSshHost(host("h1", "One")));
  run(database().upsertSshHost(host("h2", "Two")));
  // The link points at a project that is about to be soft-deleted, to show that the removal does
  // not reach into this table.
  run(store().insert(database().accountProjects(), AccountProjectsCompanion::insert("local", "p1")));
  auto before = projects();

  advance(minutes(5));
  run(database().deleteSshHost("h1"));

  // Five minutes after the clock start, given as 300 seconds.
  auto removedAt = utcSeconds(kClockStart + 300).toLocal();
  auto after = projects();
  ASSERT_EQ(after.size(), 5u);
  // The first three rows by id are the live projects of "h1". Starting from the earlier row and
  // changing four fields also proves that the remaining columns are untouched.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(after[i].id);
    auto expected = before[i];
    expected.deletedAt = removedAt;
    expected.updatedAt = removedAt;
    expected.version = before[i].version + 1;
    expected.localPendingSync = true;
    EXPECT_EQ(after[i], expected);
  }
  EXPECT_EQ(after[3], before[3]) << "an already deleted project keeps its time and version";
  EXPECT_EQ(after[4], before[4]) << "another host's project";
  auto remaining = hostRows();
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0].id, "h2");
  EXPECT_EQ(links(), (std::vector<AccountProject>{{"local", "p1"}})) << "account links stay";

  auto unchanged = projects();
  // Removing an id that has no host is not an error and changes neither projects nor hosts.
  run(database().deleteSshHost("unknown"));
  EXPECT_EQ(projects(), unchanged);
  EXPECT_EQ(hostRows().size(), 1u);
}

TEST_F(SshHostQueriesTest, a_failed_removal_leaves_the_host_and_its_projects_as_they_were) {
  addProject("p1", "h1", 3);
  run(database().upsertSshHost(host("h1", "One")));
  // The trigger makes the delete on ssh_hosts fail inside the removal. Projects that were already
  // marked as deleted by then can only return to their old state if the whole transaction is
  // rolled back.
  run(store().executeScript(
      "CREATE TRIGGER keep_hosts BEFORE DELETE ON ssh_hosts BEGIN SELECT RAISE(ABORT, 'hosts are kept'); END;"));
  auto before = projects();

  EXPECT_THROW(run(database().deleteSshHost("h1")), SqlError);
  EXPECT_EQ(projects(), before);
  EXPECT_EQ(hostRows().size(), 1u);
}

// ---- Merging a host's catalog

TEST_F(SshHostQueriesTest, merging_a_catalog_adds_new_projects_and_only_renames_and_moves_known_ones) {
  // Already deleted and at version 3, which makes visible whether a merge revives the project or
  // raises its version.
  addProject("known", "h1", 3, utcSeconds(kClockStart - 60));
  auto known = projects().at(0);
  advance(minutes(2));

  std::vector<AppDatabase::CatalogEntry> entries = {{"fresh", "Fresh", "/srv/fresh"},
                                                    {"known", "Renamed", "/srv/moved"}};
  // The third argument is the profile that gets linked to the projects, the fourth the signed-in
  // account that decides which projects may be changed.
  run(database().mergeCatalog("h1", entries, std::string("local"), std::string("local")));

  auto merged = utcSeconds(kClockStart + 120).toLocal();
  // Only name and path differ from the earlier row. The project stays deleted and keeps version 3
  // and its old times, although two minutes have passed.
  auto expectedKnown = known;
  expectedKnown.name = "Renamed";
  expectedKnown.path = "/srv/moved";
  // The new project takes the merge time for both timestamps and starts at version 1.
  EXPECT_EQ(projects(), (std::vector<Project>{
                            {"fresh", std::nullopt, "h1", "Fresh", "/srv/fresh", merged, merged, 1, std::nullopt,
                             false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                            expectedKnown,
                        }));
  EXPECT_EQ(links(), (std::vector<AccountProject>{{"local", "fresh"}, {"local", "known"}}));

  // Merging again changes nothing; without a profile no link is written.
  run(database().mergeCatalog("h1", entries, std::string("local"), std::string("local")));
  std::vector<AppDatabase::CatalogEntry> another = {{"solo", "Solo", "/srv/solo"}};
  run(database().mergeCatalog("h2", another, std::nullopt, std::nullopt));
  // "fresh" and "known" are not duplicated by the second merge, so "solo" is the third row. It is
  // last by id, hence position 2 below.
  EXPECT_EQ(projects().size(), 3u);
  EXPECT_EQ(projects().at(2).machineId, "h2");
  EXPECT_EQ(links(), (std::vector<AccountProject>{{"local", "fresh"}, {"local", "known"}}));
}

TEST_F(SshHostQueriesTest, a_catalog_changes_only_its_own_hosts_projects_that_no_other_account_owns) {
  addProject("other-host", "h2", 1);
  addProject("other-account", "h1", 1);
  addProject("this-account", "h1", 1);
  // Sets the owner afterwards, as addProject leaves it empty. The companion carries just this one
  // field, so the other columns keep their values.
  auto owner = [&](const std::string& id, const std::string& userId) {
    ProjectsCompanion owned;
    owned.userId = std::optional<std::string>(userId);
    Query byId;
    byId.where = "id = '" + id + "'";
    run(store().update(database().projects(), owned, byId));
  };
  owner("other-account", "u2");
  owner("this-account", "u1");
  const auto before = projects();

  std::vector<AppDatabase::CatalogEntry> entries;
  // The catalog of "h1" names all three projects, including the one that belongs to "h2", and
  // tries to rename and move each.
  for (const auto& project : before) entries.push_back({project.id, "Taken", "/srv/taken"});
  // A paired machine links no profile, yet the signed-in account still decides.
  run(database().mergeCatalog("h1", entries, std::nullopt, std::string("u1")));

  auto expected = before;
  for (auto& project : expected) {
    // "other-host" has no owner but sits on another machine, and "other-account" is on the right
    // machine but owned by "u2". Both conditions have to hold, so one project changes.
    if (project.id != "this-account") continue;
    project.name = "Taken";
    project.path = "/srv/taken";
  }
  EXPECT_EQ(projects(), expected);
}

// ---- Direct addresses

TEST_F(SshHostQueriesTest, direct_addresses_come_from_the_list_else_from_the_last_address) {
  // 10:00 UTC on the first day. The last address is stamped 05:00, earlier than the times in the
  // lists, so the source of a result can be told from its time.
  auto ten = utcSeconds(kClockStart + 10 * 3600);
  auto lastAt = utcSeconds(kClockStart + 5 * 3600);
  struct Case {
    const char* name;
    // JSON text that maps each address to the time it was recorded.
    std::optional<std::string> list;
    std::optional<std::string> lastAddress;
    std::optional<Instant> lastAt;
    std::vector<DirectAddressEntry> expected;
  };
  // In the first case the two 192.168 addresses share a channel, so 11:00 beats 10:00, while the
  // 100.101 address from 09:00 has its own. An empty address and a blank one differ: the empty one
  // is discarded while parsing, so the last address is used, but the blank one counts as an entry
  // and blocks that fallback although it yields nothing.
  const std::vector<Case> cases = {
      {"one address per channel, newest first",
       R"({"192.168.1.20":"2026-01-01T10:00:00.000Z","192.168.1.30":"2026-01-01T11:00:00.000Z",)"
       R"("100.101.2.3":"2026-01-01T09:00:00.000Z"})",
       "10.0.0.4",
       lastAt,
       {{"192.168.1.30", ten + hours(1)}, {"100.101.2.3", ten - hours(1)}}},
      {"an empty list falls back to the last address", "{}", "10.0.0.4", lastAt, {{"10.0.0.4", lastAt}}},
      {"an empty text falls back too", "", "10.0.0.4", lastAt, {{"10.0.0.4", lastAt}}},
      {"a list that is not an object is ignored", R"(["192.168.1.20"])", "10.0.0.4", lastAt,
       {{"10.0.0.4", lastAt}}},
      {"members that do not parse leave no entry", R"({"192.168.1.20":"soon","":"2026-01-01T10:00:00Z"})",
       "10.0.0.4", lastAt, {{"10.0.0.4", lastAt}}},
      {"blank addresses give nothing and the last address is not tried", R"({"  ":"2026-01-01T10:00:00Z"})",
       "10.0.0.4", lastAt, {}},
      {"a last address without a time is not used", std::nullopt, "10.0.0.4", std::nullopt, {}},
      {"an empty last address is not used", std::nullopt, "", lastAt, {}},
      {"nothing recorded", std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // A machine of its own for each case keeps the rows of earlier cases out of the result.
    auto machine = "machine-" + std::to_string(i);
    addDevice("user-1", machine, c.list, c.lastAddress, c.lastAt);
    auto found = run(database().directAddressesFor(machine));
    EXPECT_EQ(found, c.expected) << c.name;
    for (const auto& entry : found) EXPECT_TRUE(entry.at.isUtc()) << c.name;
  }
  EXPECT_TRUE(run(database().directAddressesFor("no-such-machine")).empty());

  addDevice("user-1", "broken", R"({"192.168.1.20": )", "10.0.0.4", lastAt);
  // Text that cannot be parsed as JSON raises an error in reading and in recording, whereas valid
  // JSON of the wrong shape falls back to the last address.
  EXPECT_THROW(run(database().directAddressesFor("broken")), FormatError);
  EXPECT_THROW(run(database().recordDirectAddress("10.0.0.5", "broken")), FormatError);
}

TEST_F(SshHostQueriesTest, recording_keeps_one_address_per_channel_and_skips_an_address_seen_within_the_hour) {
  // Two accounts know machine-a, so one recording has to update two rows. The row for machine-b
  // sorts between them and serves as the control.
  addDevice("user-1", "machine-a");
  addDevice("user-2", "machine-a");
  addDevice("user-1", "machine-b");
  auto untouched = devices().at(1);
  Recorder<std::vector<AccountDeviceRow>> writes;
  auto subscription = writes.attach(store().watch(database().devices()));
  settle();
  // The first value is the snapshot taken on subscribing, not a write. The settle above guarantees
  // that it is there; with no values the unsigned subtraction would wrap around.
  auto writesSoFar = [&] { return writes.values.size() - 1; };

  // A time with a fraction shows the two precisions: the JSON text keeps 00:00:00.001500, while
  // the separate time column holds whole seconds and reads 00:00:00.
  advance(microseconds(1500));
  run(database().recordDirectAddress("192.168.1.20", "machine-a"));
  settle();
  // Two rows were updated but the watch fired once, so both belong to one change.
  EXPECT_EQ(writesSoFar(), 1u);
  for (const auto& device : devices()) {
    if (device.installationId != "machine-a") continue;
    SCOPED_TRACE(device.userId);
    EXPECT_EQ(device.localLastDirectAddress, std::optional<std::string>("192.168.1.20"));
    EXPECT_EQ(device.localLastDirectAt, std::optional<Instant>(utcSeconds(kClockStart).toLocal()));
    EXPECT_EQ(device.localDirectAddresses,
              std::optional<std::string>(R"({"192.168.1.20":"2026-01-01T00:00:00.001500Z"})"));
  }

  advance(minutes(59));
  run(database().recordDirectAddress("192.168.1.20", "machine-a"));
  settle();
  EXPECT_EQ(writesSoFar(), 1u) << "recorded 59 minutes ago: nothing is written";

  // Now exactly 60 minutes since the first recording, which is the boundary: an age of one full
  // hour is no longer skipped.
  advance(minutes(1));
  run(database().recordDirectAddress("192.168.1.20", "machine-a"));
  settle();
  EXPECT_EQ(writesSoFar(), 2u) << "recorded an hour ago: written again";
  auto hourLater = utcSeconds(kClockStart + 3600) + microseconds(1500);
  EXPECT_EQ(run(database().directAddressesFor("machine-a")),
            (std::vector<DirectAddressEntry>{{"192.168.1.20", hourLater}}));
  EXPECT_EQ(devices().at(0).localLastDirectAt, std::optional<Instant>(utcSeconds(kClockStart + 3600).toLocal()));

  // Ten seconds is well within the hour, but the limit applies to an address that is already
  // recorded, not to a new one.
  advance(seconds(10));
  run(database().recordDirectAddress("100.101.2.3", "machine-a"));
  EXPECT_EQ(run(database().directAddressesFor("machine-a")),
            (std::vector<DirectAddressEntry>{{"100.101.2.3", hourLater + seconds(10)},
                                             {"192.168.1.20", hourLater}}))
      << "a tailnet address keeps the LAN address beside it";
  EXPECT_EQ(devices().at(0).localLastDirectAddress, std::optional<std::string>("100.101.2.3"));

  advance(seconds(10));
  run(database().recordDirectAddress("192.168.1.30", "machine-a"));
  // Newest first: the LAN address was recorded 20 seconds after the hour mark and the tailnet
  // address 10 seconds after it.
  auto expected = std::vector<DirectAddressEntry>{{"192.168.1.30", hourLater + seconds(20)},
                                                  {"100.101.2.3", hourLater + seconds(10)}};
  EXPECT_EQ(run(database().directAddressesFor("machine-a")), expected) << "a second LAN address replaces the first";
  auto both = devices();
  // Position 2 is user-2 on machine-a and position 0 is user-1 on the same machine.
  EXPECT_EQ(both.at(2).localDirectAddresses, both.at(0).localDirectAddresses) << "every row of the machine";
  EXPECT_EQ(both.at(1), untouched) << "another machine";

  settle();
  // Counted after settling, so that emissions from the recordings above are not attributed to the
  // unknown machine, which has no row to update.
  auto beforeUnknown = writes.values.size();
  run(database().recordDirectAddress("10.0.0.4", "no-such-machine"));
  settle();
  EXPECT_EQ(writes.values.size(), beforeUnknown);
  EXPECT_TRUE(writes.errors.empty());
}

TEST_F(SshHostQueriesTest, recordings_started_together_both_stay) {
  addDevice("user-1", "machine-a");
  // The connection registry does not wait for a recording before the next.
  auto lan = database().recordDirectAddress("192.168.1.20", "machine-a").start();
  auto tailnet = database().recordDirectAddress("100.101.2.3", "machine-a").start();
  await(lan);
  await(tailnet);
  // The clock does not move between the two, so both carry the same time.
  EXPECT_EQ(run(database().directAddressesFor("machine-a")),
            (std::vector<DirectAddressEntry>{{"192.168.1.20", now()}, {"100.101.2.3", now()}}));
}

}  // namespace
}  // namespace vessa
