/*
 * Runs one coroutine for folders and files alike: prompt for a name, create the entry, then finish
 * with the outcome. The kind selects the texts, the icon and what is created, and the two public
 * functions only fix that kind.
 */
#include "ui/files/create_entry_flows.h"

#include "l10n/gen/app_localizations.h"
#include "state/files/entry_creation.h"
#include "ui/files/entry_name_prompt.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

// Context and strings are taken by value, so the coroutine keeps its own copies while suspended.
Task<std::optional<std::string>> createEntryFlow(FrameContext context, NewEntryKind kind, std::string hostId,
                                                 std::string folder) {
  const auto texts = context.l10n.l10n();
  const auto overlay = context.overlay.weakRef();
  const auto prompt = entryPromptTexts(*texts, kind);
  const auto name = co_await promptEntryName(context.overlay, *texts, context.theme, prompt.hint,
                                             kind == NewEntryKind::folder ? KitIcon::createNewFolder : KitIcon::noteAdd,
                                             prompt.title);
  // Checked before the request, so nothing is created when the overlay went while the prompt was
  // open.
  if (!name || !overlay) co_return std::nullopt;
  const auto outcome = co_await createEntry(context.container, kind, hostId, *name, folder);
  // The request has already run here, so an entry may exist although none is answered.
  if (!overlay) co_return std::nullopt;
  co_return finishEntryCreation(context.container, *texts, kind, hostId, *name, folder, outcome);
}

}  // namespace

Task<std::optional<std::string>> createFolderFlow(FrameContext context, std::string hostId, std::string folder) {
  return createEntryFlow(std::move(context), NewEntryKind::folder, std::move(hostId), std::move(folder));
}

Task<std::optional<std::string>> createFileFlow(FrameContext context, std::string hostId, std::string folder) {
  return createEntryFlow(std::move(context), NewEntryKind::file, std::move(hostId), std::move(folder));
}

}  // namespace vessa::ui
