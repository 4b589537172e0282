/*
 * Checks the life of the application database behind databaseProvider: opened on first read,
 * shared within one container and closed after the container goes. Each container gets its paths
 * from a temporary directory, so a second one can open the same file.
 */
#include "state/app_core/core_providers.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

class CoreProvidersTest : public test::LoopTest {
 protected:
  ProviderOverride pathsInTempDir() { return test::pathsInsideOverride(directory_); }
  test::TempDir directory_;
};

TEST_F(CoreProvidersTest, database_opens_on_first_read_in_the_application_support_directory) {
  // Declared outside the container's block, so the closed database can still be asked and must
  // then throw.
  std::shared_ptr<AppDatabase> database;
  {
    ProviderContainer container({pathsInTempDir()});
    database = container.read(databaseProvider);
    EXPECT_EQ(container.read(databaseProvider), database) << "one database for the container's life";
    await(database->ready());
    EXPECT_TRUE(std::filesystem::exists(directory_ / "support" / "vessalink.sqlite"));
  }
  // Disposing the container closes the database.
  runUntil([&] { return loop().externalWork() == 0; });
  EXPECT_THROW(run(database->store().customSelect("SELECT 1")), StateError);
}

TEST_F(CoreProvidersTest, a_container_disposed_while_the_database_starts_lets_its_steps_finish_first) {
  // A weak pointer, since a strong one here would keep the database alive and the wait below could
  // not end.
  std::weak_ptr<AppDatabase> held;
  {
    ProviderContainer container({pathsInTempDir()});
    held = container.read(databaseProvider);
  }
  // The start-up steps run on, then the database closes and goes.
  runUntil([&] { return loop().externalWork() == 0 && held.expired(); });
  EXPECT_TRUE(held.expired());

  // Opens the same file again. An interrupted start-up that damaged it would show among the
  // initialization failures.
  ProviderContainer again({pathsInTempDir()});
  auto database = again.read(databaseProvider);
  await(database->ready());
  EXPECT_TRUE(database->initializationFailures().empty()) << "the file was left whole";
}

}  // namespace
}  // namespace vessa
