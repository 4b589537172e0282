#include "state/files/file_dock.h"

#include <algorithm>
#include <utility>

#include "state/app_core/core_providers.h"
#include "state/navigation/nav_context.h"

namespace vessa {

FileBrowserSeed fileBrowserSeedOf(const std::optional<FileBrowserNavState>& navigation) {
  if (!navigation) return {};
  return {navigation->dirPath,    navigation->filePath,   navigation->fileLine,
          navigation->fileSourceOnly, navigation->showHidden, navigation->selectedPath};
}

namespace {

FileDockState withParkedLimit(FileDockState state) {
  auto parked = [&] { return state.instances.size() - (state.presented ? 1 : 0); };
  for (auto it = state.instances.begin(); it != state.instances.end() && parked() > FileDockNotifier::kParkedLimit;) {
    it = state.presented && it->origin == *state.presented ? it + 1 : state.instances.erase(it);
  }
  return state;
}

}  // namespace

const FileDockInstance* FileDockState::find(const RootOrigin& origin) const {
  for (const auto& instance : instances) {
    if (instance.origin == origin) return &instance;
  }
  return nullptr;
}

const FileDockInstance* FileDockState::presentedInstance() const { return presented ? find(*presented) : nullptr; }

void FileDockNotifier::present(const RootOrigin& origin, FileDockGeometry geometry, std::string hostId,
                               FilePinContext pinContext, std::string projectId, std::string path,
                               FileBrowserSeed seed) {
  auto next = state();
  auto found = std::find_if(next.instances.begin(), next.instances.end(),
                            [&](const FileDockInstance& instance) { return instance.origin == origin; });
  FileDockInstance shown;
  if (found != next.instances.end()) {
    // An instance coming back keeps where its user left it.
    shown = *found;
    next.instances.erase(found);
  } else {
    shown = {origin, geometry, std::move(hostId), std::move(pinContext), std::move(projectId), std::move(path),
             std::move(seed)};
  }
  shown.geometry = geometry;
  next.instances.push_back(std::move(shown));
  next.presented = origin;
  setState(withParkedLimit(std::move(next)));
}

void FileDockNotifier::presentFile(const RootOrigin& origin, FileDockGeometry geometry, std::string hostId,
                                   FilePinContext pinContext, std::string projectId, std::string path,
                                   FileBrowserSeed seed) {
  auto next = state();
  std::erase_if(next.instances, [&](const FileDockInstance& instance) { return instance.origin == origin; });
  next.instances.push_back({origin, geometry, std::move(hostId), std::move(pinContext), std::move(projectId),
                            std::move(path), std::move(seed)});
  next.presented = origin;
  setState(withParkedLimit(std::move(next)));
}

void FileDockNotifier::parkPresented() {
  if (!state().presented) return;
  auto next = state();
  next.presented.reset();
  setState(withParkedLimit(std::move(next)));
}

void FileDockNotifier::closeForHost(const std::string& hostId) {
  auto next = state();
  std::erase_if(next.instances, [&](const FileDockInstance& instance) { return instance.hostId == hostId; });
  if (next.presented && next.find(*next.presented) == nullptr) next.presented.reset();
  setState(std::move(next));
}

std::shared_ptr<const std::optional<FileBrowserNavState>> buildFileBrowserNavState(Ref ref,
                                                                                   const std::string& projectId) {
  const auto row = ref.watch(projectNavigationStateProvider(projectId));
  const auto* stored = row.valueOrNull();
  if (stored == nullptr || !stored->has_value()) return std::make_shared<const std::optional<FileBrowserNavState>>();
  return std::make_shared<const std::optional<FileBrowserNavState>>(
      FileBrowserNavState::decode((*stored)->fileBrowserState));
}

std::shared_ptr<const FileBrowserPresentation> buildLocalFileBrowserPresentation(Ref ref,
                                                                                 const std::string& projectId) {
  const auto row = ref.watch(projectNavigationStateProvider(projectId));
  const auto* stored = row.valueOrNull();
  FileBrowserPresentation presentation;
  if (stored != nullptr && stored->has_value()) {
    const auto& state = **stored;
    presentation.open = state.localFileBrowserOpen;
    presentation.fullscreen = state.localFileBrowserFullscreen;
    presentation.geometry = state.localFileBrowserGeometry == 1 ? FileDockGeometry::stack : FileDockGeometry::sheet;
  }
  return std::make_shared<const FileBrowserPresentation>(presentation);
}

Task<void> presentProjectFilesSheet(ProviderContainer& container, std::string hostId, std::string projectId,
                                    std::string path, FilePinContext pinContext) {
  auto database = container.read(databaseProvider);
  const auto profileId = *container.read(navigationProfileIdProvider);
  auto row = co_await database->projectNavigationState(profileId, projectId);
  std::optional<FileBrowserNavState> navigation;
  if (row) navigation = FileBrowserNavState::decode(row->fileBrowserState);
  RootOrigin origin;
  origin.projectId = projectId;
  container.read(fileDockProvider.notifier())
      ->present(origin, FileDockGeometry::sheet, std::move(hostId), std::move(pinContext), std::move(projectId),
                std::move(path), fileBrowserSeedOf(navigation));
}

const NotifierProvider<FileDockNotifier> fileDockProvider("fileDock");
const ProviderFamily<Provider<const std::optional<FileBrowserNavState>>, std::string> fileBrowserNavStateProvider("fileBrowserNavState", buildFileBrowserNavState, {.autoDispose = true});
const ProviderFamily<Provider<const FileBrowserPresentation>, std::string> localFileBrowserPresentationProvider("localFileBrowserPresentation", buildLocalFileBrowserPresentation,
                                         {.autoDispose = true});

}  // namespace vessa
