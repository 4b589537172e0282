#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_nudges.h"
#include "state/connection/telemetry_consent.h"
#include "state/diagnostics/connection_telemetry_consent.h"

namespace vessa::test {

// A consent whose choices and prompt claims go to the real local tables,
// the way the application's does, and that can be told to fail a step.
class TableTelemetryConsent final : public ConnectionTelemetryConsent {
 public:
  TableTelemetryConsent(std::shared_ptr<AppDatabase> database, std::string userId, std::string installationId)
      : database_(std::move(database)), userId_(std::move(userId)), installationId_(std::move(installationId)) {}

  void networkChanged() override {}
  std::string promptKey() const override {
    if (promptKeyFails) throw StateError("no installation id yet");
    return userId_ + "/" + installationId_ + "/264/linux";
  }
  Task<bool> claimPrompt() override {
    ++claims;
    if (claimFails) throw StateError("database is locked");
    auto claiming = database_->claimTelemetryPrompt(userId_, installationId_, promptKey());
    co_return co_await std::move(claiming);
  }
  Task<void> recordChoice(std::string choice) override {
    recorded.push_back(choice);
    if (recordFails) throw StateError("disk is full");
    auto recording = database_->recordTelemetryChoice(userId_, installationId_, std::move(choice),
                                                      EventLoop::current().clock().now());
    co_await std::move(recording);
  }
  Stream<std::optional<ConnectionTelemetryChoice>> watchChoice() override {
    return database_->watchTelemetryChoice(userId_, installationId_);
  }

  const std::string& installationId() const { return installationId_; }

  bool promptKeyFails = false;
  bool claimFails = false;
  bool recordFails = false;
  int claims = 0;
  std::vector<std::string> recorded;

 private:
  std::shared_ptr<AppDatabase> database_;
  std::string userId_;
  std::string installationId_;
};

// The consent and the beta flag a test hands the real choice and prompt
// providers; change them through use() and beta(), which rebuild the
// providers as a sign-in or a new app metadata would.
class TelemetryConsentScene {
 public:
  std::vector<ProviderOverride> overrides() {
    return {connectionTelemetryConsentProvider.overrideWith(
                [this](Ref) { return std::static_pointer_cast<ConnectionTelemetryConsent>(consent_); }),
            connectionTelemetryBetaProvider.overrideWith([this](Ref) { return std::make_shared<const bool>(beta_); })};
  }
  std::shared_ptr<TableTelemetryConsent> make(ProviderContainer& container, std::string installationId,
                                              std::string userId = "user-1") {
    return std::make_shared<TableTelemetryConsent>(container.read(databaseProvider), std::move(userId),
                                                   std::move(installationId));
  }
  void use(ProviderContainer& container, std::shared_ptr<TableTelemetryConsent> consent) {
    consent_ = std::move(consent);
    container.invalidate(connectionTelemetryConsentProvider);
  }
  void beta(ProviderContainer& container, bool on) {
    beta_ = on;
    container.invalidate(connectionTelemetryBetaProvider);
  }
  const std::shared_ptr<TableTelemetryConsent>& consent() const { return consent_; }

 private:
  std::shared_ptr<TableTelemetryConsent> consent_;
  bool beta_ = false;
};

// Stands in for the consent sheet: counts how often it opened and answers
// when the test says so.
class ConsentSheetStandIn {
 public:
  Task<std::string> show() {
    ++opened;
    pending_ = Completer<std::string>();
    auto answer = pending_->future();
    co_return co_await std::move(answer);
  }
  bool open() const { return pending_ && !pending_->isCompleted(); }
  void answer(std::string choice) { pending_->complete(std::move(choice)); }
  void fail(std::exception_ptr error) { pending_->completeError(std::move(error)); }

  int opened = 0;

 private:
  std::optional<Completer<std::string>> pending_;
};

}  // namespace vessa::test
