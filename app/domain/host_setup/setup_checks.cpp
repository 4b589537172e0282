/*
 * Maps raw probe answers to a list of checks, and derives from that list whether setup is
 * complete, whether the assistant opens at start and what the heartbeat carries. The preferences
 * functions store which checks had passed at completion, and the startup rule later compares new
 * failures with that record. Only the statuses pass and fail count as known results; checking and
 * unsupported satisfy no requirement and are left out of the heartbeat. Separately, it computes a
 * fingerprint from key scan output.
 */
#include "domain/host_setup/setup_checks.h"

#include <openssl/evp.h>

#include <algorithm>
#include <map>

#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "core/text/base64.h"

namespace vessa {
namespace {

using Status = SetupCheckStatus;

SetupCheck check(const char* id, Status status, std::optional<std::string> detail = std::nullopt) {
  return SetupCheck{id, status, std::move(detail)};
}

// Any value that can't be read gives none, so a bad time costs only itself and the rest of the
// stored record survives.
std::optional<Instant> parsedTime(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto text = value.get<std::string>();
  if (text.empty()) return std::nullopt;
  auto parsed = Instant::parseIso8601(text);
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

// A missing time is written as null, which parsedTime reads back as none because it isn't a
// string. Both directions convert to UTC.
Json timeJson(const std::optional<Instant>& time) {
  if (!time) return nullptr;
  return time->toUtc().toIso8601();
}

// Runs of whitespace count as one separator and a trailing carriage return is dropped, so "host
// ssh-ed25519 AAAA\r" gives three fields. The casts matter because isspace is undefined for
// negative char values.
std::vector<std::string> whitespaceFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const std::size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    // After trailing whitespace, `start` equals `at` at the end of the line; without this test an
    // empty last field would be added.
    if (at > start) fields.emplace_back(line.substr(start, at - start));
  }
  return fields;
}

}  // namespace

const std::vector<std::string>& setupCheckIds() {
  static const std::vector<std::string> ids{
      setup_check::signedIn,        setup_check::loginItem,   setup_check::secureStorage,
      setup_check::autostart,       setup_check::remoteLogin, setup_check::tmux,
      setup_check::menuBarPresence, setup_check::screenRecording, setup_check::accessibility,
      setup_check::fullDiskAccess,
  };
  return ids;
}

// Only a pass satisfies a required id, so a required check that is unsupported also keeps setup
// incomplete.
const std::vector<std::string>& requiredSetupCheckIds() {
  static const std::vector<std::string> ids{setup_check::signedIn, setup_check::secureStorage, setup_check::autostart,
                                            setup_check::remoteLogin, setup_check::tmux};
  return ids;
}

std::vector<SetupCheck> initialSetupChecks() {
  std::vector<SetupCheck> checks;
  for (const auto& id : setupCheckIds()) checks.push_back(SetupCheck{id, Status::checking, std::nullopt});
  return checks;
}

// A word outside the table gives no detail. "fileFallback" has a text although
// setupChecksFromProbes rates it a pass, so a passing check can carry a detail.
std::optional<std::string> secureStorageDetail(std::string_view status) {
  static const std::map<std::string_view, std::string_view> details{
      {"secretServiceUnavailable", "No desktop keyring service is running"},
      {"keyringMissing", "Default keyring collection is missing"},
      {"keyringLocked", "Desktop keyring is locked"},
      {"fileFallback", "Kept in a protected file \u2014 your desktop keyring is unavailable"},
      {"unavailable", "Secure storage is unavailable"},
      {"readFailed", "Secure storage verification failed"},
  };
  const auto found = details.find(status);
  if (found == details.end()) return std::nullopt;
  return std::string(found->second);
}

