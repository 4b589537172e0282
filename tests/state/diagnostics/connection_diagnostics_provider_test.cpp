/*
 * Checks that the provider hands a listener the events recorded so far, then a longer list after
 * each new record, and stops following the log once it is disposed.
 */
#include "state/diagnostics/connection_diagnostics_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

class ConnectionDiagnosticsProviderTest : public test::LoopTest {};

TEST_F(ConnectionDiagnosticsProviderTest, screens_get_the_events_so_far_then_each_new_list) {
  auto log = std::make_shared<ConnectionDiagnostics>();
  log->record("host-a", ConnectionDiagnosticResult::succeeded, ConnectionDiagnosticStage::start);
  ProviderContainer container({connectionDiagnosticsLogProvider.overrideWithValue(log)});
  std::vector<std::size_t> seen;
  auto listening = container.listen(
      connectionDiagnosticsProvider,
      [&](const auto&, const AsyncValue<std::vector<ConnectionDiagnosticEvent>>& next) {
        // States without a value carry no list and are skipped; the size is enough to tell one
        // list from the next.
        if (next.hasValue()) seen.push_back(next.requireValue().size());
      },
      true);
  runUntilIdle();
  log->record("host-a", ConnectionDiagnosticResult::failed, ConnectionDiagnosticStage::start);
  runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
  listening.close();
  // With its listener closed, the provider is disposed by this flush, before the next record is
  // made.
  container.flush();
  log->record("host-b", ConnectionDiagnosticResult::succeeded, ConnectionDiagnosticStage::start);
  runUntilIdle();
  EXPECT_EQ(seen.size(), 2u) << "a disposed provider stops following the log";
}

}  // namespace
}  // namespace vessa
