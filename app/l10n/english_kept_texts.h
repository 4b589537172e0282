#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "l10n/gen/app_localizations.h"

namespace vessa {

// Texts that state code keeps in English (they are logged, compared or sent
// to a host) and a view words again in the user's language.

// A catalogue message without arguments, as a member to call.
using FixedText = std::string_view (AppLocalizations::*)() const noexcept;
// A catalogue message with one argument.
using OneArgumentText = std::string (AppLocalizations::*)(std::string_view) const;

// `message` in the words of `texts` when it is the English text of one of
// `known`; nothing otherwise.
std::optional<std::string> rewordedFromEnglish(const AppLocalizations& texts, std::string_view message,
                                               std::span<const FixedText> known);

// `message` in the words of `texts` when it is the English text of `text`
// around some argument, which is kept as it came; nothing otherwise.
std::optional<std::string> rewordedFromEnglish(const AppLocalizations& texts, std::string_view message,
                                               OneArgumentText text);

}  // namespace vessa
