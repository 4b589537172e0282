#pragma once

#include <optional>
#include <string_view>

namespace vessa {

// How a Nerd Font patch sized its icons: to one cell (mono), to their own
// width (propo), or wider than a cell (wide).
enum class NerdFontVariant { mono, propo, wide };

// The variant a family's name announces by its suffix, letter case aside
// ("Hack Nerd Font Mono", "Iosevka NFP"); none for any other family.
std::optional<NerdFontVariant> nerdFontVariantOf(std::string_view family);

}  // namespace vessa
