#include "state/app/core_providers.h"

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

}  // namespace
}  // namespace vessa
