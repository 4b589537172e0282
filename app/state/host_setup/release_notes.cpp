#include "state/host_setup/release_notes.h"

#include <memory>
#include <string>
#include <utility>

#include "core/async/worker_pool.h"
#include "platform/assets.h"

namespace vessa {
namespace {

constexpr char kReleaseNotesAsset[] = "release_notes.json";

Task<std::vector<ReleaseNoteEntry>> loadReleaseNotes(Ref) {
  std::string document = co_await loadAssetText(kReleaseNotesAsset);
  auto parse = [document = std::move(document)] { return parseReleaseNotes(document); };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

}  // namespace

const FutureProvider<std::vector<ReleaseNoteEntry>> releaseNotesProvider("releaseNotes", loadReleaseNotes,
                                                                         {.retry = noRetryPolicy});

const Provider<const AsyncValue<std::optional<ReleaseNoteEntry>>> currentReleaseNoteProvider(
    "currentReleaseNote", [](Ref ref) {
      using Current = AsyncValue<std::optional<ReleaseNoteEntry>>;
      const AsyncValue<std::vector<ReleaseNoteEntry>> notes = ref.watch(releaseNotesProvider);
      if (const auto* entries = notes.valueOrNull()) {
        return std::make_shared<const Current>(Current::data(currentReleaseNote(*entries)));
      }
      if (notes.hasError()) return std::make_shared<const Current>(Current::error(notes.error()));
      return std::make_shared<const Current>(Current::loading());
    });

}  // namespace vessa
