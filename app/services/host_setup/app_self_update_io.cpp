#include "services/host_setup/app_self_update_io.h"

#include <memory>
#include <optional>
#include <utility>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "platform/method_channel_task.h"

namespace vessa {
namespace {

struct Facade {
  StreamController<AppSelfUpdateProgress> events = StreamController<AppSelfUpdateProgress>::broadcast();
  LinuxSelfUpdateOptions options;
  std::shared_ptr<LinuxSelfUpdate> current;
  bool eventsRequested = false;
  std::weak_ptr<engine::BinaryMessenger> messenger;
  std::unique_ptr<engine::MethodChannel> channel;
};

// Never destroyed: a run or the channel may still reach it while the
// process exits.
Facade& facade() {
  static Facade& instance = *new Facade();
  return instance;
}

void emit(AppSelfUpdateStage stage, std::int64_t received = 0, std::int64_t total = 0, double progress = 0.0,
          std::optional<std::string> message = std::nullopt) {
  facade().events.add(AppSelfUpdateProgress{stage, received, total, progress, std::move(message)});
}

void emitByWireName(std::string_view stage, std::int64_t received, std::int64_t total, double progress,
                    std::optional<std::string> message) {
  if (const auto known = appSelfUpdateStageFromWireName(stage)) {
    emit(*known, received, total, progress, std::move(message));
  }
}

std::int64_t integerOf(const engine::Value& value) {
  if (const auto* integer = value.getIf<std::int64_t>()) return *integer;
  if (const auto* real = value.getIf<double>()) return static_cast<std::int64_t>(*real);
  return 0;
}

double realOf(const engine::Value& value) {
  if (const auto* real = value.getIf<double>()) return *real;
  if (const auto* integer = value.getIf<std::int64_t>()) return static_cast<double>(*integer);
  return 0.0;
}

Task<engine::Value> handlePlatformCall(engine::MethodCall call) {
  if (call.method != "selfUpdateEvent") co_return engine::Value();
  const auto* arguments = call.arguments.getIf<engine::ValueMap>();
  if (arguments == nullptr) co_return engine::Value();
  const auto* stageName = (*arguments)["stage"].getIf<std::string>();
  const auto stage = stageName ? appSelfUpdateStageFromWireName(*stageName) : std::nullopt;
  if (!stage) co_return engine::Value();
  std::optional<std::string> message;
  if (const auto* text = (*arguments)["message"].getIf<std::string>()) message = *text;
  emit(*stage, integerOf((*arguments)["received"]), integerOf((*arguments)["total"]),
       realOf((*arguments)["progress"]), std::move(message));
  co_return engine::Value();
}

void installChannelHandler() {
  auto& state = facade();
  const auto messenger = state.messenger.lock();
  if (!state.eventsRequested || !messenger) return;
  state.channel = std::make_unique<engine::MethodChannel>(*messenger, std::string(AppSelfUpdate::channelName));
  setMethodCallHandler(*state.channel, handlePlatformCall);
}

Task<void> runUpdate(std::string releaseUrl, std::optional<int> noticeBuild) {
  if (releaseUrl.empty()) {
    emit(AppSelfUpdateStage::error);
    co_return;
  }
  auto& state = facade();
  auto run = LinuxSelfUpdate::create(state.options, emitByWireName);
  state.current = run;
  co_await run->run(std::move(releaseUrl), noticeBuild);
  if (state.current == run) state.current.reset();
}

}  // namespace

Task<void> AppSelfUpdate::checkAndInstall(std::string releaseUrl) {
  return runUpdate(std::move(releaseUrl), std::nullopt);
}

Task<void> AppSelfUpdate::checkAndInstall(std::string releaseUrl, int noticeBuild) {
  return runUpdate(std::move(releaseUrl), noticeBuild);
}

void AppSelfUpdate::cancel() {
  if (const auto current = facade().current) current->cancel();
}

Stream<AppSelfUpdateProgress> AppSelfUpdate::events() {
  auto& state = facade();
  if (!state.eventsRequested) {
    state.eventsRequested = true;
    installChannelHandler();
  }
  return state.events.stream();
}

void AppSelfUpdate::configure(LinuxSelfUpdateOptions options) { facade().options = std::move(options); }

void AppSelfUpdate::attachMessenger(engine::BinaryMessenger& messenger) {
  facade().messenger = messenger.weak();
  facade().channel.reset();
  installChannelHandler();
}

}  // namespace vessa
