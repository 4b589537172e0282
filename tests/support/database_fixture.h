#pragma once

#include <memory>

#include "database/app_database.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa::test {

// An AppDatabase on a fresh file in a private directory, ready before the
// test body runs and closed after it. Header-only: the support library links
// only the core, and suites below the database layer link it too.
class DatabaseTest : public LoopTest {
 protected:
  void SetUp() override {
    database_ = std::make_unique<AppDatabase>(directory_ / AppDatabase::fileName);
    await(database_->ready());
  }
  void TearDown() override { run(database_->close()); }

  AppDatabase& database() { return *database_; }
  SqlStore& store() { return database_->store(); }

  TempDir directory_;

 private:
  std::unique_ptr<AppDatabase> database_;
};

}  // namespace vessa::test
