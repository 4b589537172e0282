#include "state/install_handoff/install_handoff.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/diagnostics/client_events.h"
#include "state/pairing/pairing_service.h"

namespace vessa {

namespace {

constexpr std::size_t kNoteUnits = 200;

// Trimmed and cut before it leaves the device; blank counts as no note.
std::optional<std::string> sendableNote(const std::optional<std::string>& note) {
  if (!note) return std::nullopt;
  const std::string_view trimmed = trimWhiteSpace(*note);
  if (trimmed.empty()) return std::nullopt;
  return std::string(utf16Truncate(trimmed, kNoteUnits));
}

class InstallHandoffImpl final : public InstallHandoff {
 public:
  explicit InstallHandoffImpl(Ref ref) : ref_(std::move(ref)) {}

  std::string agentInstallPrompt(std::optional<std::string> code) override {
    return hostInstallAgentPrompt(target(), std::move(code));
  }

  std::string shareText(std::optional<std::string> code) override {
    return hostInstallShareText(target(), std::move(code));
  }

  Task<InstallHandoffResult> emailInstallLink() override {
    const Ref ref = ref_;
    std::optional<std::string> code;
    try {
      code = (co_await ref.read(pairingProvider)->issue("email")).code;
    } catch (...) {
      // The mail still helps without a code; the user pairs by hand.
    }
    std::exception_ptr failure;
    try {
      const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
      Json body = Json::object();
      body["action"] = "install_link";
      if (code) body["code"] = *code;
      const FunctionResponse answer = co_await client->invokeFunction("vessa_link-mail", std::move(body));
      const InstallHandoffResult result = readInstallMailAnswer(answer.body);
      if (result == InstallHandoffResult::sent) {
        Json props = Json::object();
        props["channel"] = "email";
        co_await ref.read(clientEventsProvider)->log("install_link_sent", std::move(props));
      } else if (result == InstallHandoffResult::failed) {
        // The answer itself stays out of the log.
        logLine("install-handoff: the install link was not mailed (status " + std::to_string(answer.status) + ")");
      }
      co_return result;
    } catch (...) {
      failure = std::current_exception();
    }
    logFailure("install-handoff", "the install link was not mailed", failure);
    co_return InstallHandoffResult::failed;
  }

  Task<void> reportBlocker(InstallBlocker blocker, std::optional<std::string> note) override {
    const Ref ref = ref_;
    const std::string wire(installBlockerWireCode(blocker));
    const std::optional<std::string> sent = sendableNote(note);
    const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    Json params = Json::object();
    params["blocker"] = wire;
    params["note"] = sent ? Json(*sent) : Json(nullptr);
    co_await client->rpc("report_install_blocker", std::move(params));
    Json props = Json::object();
    props["blocker"] = wire;
    if (sent) props["note"] = *sent;
    co_await ref.read(clientEventsProvider)->log("install_blocker", std::move(props));
  }

  Task<InstallHandoffResult> scheduleReminder(InstallReminder reminder) override {
    const Ref ref = ref_;
    std::exception_ptr failure;
    try {
      const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
      const Instant remindAt = installReminderAt(reminder, EventLoop::current().clock().now().toLocal());
      Json params = Json::object();
      params["remind_at"] = remindAt.toIso8601();
      co_await client->rpc("schedule_install_reminder", std::move(params));
      Json props = Json::object();
      props["when"] = installReminderName(reminder);
      co_await ref.read(clientEventsProvider)->log("install_reminder_scheduled", std::move(props));
      co_return InstallHandoffResult::sent;
    } catch (...) {
      failure = std::current_exception();
    }
    logFailure("install-handoff", "the reminder was not scheduled", failure);
    co_return InstallHandoffResult::failed;
  }

 private:
  HostInstallTarget target() const { return *ref_.read(hostInstallTargetProvider); }

  Ref ref_;
};

}  // namespace

InstallHandoff::~InstallHandoff() = default;

std::string_view installBlockerWireCode(InstallBlocker blocker) {
  switch (blocker) {
    case InstallBlocker::noMacNearby:
      return "no_mac_nearby";
    case InstallBlocker::noMac:
      return "no_mac";
    case InstallBlocker::needWindowsLinux:
      return "need_windows_linux";
    case InstallBlocker::dontUnderstand:
      return "dont_understand";
    case InstallBlocker::other:
      break;
  }
  return "other";
}

std::string_view installReminderName(InstallReminder reminder) {
  return reminder == InstallReminder::twoHours ? "twoHours" : "tonight";
}

InstallHandoffResult readInstallMailAnswer(const Json& body) {
  if (!body.is_object()) return InstallHandoffResult::failed;
  const auto status = body.find("status");
  if (status == body.end() || !status->is_string()) return InstallHandoffResult::failed;
  const auto& text = status->get_ref<const std::string&>();
  if (text == "sent") return InstallHandoffResult::sent;
  if (text == "mail_unconfigured") return InstallHandoffResult::mailUnconfigured;
  return InstallHandoffResult::failed;
}

Instant installReminderAt(InstallReminder reminder, Instant now) {
  if (reminder == InstallReminder::twoHours) return (now + std::chrono::seconds(7200)).toUtc();
  const Instant local = now.toLocal();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT21:00:00", local.year(), local.month(), local.day());
  // No zone in the text: it is read in the local zone, as `now` is.
  const std::optional<Instant> evening = Instant::parseIso8601(text);
  if (!evening) throw ArgumentError("no 21:00 on the local date of " + now.toIso8601());
  const Instant due = *evening > now ? *evening : *evening + std::chrono::seconds(86'400);
  return due.toUtc();
}

const Provider<const HostInstallTarget> hostInstallTargetProvider("hostInstallTarget", [](Ref) {
  return std::make_shared<const HostInstallTarget>(HostInstallTarget::linux);
});

const Provider<InstallHandoff> installHandoffProvider("installHandoff", [](Ref ref) -> std::shared_ptr<InstallHandoff> {
  return std::make_shared<InstallHandoffImpl>(std::move(ref));
});

}  // namespace vessa
