/*
 * Connects the category ids of a work summary to the words of the localisation catalogue. A
 * constant table pairs each id with two catalogue member functions; the returned callbacks look an
 * id up there and call the matching function on the catalogue they captured.
 */
#include "state/work_runs/work_summary_texts.h"

#include <array>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// Member pointers rather than finished strings: the words are fetched at each call, and one
// constant table serves whichever catalogue is passed in.
struct CategoryTexts {
  std::string_view id;
  std::string (AppLocalizations::*label)(std::int64_t) const;
  std::string_view (AppLocalizations::*noun)() const noexcept;
};

// A category without a row here has no words: its label falls back to the bare count and its noun
// to an empty string.
constexpr std::array kCategoryTexts{
    CategoryTexts{"edit", &AppLocalizations::chatEdits, &AppLocalizations::chatEdits2},
    CategoryTexts{"command", &AppLocalizations::chatCommands, &AppLocalizations::chatCommands2},
    CategoryTexts{"read", &AppLocalizations::chatReads, &AppLocalizations::chatReads2},
    CategoryTexts{"search", &AppLocalizations::chatSearches, &AppLocalizations::chatSearches2},
    CategoryTexts{"agent", &AppLocalizations::chatAgents, &AppLocalizations::chatAgents2},
    CategoryTexts{"todo", &AppLocalizations::chatTodos, &AppLocalizations::chatTodos2},
    CategoryTexts{"webSearch", &AppLocalizations::chatWebSearches, &AppLocalizations::chatWebSearches2},
    CategoryTexts{"webFetch", &AppLocalizations::chatWebFetches, &AppLocalizations::chatWebFetches2},
    CategoryTexts{"plan", &AppLocalizations::chatPlans, &AppLocalizations::chatPlans2},
    CategoryTexts{"question", &AppLocalizations::chatQuestions, &AppLocalizations::chatQuestions2},
    CategoryTexts{"skill", &AppLocalizations::chatSkills, &AppLocalizations::chatSkills2},
    CategoryTexts{"attachment", &AppLocalizations::chatAttachments, &AppLocalizations::chatAttachments2},
    CategoryTexts{"wakeup", &AppLocalizations::chatWakeups, &AppLocalizations::chatWakeups2},
    CategoryTexts{"note", &AppLocalizations::chatNotes, &AppLocalizations::chatNotes2},
};

// Ids match exactly, case included. The result points into the constant table, so it stays valid
// after the call.
const CategoryTexts* textsOf(std::string_view id) {
  for (const CategoryTexts& entry : kCategoryTexts) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

WorkSummaryTexts workSummaryTextsOf(const AppLocalizations& texts) {
  const AppLocalizations* catalogue = &texts;
  // The domain asks only for its built-in ids; an unknown one shows the bare
  // count rather than a wrong word.
  return WorkSummaryTexts{
      .label =
          [catalogue](std::string_view id, std::int64_t count) {
            const CategoryTexts* entry = textsOf(id);
            // The parentheses are needed because a call binds tighter than ->*. For "edit" and 3
            // this calls chatEdits(3); for an id not in the table it gives "3".
            return entry != nullptr ? (catalogue->*entry->label)(count) : std::to_string(count);
          },
      .noun =
          [catalogue](std::string_view id) {
            const CategoryTexts* entry = textsOf(id);
            // The accessor returns a view, so it is copied to give both branches the same type.
            return entry != nullptr ? std::string((catalogue->*entry->noun)()) : std::string();
          },
      .steps = [catalogue](std::int64_t count) { return catalogue->chatSteps(count); },
  };
}

}  // namespace vessa
