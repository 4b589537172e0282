/*
 * Offers the panel's modes as labelled menu entries and turns the string the dialog closed with
 * back into a mode. The two functions share no table: each spells out the same four value strings,
 * so a value changed in one must change in the other.
 */
#include "state/frame_bars/input_assist_menu.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::vector<InputAssistMenuChoice> inputAssistMenuChoices(const AppLocalizations& texts) {
  return {
      {std::string(texts.shellQuickKeys()), "keys", InputAssistMode::keys},
      {std::string(texts.shellActions()), "actions", InputAssistMode::actions},
      {std::string(texts.profileKeyboard()), "keyboard", InputAssistMode::keyboard},
      {std::string(texts.shellHide()), "hidden", InputAssistMode::hidden},
  };
}

std::optional<InputAssistMode> inputAssistMenuResult(const std::optional<std::string>& closedWith) {
  if (!closedWith) return std::nullopt;
  for (const auto& [value, mode] : {std::pair{"keys", InputAssistMode::keys}, std::pair{"actions", InputAssistMode::actions},
                                    std::pair{"keyboard", InputAssistMode::keyboard},
                                    std::pair{"hidden", InputAssistMode::hidden}}) {
    if (*closedWith == value) return mode;
  }
  // An unknown string gives none, as a missing one does; it is not taken for "hidden".
  return std::nullopt;
}

}  // namespace vessa
