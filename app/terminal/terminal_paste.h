#pragma once

#include <string>
#include <string_view>

namespace vessa {

// Text that is safe to bracket as a paste: without ESC and the C1 controls
// (U+0080 to U+009F) it can neither end the bracket early nor send a
// sequence of its own. Everything else, line feeds and tabs included, stays.
std::string pasteSafeText(std::string_view text);

}  // namespace vessa
