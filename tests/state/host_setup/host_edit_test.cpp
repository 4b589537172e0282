#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "host_edit_fixture.h"

namespace vessa {
namespace {

using test::HostEditFixture;

constexpr char legacySchema[] = "com.vessalink.VessaLink.Secret.Legacy";

// What the keyring itself holds for the host, past the private files.
std::optional<std::string> inKeyring(const std::string& hostId, const char* schema = SecretServiceKeyring::defaultSchemaName) {
  return SecretServiceKeyring(schema).read(KeyStore::keyFor(hostId));
}

class HostEditTest : public HostEditFixture {};

TEST_F(HostEditTest, saving_a_new_host_writes_its_row_and_its_keyring_entry_and_no_secret_reaches_the_database) {
  start();
  const std::string password = "  Tr0ub4dor&3 with blanks  ";
  const auto saved = addHost(" 127.0.0.1 ", 2222, " ana ", HostAuth::password, password);
  EXPECT_EQ(saved, (HostConfig{.id = saved.id,
                               .name = "127.0.0.1",
                               .address = "127.0.0.1",
                               .port = 2222,
                               .username = "ana",
                               .auth = HostAuth::password,
                               .transport = HostTransport::direct}));
  EXPECT_TRUE(waitForManualHosts({saved.id}));
  EXPECT_EQ(hosts().back(), saved);
  EXPECT_EQ(inKeyring(saved.id), password) << "a password is stored exactly as typed";
  EXPECT_EQ(run(keys()->read(saved.id)), password);
  const auto bytes = databaseBytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_NE(bytes.find("127.0.0.1"), std::string::npos) << "the database files hold the host";
  EXPECT_EQ(bytes.find("Tr0ub4dor"), std::string::npos) << "the database files hold the password";
}

TEST_F(HostEditTest, the_secret_typed_replaces_the_stored_one_unless_it_is_blank) {
  start();
  const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA==\n-----END OPENSSH PRIVATE KEY-----";
  struct Case {
    const char* name;
    HostAuth auth;
    std::string typed;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"a password keeps its blanks", HostAuth::password, "  pw  ", "  pw  "},
      {"a pasted key loses its trailing line feed", HostAuth::key, key + "\n", key},
      {"a key loses blanks around it", HostAuth::key, "\n  " + key + "  \n", key},
      {"blanks keep the stored secret", HostAuth::password, "   ", "old secret"},
      {"nothing typed keeps the stored secret", HostAuth::key, "", "old secret"},
  };
  for (const auto& c : cases) {
    const auto host = addHost("10.0.0.7", 22, "ana", c.auth, "old secret");
    edit()->startEdit(host);
    edit()->patch([&](HostDraft draft) { return draft.copyWith({.secret = c.typed}); });
    run(edit()->save());
    EXPECT_EQ(draft(), std::nullopt) << c.name;
    EXPECT_EQ(inKeyring(host.id), c.stored) << c.name;
  }
}

TEST_F(HostEditTest, saving_an_unchanged_host_moves_it_to_the_end_of_the_saved_hosts) {
  start();
  const auto first = addHost("10.0.0.1", 22, "ana", HostAuth::key, "");
  advance(seconds(1));
  const auto second = addHost("10.0.0.2", 22, "ana", HostAuth::key, "");
  ASSERT_TRUE(waitForManualHosts({first.id, second.id}));
  advance(seconds(1));

  edit()->startEdit(first);
  run(edit()->save());
  EXPECT_TRUE(waitForManualHosts({second.id, first.id}));
  EXPECT_EQ(storedHost(first.id), first) << "nothing but its place changed";
}

TEST_F(HostEditTest, this_computer_is_never_written_nor_removed) {
  start();
  const auto notifier = container_->read(hostsProvider.notifier());
  auto thisComputer = localHost();
  thisComputer.address = "10.0.0.9";
  run(notifier->upsert(thisComputer, "secret"));
  run(notifier->remove("local"));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(run(keys()->read("local")), std::nullopt);
  EXPECT_EQ(hosts(), std::vector<HostConfig>{localHost()});
}

TEST_F(HostEditTest, deleting_a_host_soft_deletes_its_projects_for_sync_and_removes_its_secret_in_both_namings) {
  auto current = std::make_shared<SecretServiceKeyring>();
  auto legacy = std::make_shared<SecretServiceKeyring>(legacySchema);
  start(std::make_shared<const KeyStore>(KeyStore::withoutFallback(current, legacy)));
  const auto host = addHost("10.0.0.3", 22, "ana", HostAuth::key, "current key");
  const auto other = addHost("10.0.0.4", 22, "ana", HostAuth::key, "other key");
  legacy->write(KeyStore::keyFor(host.id), "legacy key");
  auto& db = *database();
  const auto app = run(db.upsertProject({"", "app", host.id, "/w/app", std::nullopt, std::nullopt}, "user-1", true));
  const auto docs = run(db.upsertProject({"", "docs", host.id, "/w/docs", std::nullopt, std::nullopt}, "user-1", true));
  const auto kept = run(db.upsertProject({"", "kept", other.id, "/w/kept", std::nullopt, std::nullopt}, "user-1", true));
  auto projectRow = [&](const std::string& id) {
    for (const auto& row : run(db.store().select(db.projects()))) {
      if (row.id == id) return row;
    }
    throw StateError("no project " + id);
  };
  const auto keptBefore = projectRow(kept.id);
  const auto appBefore = projectRow(app.id);

  edit()->startEdit(host);
  auto deleting = edit()->deleteEditing().start();
  EXPECT_EQ(draft(), std::nullopt) << "the edit ends before the removal waits";
  await(deleting);

  EXPECT_EQ(storedHost(host.id), std::nullopt);
  EXPECT_TRUE(waitForManualHosts({other.id}));
  for (const auto& id : {app.id, docs.id}) {
    const auto row = projectRow(id);
    EXPECT_TRUE(row.deletedAt.has_value()) << id;
    EXPECT_TRUE(row.localPendingSync) << id;
  }
  EXPECT_EQ(projectRow(app.id).version, appBefore.version + 1);
  EXPECT_EQ(projectRow(kept.id), keptBefore) << "another host's project is untouched";
  EXPECT_EQ(current->read(KeyStore::keyFor(host.id)), std::nullopt);
  EXPECT_EQ(legacy->read(KeyStore::keyFor(host.id)), std::nullopt);
  EXPECT_EQ(current->read(KeyStore::keyFor(other.id)), "other key");
}

TEST_F(HostEditTest, a_keyring_that_fails_the_write_leaves_the_new_row_and_the_draft_and_its_message_reaches_the_caller) {
  auto current = std::make_shared<SecretServiceKeyring>();
  auto legacy = std::make_shared<SecretServiceKeyring>(legacySchema);
  const auto store = std::make_shared<const KeyStore>(KeyStore::withoutFallback(current, legacy));
  start(store);
  const auto host = addHost("10.0.0.5", 22, "ana", HostAuth::password, "first");
  keyring_.stopKeyring();
  const auto direct = failureOf(store->write("probe", "value"));
  const auto* keyringError = errorAs<PlatformError>(direct);
  ASSERT_NE(keyringError, nullptr) << describeError(direct);

  edit()->startEdit(host);
  edit()->patch([](HostDraft draft) { return draft.copyWith({.port = "2200", .secret = "second"}); });
  const auto typed = draft();
  const auto failure = failureOf(edit()->save());
  const auto* error = errorAs<PlatformError>(failure);
  ASSERT_NE(error, nullptr) << describeError(failure);
  EXPECT_EQ(error->code(), keyringError->code());
  EXPECT_EQ(error->message(), keyringError->message());
  EXPECT_EQ(draft(), typed) << "the draft stays open with what was typed";
  ASSERT_TRUE(storedHost(host.id));
  EXPECT_EQ(storedHost(host.id)->port, 2200) << "the row keeps the new values";

  keyring_.startKeyring();
  EXPECT_EQ(inKeyring(host.id), "first");
}

}  // namespace
}  // namespace vessa
