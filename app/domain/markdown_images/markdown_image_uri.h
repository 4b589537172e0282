#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Whether an image is drawn as SVG: a data URI by its media type, any other
// URI by its path's extension (".svg", ".svgz"), case aside.
bool isSvgImageUri(std::string_view uri);

// The URI's scheme, lower-cased; empty for a relative reference.
std::string imageUriScheme(std::string_view uri);

// The bytes a "data:" URI carries (base64 or percent-encoded); none when it
// is not a data URI, has no comma, or its encoding is broken.
std::optional<std::string> dataUriBytes(std::string_view uri);

// The host of an http(s) address, lower-cased, for texts that name where an
// image would come from; empty when there is none.
std::string webImageHost(std::string_view uri);

}  // namespace vessa