// Pushes one check per id in the order of setupCheckIds, so the list lines up with
// initialSetupChecks. For the answers given as words, a word that no branch knows ends as a fail.
std::vector<SetupCheck> setupChecksFromProbes(const HostSetupProbeAnswers& answers) {
  std::vector<SetupCheck> checks;
  checks.push_back(answers.signedIn ? check(setup_check::signedIn, Status::pass)
                                    : check(setup_check::signedIn, Status::fail, "Sign in required"));

  if (answers.loginItem == "enabled") {
    checks.push_back(check(setup_check::loginItem, Status::pass));
  } else {
    // The raw answer doubles as the detail here, for "unsupported" as well as for failures.
    checks.push_back(check(setup_check::loginItem, answers.loginItem == "unsupported" ? Status::unsupported : Status::fail,
                           answers.loginItem));
  }

  const auto& storage = answers.secureStorage;
  const Status storageStatus = storage == "available" || storage == "fileFallback" ? Status::pass
                               : storage == "unsupported"                           ? Status::unsupported
                                                                                    : Status::fail;
  checks.push_back(check(setup_check::secureStorage, storageStatus, secureStorageDetail(storage)));

  const auto& autostart = answers.autostart;
  if (autostart == "enabled") {
    checks.push_back(check(setup_check::autostart, Status::pass));
  } else if (autostart == "unsupported") {
    checks.push_back(check(setup_check::autostart, Status::unsupported));
  } else {
    // Only these two words get an explanation; another unknown word fails without detail.
    std::optional<std::string> detail;
    if (autostart == "invalid") detail = "Autostart must launch /usr/bin/vessalink";
    if (autostart == "disabled") detail = "Autostart is not enabled";
    checks.push_back(check(setup_check::autostart, Status::fail, detail));
  }

  checks.push_back(answers.remoteLogin
                       ? check(setup_check::remoteLogin, Status::pass)
                       : check(setup_check::remoteLogin, Status::fail,
                               "SSH server is unavailable. Enable SSH in Host setup."));

  const auto& tmux = answers.tmux;
  if (tmux == "installed") {
    checks.push_back(check(setup_check::tmux, Status::pass));
  } else if (tmux == "unsupported") {
    checks.push_back(check(setup_check::tmux, Status::unsupported));
  } else {
    std::optional<std::string> detail;
    // Still a fail at this point: the check passes only once a probe answers "installed".
    if (tmux == "provisionable") detail = "Vessa Link installs its bundled tmux automatically.";
    checks.push_back(check(setup_check::tmux, Status::fail, detail));
  }

  // No probe answer feeds these three, so they are unsupported whatever the answers hold.
  checks.push_back(check(setup_check::menuBarPresence, Status::unsupported));
  checks.push_back(check(setup_check::screenRecording, Status::unsupported));
  checks.push_back(check(setup_check::accessibility, Status::unsupported));

  // Both answers must be present before either is judged. The app's own access is tested first, so
  // its text shows when both are lacking; with fullDisk true and a remote answer other than
  // "granted", the second text shows.
  if (!answers.fullDisk || !answers.remoteFullDisk) {
    checks.push_back(check(setup_check::fullDiskAccess, Status::unsupported));
  } else if (!*answers.fullDisk) {
    checks.push_back(check(setup_check::fullDiskAccess, Status::fail,
                           "Turn on Full Disk Access for Vessa Link in System Settings"));
  } else if (*answers.remoteFullDisk != "granted") {
    checks.push_back(check(setup_check::fullDiskAccess, Status::fail,
                           "Also allow full disk access for remote users in Remote Login settings"));
  } else {
    checks.push_back(check(setup_check::fullDiskAccess, Status::pass));
  }
  return checks;
}

// The pointer refers into `checks`: it's valid only while that vector lives and isn't changed in a
// way that moves its elements.
const SetupCheck* findSetupCheck(const std::vector<SetupCheck>& checks, std::string_view id) {
  const auto found = std::find_if(checks.begin(), checks.end(), [&](const SetupCheck& each) { return each.id == id; });
  return found == checks.end() ? nullptr : &*found;
}

