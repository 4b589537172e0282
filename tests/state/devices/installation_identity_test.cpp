/*
 * Exercises how the installation id is settled, rotated and kept the same in the database row and
 * in the identity file under HOME. The tests use the real file functions on temporary directories,
 * then compare three views of the id: what AppDatabase returns, what storedId() reads by SQL and
 * what fileContent() finds on disk. A usable file decides the id; otherwise the stored id is
 * written out to the file. The activation flow id is covered as well, because a rotation clears
 * it. HOME is process-wide, so the fixture puts the earlier value back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/text/uuid.h"
#include "database/app_database.h"
#include "services/host_setup/host_identity_file.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// Each test runs with HOME in a private directory.
class InstallationIdentityTest : public test::LoopTest {
 protected:
  InstallationIdentityTest() {
    // An unset HOME leaves savedHome_ empty, which the destructor answers by unsetting it again
    // instead of setting an empty string. home_ already exists here, since members are built
    // before the constructor body runs.
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    setenv("HOME", home_.path().c_str(), 1);
  }
  ~InstallationIdentityTest() override {
    if (savedHome_) {
      setenv("HOME", savedHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  std::filesystem::path identityFile() const { return home_ / ".vessalink" / "host-identity"; }
  // A missing or unreadable file gives an empty string, the same as an empty file.
  std::string fileContent() const {
    std::ifstream in(identityFile());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void writeFile(const std::string& text) {
    std::filesystem::create_directories(identityFile().parent_path());
    std::ofstream(identityFile()) << text;
  }
  // Each call opens the same database path, so closing one and opening another acts like a restart
  // of the application with its data kept.
  std::unique_ptr<AppDatabase> open() {
    return std::make_unique<AppDatabase>(
        data_ / AppDatabase::fileName,
        HostIdentityFileAccess{readHostIdentityFile, writeHostIdentityFile, migrateLegacyHostIdentity});
  }
  // Reads the row itself, so a value that installationId() merely holds in memory cannot pass for
  // a stored one. With no row, at(0) throws and the test fails.
  std::string storedId(AppDatabase& database) {
    auto rows = run(database.store().customSelect("SELECT installation_id FROM local_identity"));
    return std::get<std::string>(rows.at(0).at("installation_id"));
  }

  test::TempDir home_;
  test::TempDir data_;
  std::optional<std::string> savedHome_;
};

TEST_F(InstallationIdentityTest, fresh_install_publishes_the_stored_id_to_the_file) {
  auto database = open();
  auto id = await(database->installationId());
  EXPECT_TRUE(isUuid(id));
  EXPECT_EQ(storedId(*database), id);
  EXPECT_EQ(fileContent(), id);
  struct stat info {};
  ASSERT_EQ(::stat(identityFile().c_str(), &info), 0);
  // The mask leaves only the permission bits, since st_mode also holds the file type.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(identityFile().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  run(database->close());
}

TEST_F(InstallationIdentityTest, a_non_blank_file_wins_trimmed_and_is_not_rewritten) {
  writeFile("  6f1c0a52-4d0e-4b8e-9a51-2f7c1c3d9e10 \n");
  auto database = open();
  // Both calls are made before either is awaited, so the second arrives before the test has let
  // the first one settle.
  auto first = database->installationId();
  auto second = database->installationId();
  EXPECT_EQ(first, second) << "concurrent first callers share one settling";
  EXPECT_EQ(await(first), "6f1c0a52-4d0e-4b8e-9a51-2f7c1c3d9e10");
  EXPECT_EQ(storedId(*database), "6f1c0a52-4d0e-4b8e-9a51-2f7c1c3d9e10");
  EXPECT_EQ(fileContent(), "  6f1c0a52-4d0e-4b8e-9a51-2f7c1c3d9e10 \n");
  run(database->close());
}

TEST_F(InstallationIdentityTest, unusable_file_content_is_replaced_by_the_stored_id) {
  // The explicit length of 8 keeps the text after the NUL; built from the bare literal, the string
  // would end at "nul".
  const std::string unusable[] = {"", "   \n", "two\nlines", std::string("nul\0byte", 8)};
  for (const auto& content : unusable) {
    // The database file outlives each pass of the loop, so from the second pass on there is
    // already a stored id to replace the bad content with.
    writeFile(content);
    auto database = open();
    auto id = await(database->installationId());
    EXPECT_EQ(id, storedId(*database));
    EXPECT_EQ(fileContent(), id) << "content was: " << content;
    run(database->close());
  }
}

TEST_F(InstallationIdentityTest, a_symlink_in_place_of_the_file_is_neither_read_nor_written_through) {
  auto elsewhere = home_ / "elsewhere";
  std::ofstream(elsewhere) << "planted-id";
  std::filesystem::create_directories(identityFile().parent_path());
  std::filesystem::create_symlink(elsewhere, identityFile());
  auto database = open();
  auto id = await(database->installationId());
  EXPECT_NE(id, "planted-id");
  std::ifstream planted(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), {}), "planted-id");
  // The link itself gives way to a regular file holding the id, which is why its target keeps its
  // text.
  EXPECT_FALSE(std::filesystem::is_symlink(identityFile()));
  EXPECT_EQ(fileContent(), id);
  run(database->close());
}

TEST_F(InstallationIdentityTest, activation_flow_id_is_made_once_and_replaces_an_empty_one) {
  auto database = open();
  auto flow = run(database->activationFlowId());
  EXPECT_TRUE(isUuid(flow));
  EXPECT_EQ(run(database->activationFlowId()), flow);
  run(database->store().customStatement("UPDATE device_preferences SET flow_id = '' WHERE id = 1", {},
                                        {"device_preferences"}));
  auto renewed = run(database->activationFlowId());
  EXPECT_TRUE(isUuid(renewed));
  EXPECT_NE(renewed, flow);
  run(database->close());
}

TEST_F(InstallationIdentityTest, rotation_moves_to_a_new_id_and_drops_what_belonged_to_the_old_one) {
  auto database = open();
  const auto old = await(database->installationId());
  run(database->activationFlowId());
  // Sets up rows of both kinds: the old id's device rows and the devices cursors of both users
  // should go, while the laptop row, the projects cursor and the theme should stay.
  run(database->store().executeScript(
      "INSERT INTO devices (user_id, installation_id, name, platform, created_at, updated_at) VALUES"
      " ('user-1', '" + old + "', 'Desk', 'linux', 1, 2), ('user-2', '" + old + "', 'Desk', 'linux', 1, 2),"
      " ('user-1', 'laptop', 'Laptop', 'macos', 1, 2);"
      "INSERT INTO downlink_cursors (profile_id, dataset, updated_at, row_id) VALUES"
      " ('user-1', 'devices', 't', '[]'), ('user-2', 'devices', 't', '[]'), ('user-1', 'projects', 't', '[]');"
      "UPDATE device_preferences SET host_ready_reported_at = 5, pending_add_projects = 1, theme_mode = 'dark';"));

  const auto rotated = await(database->rotateInstallationId(old));
  EXPECT_TRUE(isUuid(rotated));
  EXPECT_NE(rotated, old);
  EXPECT_EQ(storedId(*database), rotated);
  EXPECT_EQ(fileContent(), rotated);
  EXPECT_EQ(await(database->installationId()), rotated);
  auto rows = [&](const std::string& sql) {
    std::vector<std::string> values;
    for (const auto& row : run(database->store().customSelect(sql))) {
      // Takes the first column only, so each query passed in selects a single text value.
      values.push_back(std::get<std::string>(row.begin()->second));
    }
    return values;
  };
  EXPECT_EQ(rows("SELECT installation_id FROM devices"), std::vector<std::string>{"laptop"});
  EXPECT_EQ(rows("SELECT dataset FROM downlink_cursors"), std::vector<std::string>{"projects"});
  // NULL shows as '-', so "- - 0 dark" reads as no flow id, no reported time, the pending flag
  // cleared and the theme kept.
  EXPECT_EQ(rows("SELECT ifnull(flow_id, '-') || ' ' || ifnull(host_ready_reported_at, '-') || ' ' ||"
                 " pending_add_projects || ' ' || theme_mode FROM device_preferences"),
            std::vector<std::string>{"- - 0 dark"});
  run(database->close());

  auto reopened = open();
  EXPECT_EQ(await(reopened->installationId()), rotated) << "the file and the database agree";
  run(reopened->close());
}

TEST_F(InstallationIdentityTest, concurrent_rotations_share_one_new_id_and_a_stale_one_changes_nothing) {
  auto database = open();
  const auto old = await(database->installationId());
  auto first = database->rotateInstallationId(old);
  // This id matches nothing, yet the call joins the rotation already under way and gets its result
  // rather than an error or a second id.
  auto second = database->rotateInstallationId("whatever the caller saw");
  auto meanwhile = database->installationId();
  const auto rotated = await(first);
  EXPECT_EQ(await(second), rotated);
  EXPECT_EQ(await(meanwhile), rotated) << "the id asked for during a rotation is its result";

  // With no rotation running, an id that is not the current one brings back the current id and
  // leaves both stores as they are.
  EXPECT_EQ(await(database->rotateInstallationId(old)), rotated) << "the old id is no longer in force";
  EXPECT_EQ(storedId(*database), rotated);
  EXPECT_EQ(fileContent(), rotated);
  run(database->close());
}

TEST_F(InstallationIdentityTest, a_rotation_the_file_cannot_keep_changes_nothing_and_a_later_one_starts_afresh) {
  auto database = open();
  const auto old = await(database->installationId());
  // The file written by the first installationId() has to go before a directory can take its name;
  // the directory then makes the write fail.
  std::filesystem::remove(identityFile());
  std::filesystem::create_directory(identityFile());  // where the file should be
  try {
    await(database->rotateInstallationId(old));
    ADD_FAILURE() << "rotated";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Failed to persist rotated host identity");
  }
  // The failed write must leave both the stored row and the id in use alone, or this device would
  // go on under an id the file never received.
  EXPECT_EQ(storedId(*database), old);
  EXPECT_EQ(await(database->installationId()), old);

  std::filesystem::remove(identityFile());
  // Succeeds with the same old id, so the failed attempt is not kept as a shared result for later
  // callers.
  const auto rotated = await(database->rotateInstallationId(old));
  EXPECT_NE(rotated, old);
  EXPECT_EQ(fileContent(), rotated);
  run(database->close());
}

}  // namespace
}  // namespace vessa
