#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "l10n/message_table.h"

namespace vessa {

// Template `id` of the table with the arguments spliced in. Arguments are
// never parsed: braces and apostrophes in them show as given. An integer
// placeholder prints plain digits; a number placeholder and the plural
// choice follow the locale `localeName`.
std::string assembleMessage(const MessageTable& table, std::string_view localeName, std::size_t id,
                            std::initializer_list<MessageArgument> arguments);

}  // namespace vessa