SetupCheckStatus setupCheckStatusOf(const std::vector<SetupCheck>& checks, std::string_view id) {
  const auto* found = findSetupCheck(checks, id);
  return found ? found->status : Status::checking;
}

bool areHostSetupChecksComplete(const std::vector<SetupCheck>& checks,
                                const std::vector<std::string>& requiredCheckIds) {
  // Assigning through the map lets the last check of an id win, whereas findSetupCheck takes the
  // first. With tmux listed as fail and then pass, this function sees pass and setupCheckStatusOf
  // returns fail. An empty list of required ids gives true.
  std::map<std::string, Status> statuses;
  for (const auto& each : checks) statuses[each.id] = each.status;
  return std::all_of(requiredCheckIds.begin(), requiredCheckIds.end(), [&](const std::string& id) {
    const auto found = statuses.find(id);
    return found != statuses.end() && found->second == Status::pass;
  });
}

std::string encodeHostSetupPreferences(const HostSetupPreferences& preferences) {
  Json object = Json::object();
  // The key is left out, not written as null, when there is no list: decodeHostSetupPreferences
  // rejects a present value that isn't an array and would then discard the times too.
  if (preferences.passedCheckIdsAtCompletion) object["passedCheckIdsAtCompletion"] = *preferences.passedCheckIdsAtCompletion;
  object["completedAt"] = timeJson(preferences.completedAt);
  object["lastDismissedAt"] = timeJson(preferences.lastDismissedAt);
  return toJsonText(object);
}

HostSetupPreferences decodeHostSetupPreferences(std::string_view text) {
  Json object;
  try {
    object = parseJson(text);
  } catch (const std::exception&) {
    return {};
  }
  if (!object.is_object()) return {};
  HostSetupPreferences preferences;
  if (object.contains("passedCheckIdsAtCompletion")) {
    const auto& ids = object["passedCheckIdsAtCompletion"];
    // A malformed id list empties the whole record, completedAt included, so
    // shouldShowSetupAssistantOnStartup then acts as if setup had never been completed.
    if (!ids.is_array()) return {};
    std::vector<std::string> set;
    for (const auto& id : ids) {
      if (!id.is_string()) return {};
      const auto value = id.get<std::string>();
      // A set: an id given twice counts once.
      if (std::find(set.begin(), set.end(), value) == set.end()) set.push_back(value);
    }
    preferences.passedCheckIdsAtCompletion = std::move(set);
  }
  if (object.contains("completedAt")) preferences.completedAt = parsedTime(object["completedAt"]);
  if (object.contains("lastDismissedAt")) preferences.lastDismissedAt = parsedTime(object["lastDismissedAt"]);
  return preferences;
}

// Builds a fresh record: the old list of passed ids is replaced, not merged, and only the
// dismissal time carries over. Checks that aren't required are recorded too when they pass. The
// list is set even when nothing passed, and that empty list differs from none in the startup rule.
HostSetupPreferences completedHostSetupPreferences(const HostSetupPreferences& stored,
                                                   const std::vector<SetupCheck>& checks, Instant now) {
  HostSetupPreferences next;
  next.completedAt = now.toUtc();
  next.lastDismissedAt = stored.lastDismissedAt;
  std::vector<std::string> passed;
  for (const auto& each : checks) {
    if (each.status == Status::pass && std::find(passed.begin(), passed.end(), each.id) == passed.end()) {
      passed.push_back(each.id);
    }
  }
  next.passedCheckIdsAtCompletion = std::move(passed);
  return next;
}

