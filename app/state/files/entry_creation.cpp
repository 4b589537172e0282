/*
 * Takes a new file or folder from the typed name to the refreshed listing. The caller filters the
 * name, awaits createEntry, then passes its outcome to finishEntryCreation, which shows the
 * message and gives back the new path. Files and folders have separate result types, both turned
 * into one EntryCreation early on, so the later steps handle a single set of outcomes.
 */
#include "state/files/entry_creation.h"

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/files/project_directory_provider.h"
#include "state/files/project_entry_creators.h"

namespace vessa {
namespace {

// Matches by name instead of casting the number, so the two result types may order their values
// differently. A type lacking one of these names does not compile.
template <class Result>
EntryCreation outcomeOf(Result result) {
  switch (result) {
    case Result::created: return EntryCreation::created;
    case Result::exists: return EntryCreation::exists;
    case Result::denied: return EntryCreation::denied;
    case Result::invalidName: return EntryCreation::invalidName;
    case Result::disconnected: return EntryCreation::disconnected;
    case Result::failed: return EntryCreation::failed;
  }
  // Reached only by a value outside the named six, which then counts as a failure.
  return EntryCreation::failed;
}

}  // namespace

std::string entryNameInput(std::string_view typed) {
  std::string kept;
  kept.reserve(typed.size());
  // Drops the slash and keeps what surrounds it: "src/main" becomes "srcmain". Going byte by byte
  // is fine for UTF-8, where a slash byte is never part of a longer character.
  for (char c : typed) {
    if (c != '/') kept += c;
  }
  return kept;
}

EntryPromptTexts entryPromptTexts(const AppLocalizations& texts, NewEntryKind kind) {
  if (kind == NewEntryKind::folder) return {std::string(texts.filesNewFolder()), std::string(texts.filesFolderName())};
  return {std::string(texts.filesNewFile()), std::string(texts.filesFileName())};
}

EntryCreation entryCreationOf(CreateFileResult result) { return outcomeOf(result); }
EntryCreation entryCreationOf(CreateDirectoryResult result) { return outcomeOf(result); }

EntryCreationReport entryCreationReport(const AppLocalizations& texts, NewEntryKind kind, EntryCreation outcome) {
  const bool folder = kind == NewEntryKind::folder;
  switch (outcome) {
    case EntryCreation::created:
      return {SnackBarKind::success, std::string(folder ? texts.filesFolderCreated() : texts.filesFileCreated())};
    case EntryCreation::exists: return {SnackBarKind::error, std::string(texts.filesNameAlreadyUseChoose())};
    case EntryCreation::denied:
      return {SnackBarKind::error, std::string(folder ? texts.filesTCreateFolderHere() : texts.filesCantCreateFileHere())};
    case EntryCreation::disconnected: return {SnackBarKind::error, std::string(texts.sessionHostNotConnected())};
    // Both leave the switch for the general message below, so the user isn't told that the name
    // was the cause.
    case EntryCreation::invalidName:
    case EntryCreation::failed: break;
  }
  return {SnackBarKind::error, std::string(folder ? texts.filesCouldnTCreateFolder() : texts.filesCouldntCreateFile())};
}

Task<EntryCreation> createEntry(ProviderContainer& container, NewEntryKind kind, std::string hostId, std::string name,
                                std::string folder) {
  if (kind == NewEntryKind::folder) {
    // The local holds the creator through the wait.
    auto creator = container.read(projectDirectoryCreatorProvider);
    co_return entryCreationOf(co_await creator->create(std::move(hostId), std::move(name), std::move(folder)));
  }
  auto creator = container.read(projectFileCreatorProvider);
  co_return entryCreationOf(co_await creator->create(std::move(hostId), std::move(name), std::move(folder)));
}

std::optional<std::string> finishEntryCreation(ProviderContainer& container, const AppLocalizations& texts,
                                               NewEntryKind kind, const std::string& hostId, const std::string& name,
                                               const std::string& folder, EntryCreation outcome) {
  auto& slot = *container.read(snackBarSlotProvider);
  const auto report = entryCreationReport(texts, kind, outcome);
  // A failure returns before the listings are touched, and the empty result tells the caller there
  // is no path to open.
  if (outcome != EntryCreation::created) {
    AppSnackBars::showError(slot, report.message);
    return std::nullopt;
  }
  // The limit is part of a listing's key, so it is looked up for each of the two variants. With
  // another limit the key would name a different listing and the current one would stay stale.
  for (bool showHidden : {false, true}) {
    const ProjectDirectoryLimitScope scope{hostId, folder, showHidden};
    const auto limit = projectDirectoryLimitIn(*container.read(projectDirectoryLimitsProvider), scope);
    container.invalidate(projectDirectoryProvider(ProjectDirectoryKey{hostId, limit, folder, showHidden}));
  }
  AppSnackBars::showSuccess(slot, report.message);
  // The host command trims the name, so the path must too: " notes " ends up as "notes".
  return childPath(folder, trimWhiteSpace(name));
}

}  // namespace vessa
