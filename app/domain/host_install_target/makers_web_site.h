#pragma once

#include <string_view>

namespace vessa {

// The makers' web site (scheme and host). It sits this low because the
// install texts are built in the domain layer; config/sign_in/legal_links.h
// hands the same value to the layers above.
inline constexpr std::string_view kMakersWebSiteAddress = "https://vessalink.app";

}  // namespace vessa
