/*
 * Checks the list of hosts the app offers: this computer, the hosts saved in the database, and the
 * account's machines that can be reached. The fixture feeds hostsProvider from three sides: users_
 * and machines_ are streams the tests push into, and save() writes to a real database. Any of the
 * three can cause a rebuild, which arrives later on the loop, so the tests wait with runUntil
 * before they look. hosts() returns the shared list object itself, which lets tests tell an equal
 * list from the very same one. The last tests call the plain functions behind the list without a
 * container.
 */
#include "state/hosts/hosts_provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

using HostList = std::vector<HostConfig>;

// Port, auth and transport keep the defaults of HostConfig. Tests compare the listed host with
// this value, so those defaults must also survive being written to the database and read back.
HostConfig savedHost(std::string id, std::string name, std::string address) {
  return HostConfig{.id = std::move(id), .name = std::move(name), .address = std::move(address), .username = "root"};
}

// Describes a machine that qualifies for the list: it can host and has a user name and a port.
// Tests spoil one property at a time to get a machine that must be left out.
AccountHost machine(std::string id, std::string name, bool online) {
  return AccountHost{
      .name = std::move(name),
      .sshUsername = "ana",
      .lanIps = {"192.168.1.30"},
      .sshPort = 22,
      .id = std::move(id),
      .canHost = true,
      .presenceOnline = online,
  };
}

// The entry expected for such a machine. The address is empty although machine() carries a LAN
// address: the entry takes over id, name, port and user name, and its auth is a key.
HostConfig machineEntry(std::string id, std::string name, std::int64_t port) {
  return HostConfig{.id = std::move(id),
                    .name = std::move(name),
                    .address = "",
                    .port = port,
                    .username = "ana",
                    .auth = HostAuth::key,
                    .transport = HostTransport::direct};
}

// Spells out all eight fields instead of leaning on defaults, so a changed default in HostConfig
// can't slip through the comparison.
HostConfig thisComputer(std::string username) {
  return HostConfig{.id = "local",
                    .name = "This computer",
                    .address = "localhost",
                    .port = 0,
                    .username = std::move(username),
                    .auth = HostAuth::password,
                    .transport = HostTransport::local,
                    .relayHostname = std::nullopt};
}

// A real database file in a temporary directory; the signed-in user and the
// account's machines come from the test.
class HostsProviderTest : public test::LoopTest {
 protected:
  void SetUp() override {
    std::vector<ProviderOverride> overrides;
    overrides.push_back(test::databaseInsideOverride(directory_));
    overrides.push_back(authUserProvider.overrideWith([this](Ref) { return users_.stream(); }));
    // Restoration has ended: a user of none is a confirmed sign-out.
    overrides.push_back(authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }));
    overrides.push_back(accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }));
    container_.emplace(std::move(overrides));
    // The open subscription keeps the provider listened to for the whole test. Its counter lets a
    // test prove that a rebuild took place even when the list stayed the same.
    keepHosts_ = container_->listen(hostsProvider, [this](const auto&, const auto&) { ++hostStates_; });
  }
  // The subscription is closed before the container it came from. The loop then runs until no
  // outside work is left, because directory_ is destroyed after this method and the database must
  // be done with its files by then.
  void TearDown() override {
    keepHosts_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  void signIn(std::string id) { users_.add(AuthUser{std::move(id)}); }
  void signOut() { users_.add(std::nullopt); }
  void setMachines(std::vector<AccountHost> machines) { machines_.add(std::move(machines)); }

  std::shared_ptr<AppDatabase> database() { return container_->read(databaseProvider); }
  void save(HostConfig host) {
    run(database()->upsertSshHost(std::move(host)));
    advance(seconds(1));  // the next save is newer
  }
  std::string installationId() { return await(container_->read(installationIdProvider.future())); }

  AsyncValue<HostList> state() { return container_->read(hostsProvider); }
  // Null while no list has been built yet. After an error it still gives the last good list, as
  // the machines test below relies on.
  std::shared_ptr<const HostList> hosts() { return state().sharedValue(); }
  std::vector<std::string> hostIds() {
    std::vector<std::string> ids;
    if (auto list = hosts()) {
      for (const auto& host : *list) ids.push_back(host.id);
    }
    return ids;
  }
  // The settled list once it holds these ids.
  void expectIds(const std::vector<std::string>& ids) {
    // Matching ids alone are not enough: the old list stays readable during a rebuild, so the wait
    // also requires that loading has ended.
    EXPECT_TRUE(runUntil([&] { return !state().isLoading() && hostIds() == ids; }, seconds(30)))
        << "the host list did not become the expected one";
  }

  test::TempDir directory_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepHosts_;
  int hostStates_ = 0;
};

