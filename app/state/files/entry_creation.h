#pragma once

// Making a new file or folder from a folder view: the name the prompt
// accepts, the words of each outcome, and what a success changes.

#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "domain/files/project_directory.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

class AppLocalizations;

enum class NewEntryKind { folder, file };

// The name field as typed: "/" never gets in.
std::string entryNameInput(std::string_view typed);

// The prompt's title and field hint for the kind.
struct EntryPromptTexts {
  std::string title;
  std::string hint;
};
EntryPromptTexts entryPromptTexts(const AppLocalizations& texts, NewEntryKind kind);

// One outcome, the same six for files and folders.
enum class EntryCreation { created, exists, denied, invalidName, disconnected, failed };
EntryCreation entryCreationOf(CreateFileResult result);
EntryCreation entryCreationOf(CreateDirectoryResult result);

struct EntryCreationReport {
  SnackBarKind kind = SnackBarKind::error;
  std::string message;
  bool operator==(const EntryCreationReport&) const = default;
};
EntryCreationReport entryCreationReport(const AppLocalizations& texts, NewEntryKind kind, EntryCreation outcome);

// Runs the creator of the kind for `name` (trimmed by the host command) in
// `folder`.
Task<EntryCreation> createEntry(ProviderContainer& container, NewEntryKind kind, std::string hostId, std::string name,
                                std::string folder);

// Reports the outcome in a bar; on success refreshes the folder's listings
// with and without hidden entries (each at its own limit) and answers the
// new entry's path.
std::optional<std::string> finishEntryCreation(ProviderContainer& container, const AppLocalizations& texts,
                                               NewEntryKind kind, const std::string& hostId, const std::string& name,
                                               const std::string& folder, EntryCreation outcome);

}  // namespace vessa
