/*
 * Gives a test an open database file and an empty home inside one temporary directory, with
 * helpers that store, read and inspect projects and files. SetUp opens the database before a test
 * body runs; TearDown closes it and then lets the loop finish its external work.
 */
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "database/app_database.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa::test {

// A real database shared the way the services hold it, beside a home
// directory of the test's own.
class ProjectsDatabaseTest : public LoopTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_);
    database_ = std::make_shared<AppDatabase>(directory_ / AppDatabase::fileName);
    await(database_->ready());
  }
  void TearDown() override {
    run(database_->close());
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // A project of this computer under the signed-out profile.
  Project storeLocal(std::string name, std::string path) {
    // The id is passed in empty, so the row is read back under the id that the insert returns.
    const auto stored =
        run(database_->upsertProject({"", std::move(name), "local", std::move(path), std::nullopt, std::nullopt},
                                     "local", false));
    return row(stored.id);
  }
  // The row must exist, since the optional is dereferenced without a check.
  Project row(const std::string& id) { return *run(database_->projectRowUnscoped(id)); }
  void clearPending(const std::string& id) { run(database_->clearPendingSync(id, row(id).version)); }

  std::filesystem::path vessalink() const { return home_ / ".vessalink"; }
  std::optional<std::string> fileText(const std::filesystem::path& path) const {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static unsigned modeOf(const std::filesystem::path& path) {
    // lstat reports on a link itself, not its target. The zeroed struct makes a missing path read
    // as mode 0.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
  }

  TempDir directory_;
  std::filesystem::path home_ = directory_ / "home";
  std::shared_ptr<AppDatabase> database_;
};

}  // namespace vessa::test
