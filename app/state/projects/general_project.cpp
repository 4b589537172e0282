#include "state/projects/general_project.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "l10n/english_kept_texts.h"
#include "l10n/gen/app_localizations.h"
#include "database/app_database.h"
#include "domain/projects/general_project.h"
#include "domain/projects/project_path_utils.h"
#include "domain/projects/project_rules.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"
#include "state/connection/connection_nudges.h"
#include "state/connection/host_not_connected_error.h"
#include "state/hosts/hosts_provider.h"
#include "state/projects/projects_provider.h"

namespace vessa {

std::string generalProjectErrorText(const AppLocalizations& texts, const std::exception_ptr& failure) {
  constexpr FixedText kKeptInEnglish[] = {&AppLocalizations::shellGeneralProjectNotCreated};
  if (auto worded = rewordedFromEnglish(texts, errorMessage(failure), kKeptInEnglish)) return *worded;
  return hostOperationErrorText(texts, failure);
}
namespace {

constexpr const char* kLocalHost = "local";

std::vector<ProjectConfig> loadedProjects(ProviderContainer& container) {
  const auto& projects = container.read(projectsProvider);
  return projects.valueOrNull() ? *projects.valueOrNull() : std::vector<ProjectConfig>{};
}

Task<std::shared_ptr<SshHandle>> readyHandleOf(std::shared_ptr<ConnectionManager> manager, std::string hostId) {
  auto connection = co_await manager->get(hostId);
  co_return co_await connection->readyHandle();
}

// The General key names this computer by its installation id, so that
// "local" on two computers gives two projects.
Task<std::string> generalKeyOf(ProviderContainer& container, const std::string& hostId) {
  if (hostId != kLocalHost) co_return hostId;
  co_return co_await container.read(installationIdProvider.future());
}

// `alive` is asked after every wait: a caller whose provider has gone (with
// the container, perhaps) must not reach the container again.
Task<ProjectConfig> ensureGeneral(ProviderContainer& container, std::function<bool()> alive, std::string hostId,
                                  bool pin) {
  auto stillAlive = [&] {
    if (!alive()) throw CancelledError("General project: the caller has gone");
  };
  for (const auto& project : loadedProjects(container)) {
    if (project.hostId == hostId && project_rules::isGeneralProjectPath(project.path)) co_return project;
  }
  std::shared_ptr<SshHandle> handle;
  try {
    handle = co_await readyHandleOf(container.read(connectionManagerProvider), hostId);
  } catch (const std::exception& error) {
    logFailure("general project", "reaching " + hostId, error.what());
  }
  stillAlive();
  if (!handle) throw StateError(hostNotConnectedText());

  std::optional<std::string> path;
  try {
    const std::string command = shCommand(generalProjectScript());
    const std::string output = co_await handle->run(command);
    path = generalProjectPathFromOutput(output);
  } catch (const std::exception& error) {
    logFailure("general project", "creating on " + hostId, error.what());
  }
  stillAlive();
  if (!path) throw StateError(std::string(englishAppLocalizations().shellGeneralProjectNotCreated()));

  const auto projects = loadedProjects(container);
  for (const auto& project : projects) {
    if (project.hostId == hostId && project_path_utils::projectPathFromInput(project.path) == *path) co_return project;
  }
  // Awaited before the record is braced: g++ 12 frees a braced value with an
  // await inside it twice.
  const std::string key = co_await generalKeyOf(container, hostId);
  stillAlive();
  ProjectConfig general{generalProjectId(key), std::string(kGeneralProjectName), hostId, *path, std::nullopt,
                        std::nullopt};
  if (pin) general.pinRank = project_rules::nextPinRank(projects);
  co_return co_await container.read(projectsNotifierProvider)->upsert(std::move(general));
}

}  // namespace

Task<ProjectConfig> ensureGeneralProject(ProviderContainer& container, std::string hostId, bool pin) {
  co_return co_await ensureGeneral(container, [] { return true; }, std::move(hostId), pin);
}

Task<ProjectConfig> ensureGeneralProjectWithRef(Ref ref) {
  std::function<bool()> alive = [ref] { return ref.mounted(); };
  co_return co_await ensureGeneral(ref.container(), std::move(alive), kLocalHost, true);
}

std::shared_ptr<const std::optional<std::string>> buildGeneralAutoCreateHost(Ref ref) {
  const auto& hosts = ref.watch(hostsProvider);
  std::optional<std::string> host;
  if (hosts.valueOrNull() && !hosts.valueOrNull()->empty()) host = kLocalHost;
  return std::make_shared<const std::optional<std::string>>(std::move(host));
}

std::shared_ptr<const std::optional<ConnPhase>> buildGeneralAutoCreateConnPhase(Ref ref) {
  const auto host = ref.watch(generalAutoCreateHostProvider);
  if (!*host) return std::make_shared<const std::optional<ConnPhase>>();
  return ref.watch(hostConnPhaseProvider(**host));
}

namespace {

// Shared between the provider and the attempt in flight, which may outlive
// it by one step.
struct AutoCreateSlot {
  bool attempting = false;
  bool disposed = false;
};

Task<void> attemptGeneralAutoCreate(Ref ref, std::shared_ptr<AutoCreateSlot> slot) {
  const auto& hosts = ref.read(hostsProvider);
  const auto& projects = ref.read(projectsProvider);
  if (!hosts.valueOrNull() || hosts.valueOrNull()->empty() || !projects.valueOrNull()) co_return;
  const std::vector<ProjectConfig> list = *projects.valueOrNull();
  auto database = ref.read(databaseProvider);
  const std::string installationId = co_await ref.read(installationIdProvider.future());
  if (slot->disposed) co_return;
  // Only this computer's own: the account's other computers bring their
  // General projects along, and each computer has one of its own.
  const bool anyGeneral = std::any_of(list.begin(), list.end(), [&installationId](const ProjectConfig& project) {
    return (project.hostId == kLocalHost || project.hostId == installationId) &&
           project_rules::isGeneralProjectPath(project.path);
  });
  if (anyGeneral) co_return;
  // A row, even a deleted one, means this computer had its General project
  // once: the user's deletion stands.
  if (co_await database->projectRowUnscoped(generalProjectId(installationId))) co_return;
  if (slot->disposed) co_return;
  co_await ensureGeneralProjectWithRef(ref);
}

Task<void> runAttempt(Ref ref, std::shared_ptr<AutoCreateSlot> slot) {
  try {
    co_await attemptGeneralAutoCreate(ref, slot);
  } catch (const std::exception& error) {
    // The next change of hosts, projects or connection tries again.
    if (!slot->disposed) logFailure("general project", "automatic creation", error.what());
  }
  slot->attempting = false;
}

}  // namespace

std::shared_ptr<const std::monostate> runGeneralAutoCreate(Ref ref) {
  auto slot = std::make_shared<AutoCreateSlot>();
  ref.onDispose([slot] { slot->disposed = true; });
  // The attempt may outlive the provider and its container: it checks the
  // slot or the ref after every wait.
  auto trigger = [ref, slot] {
    if (slot->attempting || slot->disposed) return;
    slot->attempting = true;
    spawn(runAttempt(ref, slot), "general project automatic creation");
  };
  ref.listen(hostsProvider, [trigger](const auto&, const auto&) { trigger(); }, true);
  ref.listen(projectsProvider, [trigger](const auto&, const auto&) { trigger(); });
  ref.listen(generalAutoCreateConnPhaseProvider, [trigger](const auto&, const auto&) { trigger(); });
  return std::make_shared<const std::monostate>();
}

const Provider<const std::optional<std::string>> generalAutoCreateHostProvider("generalAutoCreateHost",
                                                                                      buildGeneralAutoCreateHost);
const Provider<const std::optional<ConnPhase>> generalAutoCreateConnPhaseProvider(
    "generalAutoCreateConnPhase", buildGeneralAutoCreateConnPhase);
const Provider<const std::monostate> generalAutoCreateProvider("generalAutoCreate", runGeneralAutoCreate);

}  // namespace vessa
