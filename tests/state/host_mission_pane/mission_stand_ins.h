#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "domain/host_install_target/host_install_target.h"
#include "state/install_handoff/install_handoff.h"
#include "state/pairing/pairing_service.h"

namespace vessa::test {

// Issues codes 482913, 482914, … lasting `lifetime` on the loop's clock; a
// `true` at the front of `failures` makes that issue fail. While `gate` is
// open-ended the answers wait for it. Every carrier is written down.
class ScriptedPairing : public PairingService {
 public:
  Task<PairingCode> issue(std::string carrier) override {
    carriers.push_back(std::move(carrier));
    const bool fail = !failures.empty() && failures.front();
    if (!failures.empty()) failures.pop_front();
    if (gate) {
      auto opened = gate->future();
      co_await opened;
    }
    if (fail) throw PairingException(PairingFailure::network);
    co_return PairingCode{std::to_string(482913 + issued++), EventLoop::current().clock().now() + lifetime};
  }
  Task<void> consume(std::string) override { throw StateError("a shown code is not consumed here"); }

  std::vector<std::string> carriers;
  std::deque<bool> failures;
  Duration lifetime = minutes(10);
  std::optional<Completer<void>> gate;
  int issued = 0;
};

// The handoff's answers chosen by the test, its texts the real ones for
// linux; what was sent is written down.
class RecordedHandoff : public InstallHandoff {
 public:
  std::string agentInstallPrompt(std::optional<std::string> code) override {
    return hostInstallAgentPrompt(HostInstallTarget::linux, std::move(code));
  }
  std::string shareText(std::optional<std::string> code) override {
    return hostInstallShareText(HostInstallTarget::linux, std::move(code));
  }
  Task<InstallHandoffResult> emailInstallLink() override {
    ++mails;
    co_return mailAnswer;
  }
  Task<void> reportBlocker(InstallBlocker blocker, std::optional<std::string> note) override {
    reports.emplace_back(blocker, std::move(note));
    if (gate) {
      auto opened = gate->future();
      co_await opened;
    }
    if (reportFails) throw StateError("blocker report refused");
  }
  Task<InstallHandoffResult> scheduleReminder(InstallReminder reminder) override {
    reminders.push_back(reminder);
    if (gate) {
      auto opened = gate->future();
      co_await opened;
    }
    if (reminderThrows) throw StateError("reminder refused");
    co_return reminderAnswer;
  }

  int mails = 0;
  InstallHandoffResult mailAnswer = InstallHandoffResult::sent;
  std::vector<std::pair<InstallBlocker, std::optional<std::string>>> reports;
  bool reportFails = false;
  std::vector<InstallReminder> reminders;
  InstallHandoffResult reminderAnswer = InstallHandoffResult::sent;
  bool reminderThrows = false;
  std::optional<Completer<void>> gate;
};

}  // namespace vessa::test
