/*
 * Derives the texts and the state of the code entry from the typed text, the busy flag and the
 * last error, and holds nothing itself.
 */
#include "state/pairing_code_entry/pairing_code_entry_model.h"

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// Only the ends are trimmed, and characters are counted without checking for digits: " 123456 "
// gives 6.
std::size_t trimmedLength(std::string_view text) { return trimWhiteSpace(text).size(); }

}  // namespace

bool pairingCodeEntryCanSubmit(std::string_view text, bool busy) {
  const std::size_t length = trimmedLength(text);
  return !busy && (length == 6 || length == 9);
}

// Six characters do not submit by themselves, as they may be the start of nine. The busy flag
// plays no part here.
bool pairingCodeEntrySubmitsByItself(std::string_view text) { return trimmedLength(text) == 9; }

PairingCodeEntryModel pairingCodeEntryModel(std::string_view text, bool busy, const std::optional<std::string>& error,
                                            const AppLocalizations& texts) {
  PairingCodeEntryModel model;
  model.heading = texts.commonEnterCodePhone();
  model.subheading = texts.commonPhoneOpenVessaLink();
  model.hint = texts.commonDigitCode();
  model.connectLabel = texts.commonConnect();
  model.canSubmit = pairingCodeEntryCanSubmit(text, busy);
  model.showsProgress = busy;
  model.error = error;
  return model;
}

}  // namespace vessa
