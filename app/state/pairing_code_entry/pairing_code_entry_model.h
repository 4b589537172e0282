#pragma once

// What the pairing code entry shows and when it may submit. GTK-free so the
// rules are tested without a window.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

class AppLocalizations;

struct PairingCodeEntryModel {
  std::string heading;
  std::string subheading;
  std::string hint;
  std::string connectLabel;
  bool canSubmit = false;
  bool showsProgress = false;
  std::optional<std::string> error;
  bool operator==(const PairingCodeEntryModel&) const = default;
};

// Not busy, and the trimmed text is 6 or 9 characters long.
bool pairingCodeEntryCanSubmit(std::string_view text, bool busy);
// The ninth character submits without a press of the button.
bool pairingCodeEntrySubmitsByItself(std::string_view text);

PairingCodeEntryModel pairingCodeEntryModel(std::string_view text, bool busy, const std::optional<std::string>& error,
                                            const AppLocalizations& texts);

}  // namespace vessa
