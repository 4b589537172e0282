#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "domain/host_install_target/host_install_target.h"

namespace vessa {

// The computer family this build helps to install on; always linux here.
extern const Provider<const HostInstallTarget> hostInstallTargetProvider;

// `mailUnconfigured` comes only from e-mailing the link.
enum class InstallHandoffResult { sent, mailUnconfigured, failed };

// Why the user does not install now, in the order the options are listed.
enum class InstallBlocker { noMacNearby, noMac, needWindowsLinux, dontUnderstand, other };
// "no_mac_nearby", "no_mac", "need_windows_linux", "dont_understand", "other".
std::string_view installBlockerWireCode(InstallBlocker blocker);

enum class InstallReminder { twoHours, tonight };
// "twoHours" or "tonight", as sent with the analytics event.
std::string_view installReminderName(InstallReminder reminder);

// Helps a device that cannot host to get the app onto a computer. Holds no
// state; every call is one backend round trip at most.
class InstallHandoff {
 public:
  virtual ~InstallHandoff();
  virtual std::string agentInstallPrompt(std::optional<std::string> code) = 0;
  virtual std::string shareText(std::optional<std::string> code) = 0;
  // Asks the backend to mail an install link to the signed-in account;
  // never throws.
  virtual Task<InstallHandoffResult> emailInstallLink() = 0;
  // Backend failures reach the caller. The note is trimmed and cut to 200
  // UTF-16 code units before it leaves the device.
  virtual Task<void> reportBlocker(InstallBlocker blocker, std::optional<std::string> note) = 0;
  // `sent` or `failed`; never throws.
  virtual Task<InstallHandoffResult> scheduleReminder(InstallReminder reminder) = 0;
};

// The mail function's answer: an object whose `status` is "sent" or
// "mail_unconfigured"; anything else is a failure.
InstallHandoffResult readInstallMailAnswer(const Json& body);

// Read as std::shared_ptr<InstallHandoff>.
extern const Provider<InstallHandoff> installHandoffProvider;

// When the reminder is due, as a UTC Instant. `now` is the current moment
// as a local Instant (Instant::toLocal(), zone from TZ): `tonight` is 21:00
// on now's local date, or 24 h of elapsed time after it when that is not
// later than `now`; `twoHours` is now + 7200 s.
Instant installReminderAt(InstallReminder reminder, Instant now);

}  // namespace vessa
