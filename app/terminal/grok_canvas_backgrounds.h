#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/sgr_stream.h"

namespace vessa {

// For tabs of the Grok agent, in front of the contrast filter: a background
// set to one of the agent's canvas greys becomes the default background, so
// its canvas blends into the surface and the filter checks text against the
// surface. One per terminal session; carries a cut-off sequence like the
// filter does.
class GrokCanvasBackgrounds {
 public:
  std::string process(std::string chunk);

 private:
  void rewriteSgr(std::string_view sequence, std::string_view parameters, std::string& out);

  SgrStream stream_;
  std::vector<int> items_;
  std::vector<std::string_view> texts_;
};

}  // namespace vessa
