/*
 * Holds the logic of a sheet that adds a CLI profile to a host: the free functions work out
 * segments, name clashes and the new profile, and the model adds the label, error and busy state
 * around them. The profile list is not stored here but read from the provider each time, and a
 * change to it is passed on through changed(). add() waits twice, for the host's home and for the
 * save, and checks after each wait that the model still exists before it uses its members.
 */
#include "state/agent_cli/agent_profile_sheet_model.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "core/text/ascii_text.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/host_setup/host_home.h"

namespace vessa {

namespace {

constexpr auto kHomeWait = std::chrono::seconds(5);

}  // namespace

std::string agentCliKindDisplayName(AgentCliKind kind) {
  switch (kind) {
    case AgentCliKind::claude:
      return "Claude";
    case AgentCliKind::codex:
      return "Codex";
    case AgentCliKind::pi:
      return "Pi";
    case AgentCliKind::omp:
      return "OMP";
  }
  return "";
}

// The first segment has an empty id and stands for no profile, the last is the add button. Two
// Codex profiles therefore give four segments for Codex.
std::vector<AgentProfileSegmentItem> agentProfileSegments(const std::vector<AgentCliProfile>& profiles,
                                                          AgentCliKind kind, const std::string& defaultLabel) {
  std::vector<AgentProfileSegmentItem> segments{{"", defaultLabel}};
  for (const auto& profile : profiles) {
    if (profile.kind == kind) segments.push_back({profile.id, profile.label});
  }
  segments.push_back({kAddProfileSegmentValue, ""});
  return segments;
}

std::string agentProfileSelection(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind,
                                  const std::string& currentId) {
  const bool listed = std::any_of(profiles.begin(), profiles.end(), [&](const AgentCliProfile& profile) {
    return profile.kind == kind && profile.id == currentId;
  });
  // An id that is gone from the list, or belongs to another kind, falls back to the empty id and
  // so to the default segment.
  return listed ? currentId : std::string();
}

bool agentProfileSheetLabelTaken(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind,
                                 const std::string& label, const std::string& defaultLabel) {
  const auto candidate = trimWhiteSpace(label);
  // A blank label is not reported as taken, so an untouched field shows no error; canAdd and add
  // refuse it on their own.
  if (candidate.empty()) return false;
  // Both the plain English word and the translated label are reserved, since the default segment
  // already shows one of them.
  if (equalsIgnoringAsciiCase(candidate, "default") || equalsIgnoringAsciiCase(candidate, trimWhiteSpace(defaultLabel))) {
    return true;
  }
  return agentProfileLabelTaken(profiles, kind, candidate);
}

// Two units wider than the text, within limits: 3 gives 8, 100 gives 102 and 300 gives 240.
double agentProfileFieldWidth(double measuredWidth) { return std::clamp(measuredWidth + 2, 8.0, 240.0); }

AgentCliProfile newAgentCliProfile(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind,
                                   const std::string& label, const std::string& hostHome, std::string id) {
  const std::string trimmed(trimWhiteSpace(label));
  const bool hasDefault = std::any_of(profiles.begin(), profiles.end(), [&](const AgentCliProfile& profile) {
    return profile.kind == kind && profile.isDefault;
  });
  // The first profile of a kind becomes its default; later ones don't as long as one is marked.
  return {std::move(id), kind, trimmed, uniqueProfileConfigHome(profiles, hostHome, kind, trimmed), !hasDefault};
}

AgentProfileSheetModel::AgentProfileSheetModel(ProviderContainer& container, std::string hostId, AgentCliKind kind,
                                               std::shared_ptr<const AppLocalizations> texts)
    : container_(container),
      hostId_(std::move(hostId)),
      kind_(kind),
      texts_(std::move(texts)),
      defaultLabel_(texts_->sessionDefault()) {
  // The callback captures this, so the subscription is kept in a member and the model must not be
  // moved while it lives.
  profiles_ = container_.listen(agentCliProfilesProvider(hostId_),
                                std::function<void(const std::optional<AsyncValue<std::vector<AgentCliProfile>>>&,
                                                   const AsyncValue<std::vector<AgentCliProfile>>&)>(
                                    [this](const auto&, const auto&) { changed(); }));
}

AgentProfileSheetModel::~AgentProfileSheetModel() = default;

std::vector<AgentCliProfile> AgentProfileSheetModel::profiles() const {
  const auto current = container_.read(agentCliProfilesProvider(hostId_));
  // While the list is loading or has failed without a value, the model works with an empty list.
  const auto* value = current.valueOrNull();
  return value ? *value : std::vector<AgentCliProfile>{};
}

void AgentProfileSheetModel::setLabel(std::string label) {
  label_ = std::move(label);
  // An error from an earlier attempt no longer fits the edited label; errorLine then goes back to
  // checking for a name clash.
  error_.reset();
  changed();
}

std::optional<std::string> AgentProfileSheetModel::errorLine() const {
  if (error_) return error_;
  if (agentProfileSheetLabelTaken(profiles(), kind_, label_, defaultLabel_)) {
    return std::string(texts_->profileProfileLabelTaken());
  }
  return std::nullopt;
}

bool AgentProfileSheetModel::canAdd() const {
  return !busy_ && !trimWhiteSpace(label_).empty() && !agentProfileSheetLabelTaken(profiles(), kind_, label_, defaultLabel_);
}

Task<std::optional<AgentCliProfile>> AgentProfileSheetModel::add(std::function<bool()> mounted) {
  // A copy of the label, so an edit during the waits below doesn't change what is saved.
  const std::string label(trimWhiteSpace(label_));
  if (label.empty() || busy_) co_return std::nullopt;
  if (agentProfileSheetLabelTaken(profiles(), kind_, label, defaultLabel_)) {
    error_ = std::string(texts_->profileProfileLabelTaken());
    changed();
    co_return std::nullopt;
  }
  error_.reset();
  // Set before the first wait, so a second add() in the meantime returns at once.
  busy_ = true;
  changed();
  const WeakRef<AgentProfileSheetModel> weak = weak_.weakRef();
  // Checks the weak reference first: the sheet may have closed while add() was waiting. An empty
  // mounted function counts as still mounted.
  auto stillHere = [&] { return weak && (!mounted || mounted()); };
  const auto all = profiles();

  std::optional<std::string> home;
  {
    // Holds a subscription to the home provider for as long as its future is awaited; it ends with
    // this block.
    auto keep = container_.listen(hostHomeProvider(hostId_), [](const auto&, const auto&) {});
    try {
      home = co_await withTimeout(container_.read(hostHomeProvider(hostId_).future()), kHomeWait, "the host's home");
    } catch (const AppError& error) {
      logFailure("profile sheet", "reading the home of " + hostId_, error.what());
    }
  }
  if (!stillHere()) co_return std::nullopt;
  // A home that is missing, timed out or not an absolute path can't serve as the base of the
  // configuration home, so nothing is written.
  if (!home || !home->starts_with("/")) {
    busy_ = false;
    error_ = std::string(texts_->profileConnectFirst());
    changed();
    co_return std::nullopt;
  }

  auto profile = newAgentCliProfile(all, kind_, label, *home, uuidV4());
  auto list = all;
  list.push_back(profile);
  const auto failure = co_await writeAgentCliProfiles(container_, hostId_, std::move(list));
  if (!stillHere()) co_return std::nullopt;
  if (failure) {
    // Clearing the flag lets the user try again with the same label, which is left as it was.
    busy_ = false;
    error_ = std::string(texts_->profileProfileSaveFailed(*failure));
    changed();
    co_return std::nullopt;
  }
  // busy_ stays set after a success, so canAdd remains false while the sheet closes.
  co_return profile;
}

void AgentProfileSheetModel::changed() {
  if (onChanged_) onChanged_();
}

}  // namespace vessa
