#include "state/host_setup/release_notes_sheet_model.h"

#include <utility>

#include "core/async/task.h"
#include "core/base/build_info.h"
#include "l10n/gen/app_localizations.h"
#include "state/host_setup/release_notes.h"
#include "state/settings/device_preferences.h"

namespace vessa {

namespace {

ReleaseNoteItemLook itemLook(const ReleaseNoteEntry& entry, bool current, const AppLocalizations& texts) {
  ReleaseNoteItemLook item;
  item.entry = entry;
  item.title = texts.releaseNotesBuildUpdateTitle(std::to_string(entry.build));
  item.versionLine = releaseNoteVersionLine(entry, texts);
  if (!entry.notes.empty()) item.notes = entry.notes;
  item.current = current;
  item.copyText = formatReleaseNoteForCopy(entry, current);
  return item;
}

// A failure shows even over an earlier value; a value shows while it reloads.
template <class T>
const T* settledValue(const AsyncValue<T>& state, bool& failed) {
  failed = state.hasError() && !state.isLoading();
  return failed ? nullptr : state.valueOrNull();
}

}  // namespace

std::string releaseNoteVersionLine(const ReleaseNoteEntry& entry, const AppLocalizations& texts) {
  if (entry.date.empty()) return texts.releaseNotesVersionOnly(entry.version);
  return texts.releaseNotesVersionAndDate(entry.version, entry.date);
}

ReleaseNotesSheetLook releaseNotesSheetLook(bool showAll, const AsyncValue<std::vector<ReleaseNoteEntry>>& notes,
                                            const AsyncValue<std::optional<ReleaseNoteEntry>>& current,
                                            const AppLocalizations& texts) {
  ReleaseNotesSheetLook look;
  look.title = showAll ? std::string(texts.releaseNotesFullHistoryTitle())
                       : texts.releaseNotesBuildUpdateTitle(std::to_string(appBuildNumber));
  look.toggleLabel =
      std::string(showAll ? texts.releaseNotesShowCurrentBuild() : texts.releaseNotesShowFullHistory());
  look.badgeLabel = std::string(texts.connectionDataRouteCurrent());
  look.copyTooltip = std::string(texts.releaseNotesCopyBuild());

  bool currentFailed = false;
  const auto* currentValue = settledValue(current, currentFailed);
  const ReleaseNoteEntry* running = currentValue != nullptr && *currentValue ? &**currentValue : nullptr;

  if (!showAll) {
    if (running != nullptr) {
      look.headerCopyText = formatReleaseNoteForCopy(*running, true);
      look.body = ReleaseNotesBodyKind::current;
      look.currentNote = itemLook(*running, true, texts);
    } else if (currentFailed) {
      look.body = ReleaseNotesBodyKind::failed;
      look.message = std::string(texts.releaseNotesLoadFailed());
    } else if (currentValue != nullptr) {
      look.body = ReleaseNotesBodyKind::empty;
      look.message = std::string(texts.releaseNotesNone());
    }
    return look;
  }

  bool notesFailed = false;
  const auto* entries = settledValue(notes, notesFailed);
  if (notesFailed) {
    look.body = ReleaseNotesBodyKind::failed;
    look.message = std::string(texts.releaseNotesLoadFailed());
  } else if (entries != nullptr && entries->empty()) {
    look.body = ReleaseNotesBodyKind::empty;
    look.message = std::string(texts.releaseNotesNone());
  } else if (entries != nullptr) {
    look.body = ReleaseNotesBodyKind::history;
    look.history.reserve(entries->size());
    // The document is newest first; the sheet reads as a history, oldest first.
    for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) {
      const bool isCurrent = running != nullptr && entry->build == running->build;
      look.history.push_back(itemLook(*entry, isCurrent, texts));
    }
  }
  return look;
}

double releaseNotesEntryFontSize(std::string_view label) {
  if (label.size() <= 2) return 13;
  if (label.size() == 3) return 12;
  return 10.5;
}

ReleaseNotesEntryLook releaseNotesEntryLook(const AppLocalizations& texts) {
  const std::string build = std::to_string(appBuildNumber);
  return {build, releaseNotesEntryFontSize(build), texts.releaseNotesBuildTooltip(build, appVersion)};
}

ReleaseNotesSheetModel::ReleaseNotesSheetModel(ProviderContainer& container,
                                               std::shared_ptr<const AppLocalizations> texts)
    : container_(container),
      texts_(std::move(texts)),
      showAll_(container_.read(devicePreferencesProvider)->releaseNotesShowAll) {
  notes_ = container_.listen(releaseNotesProvider, [this](const auto&, const auto&) { changed(); });
  current_ = container_.listen(currentReleaseNoteProvider, [this](const auto&, const auto&) { changed(); });
}

ReleaseNotesSheetModel::~ReleaseNotesSheetModel() {
  notes_.close();
  current_.close();
}

void ReleaseNotesSheetModel::changed() {
  if (onChanged_) onChanged_();
}

void ReleaseNotesSheetModel::toggleShowAll() {
  showAll_ = !showAll_;
  auto write = [](Future<void> written) -> Task<void> { co_await std::move(written); };
  spawn(write(container_.read(devicePreferencesProvider.notifier())->setReleaseNotesShowAll(showAll_)),
        "release notes mode");
  changed();
}

ReleaseNotesSheetLook ReleaseNotesSheetModel::look() const {
  return releaseNotesSheetLook(showAll_, container_.read(releaseNotesProvider),
                               *container_.read(currentReleaseNoteProvider), *texts_);
}

}  // namespace vessa