// Six machines go in and two come out. The one with this installation's id is left out, as this
// computer already stands first; the laptop still waits for its connection details; the phone
// can't host; and of the two called Studio the online one wins. Attic is offline but stays, with
// its own port 2222.
TEST_F(HostsProviderTest, lists_this_computer_then_the_saved_hosts_then_the_machines_it_can_reach) {
  signIn("user-1");
  auto nas = savedHost("nas", "NAS", "192.168.1.10");
  auto pi = savedHost("pi", "Pi", "pi.example");
  pi.transport = HostTransport::cloudflare;
  pi.relayHostname = "pi.relay.example";
  save(nas);
  save(pi);
  auto self = installationId();
  // Both ways of reading the id must agree, since the list uses it to recognise this computer
  // among the machines.
  EXPECT_EQ(self, await(database()->installationId()));

  auto awaited = machine("laptop", "Laptop", true);
  awaited.sshUsername.clear();
  awaited.sshPort = 0;
  awaited.waitingForConnectionDetails = true;
  auto phone = machine("phone", "Phone", true);
  phone.canHost = false;
  auto attic = machine("attic", "Attic", false);
  attic.sshPort = 2222;
  setMachines({machine(self, "This one", true), machine("studio-old", "Studio", false), awaited, phone,
               machine("studio-new", "Studio", true), attic});

  HostList expected = {thisComputer(envVar("USER")), nas, pi, machineEntry("studio-new", "Studio", 22),
                       machineEntry("attic", "Attic", 2222)};
  ASSERT_TRUE(runUntil([&] { return hosts() && *hosts() == expected; }, seconds(30)))
      << "got " << hostIds().size() << " hosts";

  // Nothing is pushed into the streams here, so the change can reach the list only through the
  // database.
  run(database()->deleteSshHost("nas"));
  expectIds({"local", "pi", "studio-new", "attic"});
}

TEST_F(HostsProviderTest, is_empty_while_sign_out_is_confirmed) {
  setMachines({machine("attic", "Attic", true)});
  expectIds({"local", "attic"});  // the session is still unknown: not signed out

  // Sign-out hides even this computer. The machines are not sent again afterwards: signing in as
  // another user brings the list back from what the stream delivered last.
  signOut();
  expectIds({});
  // hostIds() is also empty when there is no list at all, so the wait above would accept a failed
  // build; this line rules that out.
  EXPECT_FALSE(state().hasError());

  signIn("user-2");
  expectIds({"local", "attic"});
}

TEST_F(HostsProviderTest, an_unchanged_rebuild_keeps_the_list_object_and_wakes_no_list_reader) {
  int readerBuilds = 0;
  Provider<const std::size_t> listReader("listReader", [&](Ref ref) {
    ++readerBuilds;
    // The selected value is a shared pointer, so the reader wakes when the list object is
    // replaced, not when a rebuild ends with the same object.
    auto list = ref.watch(hostsProvider.select([](const AsyncValue<HostList>& hosts) { return hosts.sharedValue(); }));
    return std::make_shared<const std::size_t>(list ? list->size() : 0);
  });
  auto keepReader = container_->listen(listReader, [](const auto&, const auto&) {});
  signIn("user-1");
  setMachines({machine("attic", "Attic", true)});
  save(savedHost("nas", "NAS", "192.168.1.10"));
  expectIds({"local", "nas", "attic"});
  auto first = hosts();
  int buildsBefore = readerBuilds;

  struct Case {
    const char* name;
    std::function<void()> touch;
  };
  // Both cases touch an input without changing its content: the first rewrites each name with
  // itself, the second sends an equal list in a new vector.
  const std::vector<Case> cases = {
      {"a write that leaves the saved hosts as they were",
       [&] { run(database()->store().customStatement("UPDATE ssh_hosts SET name = name", {}, {"ssh_hosts"})); }},
      {"an equal list of machines", [&] { setMachines({machine("attic", "Attic", true)}); }},
  };
  for (const auto& c : cases) {
    int statesBefore = hostStates_;
    c.touch();
    // Without proof of a new state, the pointer check below would also pass if nothing had been
    // rebuilt.
    ASSERT_TRUE(runUntil([&] { return hostStates_ > statesBefore && !state().isLoading(); }, seconds(30)))
        << c.name << ": the list was not rebuilt";
    EXPECT_EQ(hosts(), first) << c.name;
    EXPECT_FALSE(state().hasError()) << c.name;
  }
  EXPECT_EQ(readerBuilds, buildsBefore) << "readers of the list were woken for an unchanged list";

  setMachines({machine("attic", "Attic renamed", true)});
  ASSERT_TRUE(runUntil([&] { return hosts() != first; }, seconds(30)));
  EXPECT_EQ(hosts()->back().name, "Attic renamed");
  // Exactly one more build: a real change wakes the reader once.
  EXPECT_EQ(readerBuilds, buildsBefore + 1);
}

