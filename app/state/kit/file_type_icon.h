#pragma once

#include <string_view>

#include "state/kit/kit_icon.h"

namespace vessa {

// The glyph for a file by its name: by the lower-case extension after the
// last "." (one at position 0 does not count, so ".env" has none), and for
// names without one by the whole lower-case name (dotfiles, Makefile,
// licences); a generic file glyph for anything else.
KitIcon fileTypeIcon(std::string_view fileName);

}  // namespace vessa
