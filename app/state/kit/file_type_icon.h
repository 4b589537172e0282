#pragma once

#include <string_view>

#include "state/kit/kit_icon.h"

namespace vessa {

// The glyph for a file by its name: by the lower-case extension after the
// last "." (one at position 0 does not count, so ".env" has none; nor does
// a name ending in "."), the document glyph for an extension of no known
// type, and for names without one `extensionlessIcon`.
KitIcon fileTypeIcon(std::string_view fileName);

// Dot files are configuration; build files, licences and the usual project
// texts go by their whole lower-case name; anything else is a document.
KitIcon extensionlessIcon(std::string_view fileName);

}  // namespace vessa
