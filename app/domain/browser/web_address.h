#pragma once

#include <string>
#include <string_view>

namespace vessa {

// An address short enough for a bar: at most 64 UTF-16 units, keeping the
// scheme, the authority and the last path segment around "/…/" when they
// fit, else the scheme and authority, else the first 63 units, each cut
// marked with "…".
std::string elideUrlMiddle(std::string_view address);

// Names the static preview server always serves (pictures, PDFs, audio and
// video), compared without regard to case.
bool shouldForceStaticWebPreview(std::string_view name);

}  // namespace vessa
