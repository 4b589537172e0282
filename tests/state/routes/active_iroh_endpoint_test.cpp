/*
 * Checks which Iroh endpoint the provider holds as listeners start and stop in an awkward order.
 * The notifier replaces the held endpoint on set, and clearIf empties it only for the handle that
 * belongs to it, so a late stop of an old endpoint cannot remove its successor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "services/connection/iroh_transport.h"
#include "state/routes/peer_routes.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class ActiveIrohEndpointTest : public test::LoopTest {
 protected:
  // Each call makes a new handle, so two endpoints never share one and clearIf can tell them
  // apart.
  ActiveIrohEndpoint endpoint(std::string nodeId) {
    return ActiveIrohEndpoint{std::move(nodeId), nullptr, std::make_shared<IrohEndpointHandle>()};
  }
  ActiveIrohEndpointNotifier& notifier() { return *container_.read(activeIrohEndpointProvider.notifier()); }
  std::optional<ActiveIrohEndpoint> held() { return *container_.read(activeIrohEndpointProvider); }

  ProviderContainer container_;
};

// A failed or stopped endpoint clears only itself: the one that replaced it
// keeps serving this device's dials.
TEST_F(ActiveIrohEndpointTest, an_endpoint_clears_only_itself) {
  const auto first = endpoint("node-1");
  const auto second = endpoint("node-2");
  EXPECT_EQ(held(), std::nullopt) << "none before the listener runs one";

  struct Step {
    const char* what;
    std::optional<ActiveIrohEndpoint> set;
    std::shared_ptr<IrohEndpointHandle> clear;
    std::optional<ActiveIrohEndpoint> expected;
  };
  const std::vector<Step> steps = {
      {"the first runs", first, nullptr, first},
      {"the second replaces it", second, nullptr, second},
      {"the first clears late", std::nullopt, first.endpoint, second},
      {"no endpoint clears nothing", std::nullopt, nullptr, second},
      {"the second clears", std::nullopt, second.endpoint, std::nullopt},
      {"clearing again is harmless", std::nullopt, second.endpoint, std::nullopt},
  };
  for (const auto& step : steps) {
    // A row with no endpoint to set is a clearing row, and its null handle is then passed to
    // clearIf on purpose. State carries over from row to row, so the order of the table matters.
    if (step.set) notifier().set(step.set);
    if (!step.set) notifier().clearIf(step.clear);
    EXPECT_EQ(held(), step.expected) << step.what;
  }
}

}  // namespace
}  // namespace vessa
