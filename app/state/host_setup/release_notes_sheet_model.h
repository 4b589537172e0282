#pragma once

// The release-notes sheet without GTK: the running build's note or the whole
// history, oldest build first, with the running build marked, and the mode
// the device remembers between openings.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async_value.h"
#include "core/providers/provider_container.h"
#include "domain/host_setup/release_notes.h"

namespace vessa {

class AppLocalizations;

// "Version 1.11.25 · 2026-01-02", or "Version 1.11.25" without a date.
std::string releaseNoteVersionLine(const ReleaseNoteEntry& entry, const AppLocalizations& texts);

// One build's note as the sheet shows it.
struct ReleaseNoteItemLook {
  ReleaseNoteEntry entry;
  // "Build 264 Update".
  std::string title;
  std::string versionLine;
  // None when the note has no text.
  std::optional<std::string> notes;
  // The running build: the badge, and "Current build: Yes" when copied.
  bool current = false;
  std::string copyText;

  bool operator==(const ReleaseNoteItemLook&) const = default;
};

enum class ReleaseNotesBodyKind { loading, failed, empty, current, history };

struct ReleaseNotesSheetLook {
  std::string title;
  // The header's copy button, for the running build's note: only while the
  // current build is shown and its note has loaded.
  std::optional<std::string> headerCopyText;
  ReleaseNotesBodyKind body = ReleaseNotesBodyKind::loading;
  // The failed or empty body's text.
  std::optional<std::string> message;
  // The current body.
  std::optional<ReleaseNoteItemLook> currentNote;
  // The history body, oldest build first.
  std::vector<ReleaseNoteItemLook> history;
  std::string toggleLabel;
  std::string badgeLabel;
  std::string copyTooltip;

  bool operator==(const ReleaseNotesSheetLook&) const = default;
};

// `notes` is the parsed document, newest first; `current` the running
// build's note derived from it.
ReleaseNotesSheetLook releaseNotesSheetLook(bool showAll, const AsyncValue<std::vector<ReleaseNoteEntry>>& notes,
                                            const AsyncValue<std::optional<ReleaseNoteEntry>>& current,
                                            const AppLocalizations& texts);

// The operation bar's button that opens the sheet: the running build's
// number, smaller as it grows longer, and a tooltip naming the version.
struct ReleaseNotesEntryLook {
  std::string label;
  double fontSize = 13;
  std::string tooltip;
  bool operator==(const ReleaseNotesEntryLook&) const = default;
};
// 13 for up to two characters, 12 for three, 10.5 for more.
double releaseNotesEntryFontSize(std::string_view label);
ReleaseNotesEntryLook releaseNotesEntryLook(const AppLocalizations& texts);

// One opening of the sheet: the mode is read once from the device
// preferences, and the toggle both flips it and stores it for the next one.
class ReleaseNotesSheetModel {
 public:
  ReleaseNotesSheetModel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts);
  ~ReleaseNotesSheetModel();
  ReleaseNotesSheetModel(const ReleaseNotesSheetModel&) = delete;
  ReleaseNotesSheetModel& operator=(const ReleaseNotesSheetModel&) = delete;

  bool showAll() const { return showAll_; }
  void toggleShowAll();
  ReleaseNotesSheetLook look() const;

  // Heard when the mode or the loaded notes change.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

 private:
  void changed();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  bool showAll_ = false;
  ProviderSubscription notes_;
  ProviderSubscription current_;
  std::function<void()> onChanged_;
};

}  // namespace vessa
