#pragma once

#include <string_view>

namespace vessa {

// Absolute, without empty, "." or ".." segments ("/" itself has an empty
// one): a path a host resolves to exactly the place it names.
bool isPlainAbsolutePath(std::string_view path);

// A C0 control character or DEL, which a terminal or a log line would act on.
bool hasControlCharacter(std::string_view text);

}  // namespace vessa
