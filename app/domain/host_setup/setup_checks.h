#pragma once

// What this computer needs to serve as a host, as ten named checks, and the
// rules read from them: whether setup is complete, whether the assistant
// shows at start, and what the device report tells the account.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// In this order; the assistant's views pick their texts by it.
enum class SetupCheckStatus { checking, pass, fail, unsupported };

struct SetupCheck {
  std::string id;
  SetupCheckStatus status = SetupCheckStatus::checking;
  // A short English explanation shown under the check.
  std::optional<std::string> detail;

  bool operator==(const SetupCheck&) const = default;
};

namespace setup_check {
inline constexpr char signedIn[] = "signedIn";
inline constexpr char loginItem[] = "loginItem";
inline constexpr char secureStorage[] = "secureStorage";
inline constexpr char autostart[] = "autostart";
inline constexpr char remoteLogin[] = "remoteLogin";
inline constexpr char tmux[] = "tmux";
inline constexpr char menuBarPresence[] = "menuBarPresence";
inline constexpr char screenRecording[] = "screenRecording";
inline constexpr char accessibility[] = "accessibility";
inline constexpr char fullDiskAccess[] = "fullDiskAccess";
}  // namespace setup_check

// The ten ids, in the list's order.
const std::vector<std::string>& setupCheckIds();
// Without these, setup is not complete.
const std::vector<std::string>& requiredSetupCheckIds();
// Ten checks, each still checking, without detail.
std::vector<SetupCheck> initialSetupChecks();

// What the probes of one refresh answered.
struct HostSetupProbeAnswers {
  bool signedIn = false;
  std::string loginItem = "unsupported";
  std::string secureStorage = "unavailable";
  std::string autostart = "disabled";
  bool remoteLogin = false;
  std::string tmux = "provisionable";
  // None where the platform has no such permission.
  std::optional<bool> fullDisk;
  std::optional<std::string> remoteFullDisk;
};

// The ten checks built from one refresh's answers.
std::vector<SetupCheck> setupChecksFromProbes(const HostSetupProbeAnswers& answers);

// The detail shown for a secure-storage status word; none for "available".
std::optional<std::string> secureStorageDetail(std::string_view status);

// The first check with this id, or null.
const SetupCheck* findSetupCheck(const std::vector<SetupCheck>& checks, std::string_view id);
// The status of the first check with this id; a missing check is checking.
SetupCheckStatus setupCheckStatusOf(const std::vector<SetupCheck>& checks, std::string_view id);

// Every required id maps to pass (a later check with the same id replaces
// an earlier one); a required id that is missing makes it false.
bool areHostSetupChecksComplete(const std::vector<SetupCheck>& checks,
                                const std::vector<std::string>& requiredCheckIds = requiredSetupCheckIds());

// When the user last finished the setup assistant, under "host_setup_v1".
struct HostSetupPreferences {
  std::optional<Instant> completedAt;
  // Kept as read; nothing sets a new value.
  std::optional<Instant> lastDismissedAt;
  // The ids that passed at completion, in list order.
  std::optional<std::vector<std::string>> passedCheckIdsAtCompletion;

  bool operator==(const HostSetupPreferences&) const = default;
};

inline constexpr char hostSetupPreferencesKey[] = "host_setup_v1";

std::string encodeHostSetupPreferences(const HostSetupPreferences& preferences);
// Anything but a JSON object of the stored form reads as the empty record;
// a time that is not a date reads as none.
HostSetupPreferences decodeHostSetupPreferences(std::string_view text);
// The record written when the user finishes the setup at `now`.
HostSetupPreferences completedHostSetupPreferences(const HostSetupPreferences& stored,
                                                   const std::vector<SetupCheck>& checks, Instant now);

// Before the first completion: unless setup is complete. After it: when
// secure storage, start at login or SSH fails and did not already fail when
// the user completed the setup.
bool shouldShowSetupAssistantOnStartup(const std::vector<SetupCheck>& checks,
                                       const HostSetupPreferences& preferences);

// The setup state the device report sends, or none while the SSH check has
// not finished. `now` becomes checked_at.
std::optional<Json> hostSetupStateForHeartbeat(const std::vector<SetupCheck>& checks, Instant now);

// "1.11.25+264" in this build.
std::string hostSetupAppVersion();

// The MD5 of the first Ed25519 key in ssh-keyscan's output, as sixteen
// lower-case hex pairs joined by colons; none without one, or when its key
// is not valid base64.
std::optional<std::string> sshEd25519HostKeyMd5(std::string_view keyscanOutput);

}  // namespace vessa