TEST_F(HostsProviderTest, an_error_of_the_machines_keeps_the_last_list_until_they_recover) {
  signIn("user-1");
  setMachines({machine("attic", "Attic", true)});
  expectIds({"local", "attic"});
  auto last = hosts();

  machines_.addError(std::make_exception_ptr(StateError("presence channel closed")));
  ASSERT_TRUE(runUntil([&] { return state().hasError(); }, seconds(30)));
  // Compares pointers: the error state carries the same list object, not a copy.
  EXPECT_EQ(hosts(), last);
  const std::exception_ptr error = state().error();
  EXPECT_NE(errorAs<StateError>(error), nullptr) << describeError(error);

  setMachines({machine("attic", "Attic", true), machine("studio", "Studio", true)});
  expectIds({"local", "attic", "studio"});
  EXPECT_FALSE(state().hasError());
}

// Sets or clears an environment variable for one scope. Only for tests that
// start no worker threads, which might read the environment meanwhile.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    // getenv gives null for an unset variable, which leaves previous_ empty and makes the
    // destructor unset it again. The text is copied before set() runs, since setenv may invalidate
    // the pointer.
    if (const char* previous = std::getenv(name)) previous_ = previous;
    set(value);
  }
  ~ScopedEnvironment() { set(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Held as a pointer and used again in the destructor, so the name must outlive the object; the
  // tests pass a literal.
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(LocalHost, is_this_computer_with_the_user_name_read_from_the_environment_each_time) {
  struct Case {
    std::optional<std::string> user;
    std::string username;
  };
  // Each guard ends with its loop pass, so the next value starts from the restored environment. An
  // unset USER gives an empty user name, and the change to "bo" shows that no earlier value is
  // kept.
  for (const auto& c : std::vector<Case>{{"ana", "ana"}, {std::nullopt, ""}, {"bo", "bo"}}) {
    ScopedEnvironment user("USER", c.user);
    EXPECT_EQ(envVar("USER"), c.username);
    EXPECT_EQ(localHost(), thisComputer(c.username));
  }
}

TEST(SameHostConfigs, compare_all_eight_fields_and_lists_pairwise_in_order) {
  const HostConfig base{.id = "nas",
                        .name = "NAS",
                        .address = "192.168.1.10",
                        .port = 22,
                        .username = "root",
                        .auth = HostAuth::password,
                        .transport = HostTransport::direct,
                        .relayHostname = "nas.relay.example"};
  EXPECT_TRUE(sameHostConfig(base, HostConfig(base)));
  struct Case {
    const char* field;
    std::function<void(HostConfig&)> change;
  };
  // Each case changes one field of a fresh copy, so a field left out of the comparison fails under
  // its own name. The base has a relay host name so that clearing it counts as a change, and "NAS"
  // against "nas" shows that case matters.
  const std::vector<Case> cases = {
      {"id", [](HostConfig& h) { h.id = "nas2"; }},
      {"name", [](HostConfig& h) { h.name = "nas"; }},
      {"address", [](HostConfig& h) { h.address = "192.168.1.11"; }},
      {"port", [](HostConfig& h) { h.port = 2222; }},
      {"username", [](HostConfig& h) { h.username = "admin"; }},
      {"auth", [](HostConfig& h) { h.auth = HostAuth::key; }},
      {"transport", [](HostConfig& h) { h.transport = HostTransport::cloudflare; }},
      {"relayHostname", [](HostConfig& h) { h.relayHostname.reset(); }},
  };
  for (const auto& c : cases) {
    auto other = base;
    c.change(other);
    EXPECT_FALSE(sameHostConfig(base, other)) << c.field;
  }

  auto other = base;
  other.id = "pi";
  const HostList list = {base, other};
  EXPECT_TRUE(sameHostConfigs(list, list));
  // The copy holds equal hosts at other addresses, so equality has to come from the contents and
  // not from a shortcut for the same object.
  EXPECT_TRUE(sameHostConfigs(list, HostList(list)));
  EXPECT_TRUE(sameHostConfigs({}, {}));
  EXPECT_FALSE(sameHostConfigs(list, HostList{other, base})) << "order counts";
  EXPECT_FALSE(sameHostConfigs(list, HostList{base})) << "length counts";
}

}  // namespace
}  // namespace vessa
