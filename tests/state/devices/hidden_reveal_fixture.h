#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/devices/biometric_gate.h"
#include "state/devices/hidden_reveal_auth.h"
#include "state/routes/hidden_reveal_signal_bus.h"
#include "support/loop_test.h"
#include "support/pkexec_stand_in.h"
#include "support/temp_dir.h"

namespace vessa::test {

// One device with its own database and a stand-in polkit program; what it
// broadcasts is recorded, and the other device's signals are handed to its
// bus as the channel would.
class HiddenRevealDeviceTest : public LoopTest {
 protected:
  void SetUp() override {
    database_ = std::make_shared<AppDatabase>(dir_ / AppDatabase::fileName);
    await(database_->ready());
    ownId_ = await(database_->installationId());
    container_.emplace(std::vector<ProviderOverride>{
        databaseProvider.overrideWithValue(database_),
        localAuthProgramProvider.overrideWithValue(std::make_shared<const std::string>(pkexec_.program()))});
    keep_ = container_->listen(hiddenRevealAuthProvider, [](const auto&, const auto&) {});
  }
  void TearDown() override {
    // Undone in reverse of SetUp: the subscription goes before the container it listens to, and
    // the container before the database its providers share.
    keep_ = {};
    container_.reset();
    run(database_->close());
  }

  void attachChannel(bool accepts = true) {
    // The payload is recorded before the result is given, so sent_ also holds signals that a
    // channel with accepts set to false turned down.
    sender_ = std::make_shared<const HiddenRevealSignalBus::Sender>([this, accepts](Json payload) -> Task<bool> {
      sent_.push_back(*HiddenRevealSignal::tryParse(payload));
      co_return accepts;
    });
    bus()->attachSender(sender_);
  }
  std::shared_ptr<HiddenRevealSignalBus> bus() { return container_->read(hiddenRevealSignalBusProvider); }
  std::shared_ptr<HiddenRevealAuth> auth() { return container_->read(hiddenRevealAuthProvider.notifier()); }
  std::optional<HiddenRevealIncoming> shown() { return *container_->read(hiddenRevealAuthProvider); }
  std::int64_t nowMs() { return loop().clock().now().millisecondsSinceEpoch(); }

  void deliver(HiddenRevealSignalKind kind, std::string id, std::string from, std::optional<std::int64_t> issued = {}) {
    // Addressed to this device's own id, and stamped with the loop's clock unless the test passes
    // another issue time.
    HiddenRevealSignal signal{kind, std::move(id), std::move(from), ownId_, issued.value_or(nowMs()),
                              std::string("Phone")};
    bus()->receive(Json{{"type", "broadcast"}, {"event", kHiddenRevealEvent}, {"payload", signal.toJson()}});
    runUntilIdle();
  }
  Future<HiddenRevealOutcome> ask(std::string device = "phone") {
    // Counting from here lets earlier requests stay in sent_. A request that ends without being
    // sent completes the outcome, which ends the wait too.
    const std::size_t before = sent_.size();
    auto outcome = auth()->requestFrom(HiddenRevealPeer{std::move(device), "Phone", "ios", true, std::nullopt}).start();
    // The request goes out once this device's id and name are read.
    runUntil([&] { return sent_.size() > before || outcome.isCompleted(); });
    return outcome;
  }

  TempDir dir_;
  PkexecStandIn pkexec_{0};
  std::shared_ptr<AppDatabase> database_;
  std::string ownId_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keep_;
  std::shared_ptr<const HiddenRevealSignalBus::Sender> sender_;
  std::vector<HiddenRevealSignal> sent_;
};

}  // namespace vessa::test
