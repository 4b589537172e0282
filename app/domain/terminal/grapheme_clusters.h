#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace vessa {

// Calls `visit` with each user-perceived character (extended grapheme
// cluster) of the UTF-8 `text` in order until it answers false. Ill-formed
// UTF-8 still advances: it reads as U+FFFD.
void forEachGraphemeCluster(std::string_view text, const std::function<bool(std::string_view cluster)>& visit);

// The clusters of `text`, as views into it.
std::vector<std::string_view> graphemeClusters(std::string_view text);

}  // namespace vessa
