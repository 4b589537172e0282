/*
 * Writes the file browser's place in a project and reads it back from the project's navigation
 * row. Writes go through the navigation writer, at once or after a quiet period, and the state is
 * noted in lastWritten_ before it is stored. A reader can then tell its own write coming back from
 * a change made elsewhere. The presentation takes a separate path, straight to the database. The
 * two providers at the end watch the row and turn it into values for the view.
 */
#include "state/files/file_browser_nav_writer.h"

#include <utility>

#include "core/base/log.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"

namespace vessa {
namespace {

// None while the row loads, and without one.
std::optional<NavigationProjectState> storedRow(Ref& ref, const std::string& projectId) {
  const auto row = ref.watch(projectNavigationStateProvider(projectId));
  const auto* stored = row.valueOrNull();
  return stored != nullptr ? *stored : std::nullopt;
}

}  // namespace

bool isRemoteFileBrowserChange(const std::optional<FileBrowserNavState>& incoming,
                               const std::optional<FileBrowserNavState>& lastWritten) {
  // A write that comes back unchanged equals the last one and is no remote change. Two absent
  // states are equal as well.
  return incoming != lastWritten;
}

FileBrowserNavWriter::FileBrowserNavWriter(Ref ref) : ref_(std::move(ref)) {}

FileBrowserNavWriter::~FileBrowserNavWriter() { dispose(); }

Future<void> FileBrowserNavWriter::store(const std::string& projectId, const FileBrowserNavState& state) {
  // The navigation writer logs and swallows its own failures.
  return ref_.read(activeNavigationWriterProvider)->setFileBrowserState(projectId, state).start();
}

Future<void> FileBrowserNavWriter::writeNow(const std::string& projectId, FileBrowserNavState state) {
  // The waiting timer goes first, or its older state would be stored after this one.
  timers_.erase(projectId);
  lastWritten_.insert_or_assign(projectId, state);
  return store(projectId, state);
}

void FileBrowserNavWriter::writeDebounced(const std::string& projectId, FileBrowserNavState state) {
  lastWritten_.insert_or_assign(projectId, state);
  // Replacing the entry restarts the wait: states at 0, 0.4 and 0.9 seconds give one write at
  // about 1.9 seconds, with the last state.
  timers_.insert_or_assign(projectId, Timer::oneShot(kQuietPeriod, [this, projectId, state = std::move(state)] {
                             // The running timer outlives its entry until this returns.
                             timers_.erase(projectId);
                             store(projectId, state);
                           }));
}

void FileBrowserNavWriter::flush(const std::string& projectId) {
  // Erasing tells whether a state was waiting, so a second flush in a row writes nothing.
  if (timers_.erase(projectId) == 0) return;
  const auto last = lastWritten_.find(projectId);
  if (last != lastWritten_.end()) store(projectId, last->second);
}

Future<void> FileBrowserNavWriter::setLocalPresentation(const std::string& projectId, bool open,
                                                        std::optional<bool> fullscreen,
                                                        std::optional<FileDockGeometry> geometry) {
  auto database = ref_.read(databaseProvider);
  const std::string profile = *ref_.read(navigationProfileIdProvider);
  return database->setLocalFileBrowserPresentation(profile, projectId, open, fullscreen, geometry).start();
}

Task<std::optional<FileBrowserNavState>> FileBrowserNavWriter::currentState(std::string projectId) const {
  // Both reads happen before the wait, and the local keeps the database for its length.
  auto database = ref_.read(databaseProvider);
  const std::string profile = *ref_.read(navigationProfileIdProvider);
  const auto row = co_await database->projectNavigationState(profile, std::move(projectId));
  if (!row) co_return std::nullopt;
  co_return FileBrowserNavState::decode(row->fileBrowserState);
}

std::optional<FileBrowserNavState> FileBrowserNavWriter::lastWritten(const std::string& projectId) const {
  const auto found = lastWritten_.find(projectId);
  if (found == lastWritten_.end()) return std::nullopt;
  return found->second;
}

// The timers' callbacks point at this object, so they must be gone before it is; the destructor
// calls this for that reason.
void FileBrowserNavWriter::dispose() { timers_.clear(); }

const Provider<FileBrowserNavWriter> fileBrowserNavWriterProvider("fileBrowserNavWriter", [](Ref ref) {
  auto writer = std::make_shared<FileBrowserNavWriter>(ref);
  // The callback holds the writer weakly, so registering it does not extend the writer's life.
  ref.onDispose([weak = std::weak_ptr<FileBrowserNavWriter>(writer)] {
    if (auto writer = weak.lock()) writer->dispose();
  });
  return writer;
});

const ProviderFamily<Provider<const std::optional<FileBrowserNavState>>, std::string> fileBrowserNavStateProvider(
    "fileBrowserNavState",
    [](Ref ref, const std::string& projectId) {
      // Watching the row makes this value follow later changes to it.
      const auto stored = storedRow(ref, projectId);
      if (!stored) return std::make_shared<const std::optional<FileBrowserNavState>>();
      return std::make_shared<const std::optional<FileBrowserNavState>>(
          FileBrowserNavState::decode(stored->fileBrowserState));
    },
    {.autoDispose = true});

const ProviderFamily<Provider<const FileBrowserPresentation>, std::string> localFileBrowserPresentationProvider(
    "localFileBrowserPresentation",
    [](Ref ref, const std::string& projectId) {
      FileBrowserPresentation presentation;
      if (const auto stored = storedRow(ref, projectId)) {
        const auto& row = *stored;
        presentation.open = row.localFileBrowserOpen;
        presentation.fullscreen = row.localFileBrowserFullscreen;
        // 1 is the stack; any other stored number reads as the sheet.
        presentation.geometry = row.localFileBrowserGeometry == 1 ? FileDockGeometry::stack : FileDockGeometry::sheet;
      }
      return std::make_shared<const FileBrowserPresentation>(presentation);
    },
    {.autoDispose = true});

}  // namespace vessa
