/*
 * Probes a host for its screen access state, publishes the result per host id, and turns it into
 * the texts and switch of a sheet whose toggle changes grants on the host. A first build answers
 * from the shared probe cache or else waits for a link; refresh() skips that lookup and publishes
 * what it finds. The sheet model stores no probe: view() takes one as an argument, and toggle()
 * ends by calling the refresh callback, so a session's switch follows the next probe and not the
 * tap itself.
 */
#include "state/virtual_display/host_screen_access_status.h"

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "services/virtual_display/host_screen_access_service.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_handle.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {
namespace {

// A chat opens while its host may still be connecting: the first probe
// waits for the link a while rather than show no screen entry for the whole
// chat, and makes the link when there is none yet.
constexpr Duration kFirstProbeHandleWait = seconds(30);

// The last probe of each host that found a broker, for the whole run.
using HostScreenAccessProbeCache = std::map<std::string, HostScreenAccessProbe>;
const Provider<HostScreenAccessProbeCache> hostScreenAccessProbeCacheProvider(
    "hostScreenAccessProbeCache", [](Ref) { return std::make_shared<HostScreenAccessProbeCache>(); });

// Never fails: a link not ready in time and a failed probe give none.
Task<std::optional<HostScreenAccessProbe>> probeOver(std::shared_ptr<SshHandle> handle,
                                                     std::shared_ptr<HostScreenAccessProbeCache> cache,
                                                     std::string hostId) {
  // Callers pass on whatever their wait gave, so a missing link ends here as none and leaves the
  // cache as it was.
  if (!handle) co_return std::nullopt;
  try {
    auto probe = co_await HostScreenAccessService(handle).probe();
    // A probe without a broker is returned but not cached, so a later build asks the host again
    // and can find a broker set up since.
    if (probe.broker) (*cache)[hostId] = probe;
    co_return probe;
  } catch (const AppError& error) {
    logFailure("screen access", "probing " + hostId, error.what());
    co_return std::nullopt;
  }
}

}  // namespace

std::optional<HostScreenAccessProbe> publishedProbe(const AsyncValue<std::optional<HostScreenAccessProbe>>& value) {
  // Two kinds of none become one here: no value published yet, and a published value that is
  // itself empty.
  const auto* probe = value.valueOrNull();
  return probe != nullptr ? *probe : std::nullopt;
}

Task<std::optional<HostScreenAccessProbe>> HostScreenAccessStatusNotifier::build() {
  const std::string hostId = hostId_;
  auto cache = ref().read(hostScreenAccessProbeCacheProvider);
  // A cached probe is returned without touching the connection, so it can be older than the host's
  // real state until refresh() runs.
  if (const auto found = cache->find(hostId); found != cache->end()) co_return found->second;
  std::shared_ptr<SshHandle> handle;
  try {
    auto connection = co_await ref().read(connectionManagerProvider)->get(hostId);
    if (connection) handle = co_await connection->readyHandle(kFirstProbeHandleWait);
  } catch (const AppError& error) {
    // The handle stays null after this, and probeOver() turns that into none, so an unreachable
    // host gives an empty value rather than an error state.
    logFailure("screen access", "reaching " + hostId, error.what());
  }
  co_return co_await probeOver(std::move(handle), std::move(cache), hostId);
}

Task<std::optional<HostScreenAccessProbe>> HostScreenAccessStatusNotifier::refresh() {
  auto cache = ref().read(hostScreenAccessProbeCacheProvider);
  auto handle = co_await currentHostHandle(ref().read(connectionManagerProvider), hostId_);
  auto probe = co_await probeOver(std::move(handle), std::move(cache), hostId_);
  // None is not published: a failed probe leaves the last state on show, while the caller still
  // learns of it from the return value.
  if (probe) setData(probe);
  co_return probe;
}

std::optional<std::string> screenAccessGrantName(const std::optional<std::string>& sessionName) {
  if (!sessionName || !isValidSessionName(*sessionName)) return std::nullopt;
  return sessionName;
}

// grantName_ is worked out from inputs_, not from the moved-from parameter, so inputs_ must stay
// declared before it in the class. The snack bar slot is held by reference and has to outlive the
// model.
ScreenAccessSheetModel::ScreenAccessSheetModel(std::shared_ptr<const AppLocalizations> texts,
                                               ScreenAccessSheetInputs inputs, HandleSource handles,
                                               std::function<Task<void>(bool)> setDefault,
                                               std::function<Task<void>()> refresh, SnackBarSlot& bars)
    : texts_(std::move(texts)),
      inputs_(std::move(inputs)),
      grantName_(screenAccessGrantName(inputs_.sessionName)),
      handles_(std::move(handles)),
      setDefault_(std::move(setDefault)),
      refresh_(std::move(refresh)),
      bars_(bars) {}

ScreenAccessSheetModel::~ScreenAccessSheetModel() { close(); }

