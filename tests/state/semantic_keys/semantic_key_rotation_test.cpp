/*
 * Rotates the semantic key against a key file in a temporary home and checks what becomes of a
 * stored local project. Success raises the key version by one and queues the project under a
 * version one higher; failure leaves the row as it was. Both tests clear the pending mark first,
 * so that a mark seen afterwards can only come from the rotation.
 */
#include "state/semantic_keys/semantic_key_rotation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services/devices/semantic_key_file.h"
#include "state/device_keys/device_key_providers.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// The key file in a home of the test's own, the marks in a real database.
class SemanticKeyRotationTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // The tests build further SemanticKeyFile objects over the same home, so what they share with
    // the provider's object is the file on disk.
    return {ownSemanticKeyFileProvider.overrideWith(
        [this](Ref) { return std::make_shared<SemanticKeyFile>(home_.string()); })};
  }
  Project row(const std::string& id) { return *run(database().projectRowUnscoped(id)); }
  std::filesystem::path home_ = directory_ / "home";
};

TEST_F(SemanticKeyRotationTest, a_new_key_version_queues_the_local_projects_again_with_a_new_version) {
  std::filesystem::create_directories(home_);
  const auto first = run(SemanticKeyFile(home_.string()).ensure());
  const auto project = store("app", "local", "/w/app");
  run(database().clearPendingSync(project.id, row(project.id).version));
  const auto before = row(project.id);
  ASSERT_FALSE(before.localPendingSync);

  run((*container_->read(rotateSemanticKeyProvider))());
  const auto key = run(SemanticKeyFile(home_.string()).read());
  // Stops the test here when there is no key, since the next line dereferences it.
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->version, first.version + 1);
  const auto after = row(project.id);
  EXPECT_TRUE(after.localPendingSync);
  EXPECT_EQ(after.version, before.version + 1);
}

TEST_F(SemanticKeyRotationTest, a_key_that_cannot_be_replaced_fails_and_queues_nothing) {
  // HOME is a file: no key folder can be made in it.
  std::ofstream(home_) << "not a folder";
  const auto project = store("app", "local", "/w/app");
  run(database().clearPendingSync(project.id, row(project.id).version));
  const auto before = row(project.id);
  // Any failure will do, whatever its type; the rows below show that nothing was queued before it.
  EXPECT_NE(failureOf((*container_->read(rotateSemanticKeyProvider))()), nullptr);
  const auto after = row(project.id);
  EXPECT_FALSE(after.localPendingSync);
  EXPECT_EQ(after.version, before.version);
}

}  // namespace
}  // namespace vessa