bool shouldShowSetupAssistantOnStartup(const std::vector<SetupCheck>& checks,
                                       const HostSetupPreferences& preferences) {
  // A check that is still checking isn't a pass, so before the first completion the answer is true
  // until the required probes have all passed.
  if (!preferences.completedAt) return !areHostSetupChecksComplete(checks);
  static const std::vector<std::string> regressable{setup_check::secureStorage, setup_check::autostart,
                                                    setup_check::remoteLogin};
  const auto& passed = preferences.passedCheckIdsAtCompletion;
  // After completion only a fail of these three ids counts; signing out or losing tmux doesn't
  // reopen the assistant. If the record holds secureStorage but not autostart, a failing autostart
  // is ignored and a failing secureStorage returns true. A record without a list can't tell old
  // failures from new ones, so any failure among the three counts.
  return std::any_of(checks.begin(), checks.end(), [&](const SetupCheck& each) {
    if (each.status != Status::fail) return false;
    if (std::find(regressable.begin(), regressable.end(), each.id) == regressable.end()) return false;
    return !passed || std::find(passed->begin(), passed->end(), each.id) != passed->end();
  });
}

std::string hostSetupAppVersion() { return std::string(appVersion) + "+" + std::to_string(appBuildNumber); }

std::optional<Json> hostSetupStateForHeartbeat(const std::vector<SetupCheck>& checks, Instant now) {
  // Three outcomes: true for pass, false for fail, none for a missing, checking or unsupported
  // check.
  auto known = [&](const char* id) -> std::optional<bool> {
    const auto* found = findSetupCheck(checks, id);
    if (!found) return std::nullopt;
    if (found->status == Status::pass) return true;
    if (found->status == Status::fail) return false;
    return std::nullopt;
  };
  const auto remoteLogin = known(setup_check::remoteLogin);
  // Remote login gates the whole report: unless its check has passed or failed, nothing is
  // returned, even if other checks have results.
  if (!remoteLogin) return std::nullopt;
  Json state = Json::object();
  // Unknown results leave their key out, so a reader can tell "not known" from false.
  auto put = [&](const char* key, const char* id) {
    if (const auto value = known(id)) state[key] = *value;
  };
  put("login_item", setup_check::loginItem);
  put("secure_storage", setup_check::secureStorage);
  put("autostart", setup_check::autostart);
  state["remote_login"] = *remoteLogin;
  put("menu_bar", setup_check::menuBarPresence);
  put("screen_recording", setup_check::screenRecording);
  put("accessibility", setup_check::accessibility);
  put("full_disk", setup_check::fullDiskAccess);
  state["app_version"] = hostSetupAppVersion();
  state["checked_at"] = now.toUtc().toIso8601();
  return state;
}

std::optional<std::string> sshEd25519HostKeyMd5(std::string_view keyscanOutput) {
  std::size_t at = 0;
  // The bound includes the size so that empty input and the empty piece after a final newline pass
  // through harmlessly as lines without fields. For a last line without a newline, `end` becomes
  // the size and `at` moves one past it, which ends the loop.
  while (at <= keyscanOutput.size()) {
    const std::size_t end = std::min(keyscanOutput.find('\n', at), keyscanOutput.size());
    const auto fields = whitespaceFields(keyscanOutput.substr(at, end - at));
    at = end + 1;
    // The expected layout is host, key type, key. Comment lines and keys of other types are
    // skipped here.
    if (fields.size() < 3 || fields[1] != "ssh-ed25519") continue;
    const auto key = base64Decode(fields[2]);
    // The first Ed25519 line decides: if its key doesn't decode, later lines aren't tried.
    if (!key || key->empty()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is taken over the decoded key bytes, not the base64 text. EVP_Digest can fail,
    // for instance where the OpenSSL configuration disables MD5, and that gives none as well.
    if (EVP_Digest(key->data(), key->size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16) {
      return std::nullopt;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string fingerprint;
    // The high half of each byte comes first and leading zeros stay, so byte 10 becomes "0a".
    // Sixteen bytes give 47 characters: 32 digits and 15 colons.
    for (unsigned int i = 0; i < length; ++i) {
      if (i > 0) fingerprint += ':';
      fingerprint += hex[digest[i] >> 4];
      fingerprint += hex[digest[i] & 0xF];
    }
    return fingerprint;
  }
  return std::nullopt;
}

}  // namespace vessa