ScreenAccessSheetView ScreenAccessSheetModel::view(const std::optional<HostScreenAccessProbe>& probe,
                                                   bool hostDefault,
                                                   const std::optional<std::string>& hostName) const {
  const auto& t = *texts_;
  ScreenAccessSheetView view;
  view.busy = busy_;
  view.screenRecordingAllowed = probe && probe->screenRecordingAllowed();
  // An enabled broker outranks both the grants and the host default: the switch reads on and is
  // locked.
  const bool always = probe && probe->broker && probe->broker->enabled;
  const bool hasSession = inputs_.sessionId.has_value();
  // An empty optional matches nothing, so a session without a token or valid name cannot count as
  // granted by accident.
  const auto contains = [](const std::vector<std::string>& list, const std::optional<std::string>& value) {
    return value && std::find(list.begin(), list.end(), *value) != list.end();
  };
  bool granted = always;
  if (!granted && probe) {
    // Either kind of grant is enough for a session with a token. With token "t1" and name "work",
    // a probe listing only the name "work" still gives granted = true.
    granted = inputs_.sessionToken ? contains(probe->grantTokens, inputs_.sessionToken) ||
                                         contains(probe->grantNames, grantName_)
                                   : contains(probe->grantNames, grantName_);
  }
  // With a session the host default plays no part: default on and no grant reads off. Without a
  // session the same default reads on.
  view.switchOn = (hasSession ? granted : hostDefault) || always;
  // A session needs a token or a valid name before it can be switched; without a session the
  // switch just stores the default, which needs neither.
  view.switchEnabled = !busy_ && !always && (!hasSession || canGrant());

  const bool named = hostName && !hostName->empty();
  view.permissionStatus = std::string(view.screenRecordingAllowed ? t.screenAccessAllowed() : t.screenAccessPermissionNeeded());
  if (view.screenRecordingAllowed) {
    view.permissionDetail = named ? t.screenAccessNowViewScreenHost(*hostName) : std::string(t.screenAccessNowViewComputerS());
  } else {
    view.permissionDetail = t.screenAccessVessaLinkNeedsSystem3(named ? *hostName : std::string(t.screenAccessComputer()));
  }
  const bool cannotGrant = hasSession && !canGrant();
  if (always) {
    view.accessDescription = std::string(t.screenAccessAlwaysAllowedComputer());
  } else if (cannotGrant) {
    view.accessDescription = std::string(t.screenAccessRestartSessionEnableScreen());
  } else {
    view.accessDescription = std::string(t.screenAccessGiveAgentsAccessView());
  }
  // A missing probe counts as skills not installed.
  const bool skills = probe && probe->allSkillsInstalled();
  // Always allowed turns the switch on for good; the broker needs no skill
  // line then.
  if (always) {
    view.accessNote.reset();
  } else if (view.switchOn) {
    view.accessNote = std::string(skills ? t.screenAccessScreenRecordingReadyClaude() : t.screenAccessSettingUpSkillClaude());
  } else if (!cannotGrant) {
    // What remains, a session that cannot be granted, gets no note; its description has already
    // said what to do.
    view.accessNote =
        std::string(skills ? t.screenAccessScreenRecordingSkillClaude() : t.screenAccessEnablingAlsoInstallsScreen());
  }
  return view;
}

Task<void> ScreenAccessSheetModel::toggle(bool enabled) {
  if (busy_) co_return;
  // None once closed, so a toggle begun after that shows nothing either.
  const auto open = closed_ ? WeakRef<ScreenAccessSheetModel>() : weak_.weakRef();
  const auto token = inputs_.sessionToken;
  const auto name = grantName_;
  busy_ = true;
  if (onChanged_) onChanged_();
  try {
    // Goes first: if storing the default throws, the host's grants are left alone. If a later step
    // throws, the stored default is not taken back.
    co_await setDefault_(enabled);
    if (token || name) {
      auto handle = co_await handles_();
      if (!handle) {
        if (open) AppSnackBars::showError(bars_, std::string(texts_->sessionHostNotConnected()));
      } else {
        const HostScreenAccessService service(handle);
        if (enabled) {
          const auto content = grantFileContent(inputs_.sessionId.value_or(""), inputs_.agentLabel.value_or("AI"),
                                                EventLoop::current().clock().now());
          // The name grant is a fallback for sessions without a token; one switch-on writes one of
          // the two.
          if (token) {
            co_await service.writeGrant(*token, content);
          } else {
            co_await service.writeNameGrant(*name, content);
          }
          co_await service.ensureSkillInstalled();
        } else {
          // Both kinds are removed because view() accepts either: a name grant left behind would
          // keep the switch on.
          if (token) co_await service.removeGrant(*token);
          if (name) co_await service.removeNameGrant(*name);
          // Has to follow the removals, or this session's own grants would still count as
          // remaining.
          co_await service.removeSkillIfNoGrants();
        }
      }
    }
  } catch (const std::exception& error) {
    if (open) AppSnackBars::showError(bars_, texts_->screenAccessCouldNotChangeScreen(error.what()));
  }
  // After a close the listener is not called and the host is not probed again; busy_ stays set.
  if (!open) co_return;
  busy_ = false;
  if (onChanged_) onChanged_();
  // Also runs after a failure, since some of the steps may already have changed the host.
  co_await refresh_();
}

const ProviderFamily<AsyncNotifierProvider<HostScreenAccessStatusNotifier>, std::string> hostScreenAccessStatusProvider("hostScreenAccessStatus", [](const std::string& hostId) {
      return std::make_shared<HostScreenAccessStatusNotifier>(hostId);
    });

}  // namespace vessa
