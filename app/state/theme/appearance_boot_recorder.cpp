/*
 * Saves the appearance choices when one of them changes. The listeners all end in capture(), which
 * builds a full snapshot through resolve(), compares it with the last one it handed over and
 * starts a save without waiting. Until the preferences row has loaded, resolve() gives nothing and
 * no save starts.
 */
#include "state/theme/appearance_boot_recorder.h"

#include <tuple>

#include "core/base/log.h"
#include "core/async/task.h"
#include "state/app_core/appearance_boot_snapshot_provider.h"
#include "state/app_core/core_providers.h"
#include "state/settings/device_preferences.h"
#include "state/theme/theme_providers.h"

namespace vessa {

namespace {

// Both arguments are taken by value because the coroutine can outlive the capture() that started
// it; its frame then owns the store reference and the snapshot until the save ends.
Task<void> save(std::shared_ptr<ConfigStore> store, AppearanceBootSnapshot snapshot) {
  try {
    co_await store->saveAppearanceBoot(std::move(snapshot));
  } catch (...) {
    // The snapshot itself stays out of the log: it names the user's choices.
    logFailure("appearanceBoot", "save failed", std::current_exception());
  }
}

}  // namespace

std::optional<AppearanceBootSnapshot> AppearanceBootRecorder::resolve() const {
  if (!ref_.read(devicePreferencesRowProvider).hasValue()) return std::nullopt;
  auto prefs = ref_.read(devicePreferencesProvider);
  auto accents = ref_.read(systemAccentSeedProvider);
  // The first snapshot builds on the one the application started with, later ones on the last one
  // captured.
  AppearanceBootSnapshot base = lastStored_ ? *lastStored_ : *ref_.read(appearanceBootSnapshotProvider);
  AppearanceBootSnapshot changes;
  changes.themeMode = std::string(valueName(prefs->themeMode));
  changes.uiScaleMode = std::string(valueName(prefs->uiScaleMode));
  changes.themeSeed = prefs->themeSeed;
  if (accents->light) changes.systemAccentLight = *accents->light;
  if (accents->dark) changes.systemAccentDark = *accents->dark;
  // Having no language is a choice too, so it is passed on even when empty, unlike the accents,
  // which are put in only when known.
  return base.copyWith(changes).withAppLanguage(prefs->appLanguage);
}

void AppearanceBootRecorder::capture() {
  auto next = resolve();
  if (!next || next == lastStored_) return;
  // Set before the write finishes, so a second listener that fires for the same change finds an
  // equal snapshot and starts no second save.
  lastStored_ = next;
  spawn(save(ref_.read(configStoreProvider), *next), "appearanceBoot save");
}

const Provider<AppearanceBootRecorder> appearanceBootRecorderProvider("appearanceBootRecorder", [](Ref ref) {
  auto recorder = std::make_shared<AppearanceBootRecorder>(ref);
  // The listeners hold the recorder weakly: they do not keep it alive, and one that fires after it
  // is gone does nothing.
  std::weak_ptr<AppearanceBootRecorder> weak = recorder;
  auto capture = [weak] {
    if (auto alive = weak.lock()) alive->capture();
  };
  // The row's arrival needs its own listener: a capture() before it gave up, and the selected
  // preferences need not change when it loads.
  ref.listen(devicePreferencesRowProvider, [capture](const auto&, const auto&) { capture(); });
  ref.listen(devicePreferencesProvider.select([](const auto& prefs) {
    return std::make_tuple(prefs->themeMode, prefs->uiScaleMode, prefs->themeSeed, prefs->appLanguage);
  }),
             std::function<void(const std::optional<std::tuple<ThemeMode, UiScaleMode, std::string,
                                                               std::optional<std::string>>>&,
                                const std::tuple<ThemeMode, UiScaleMode, std::string, std::optional<std::string>>&)>(
                 [capture](const auto&, const auto&) { capture(); }));
  ref.listen(systemAccentSeedProvider, [capture](const auto&, const auto&) { capture(); });
  // Covers a row that had already loaded before the recorder was built.
  recorder->capture();
  return recorder;
});

}  // namespace vessa
