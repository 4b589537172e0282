#pragma once

namespace vessa {

// Where a tool card stands in a run of tool-call rows: whether it joins the
// card above and the card below.
enum class ToolCardGroupPosition { single, first, middle, last };

}  // namespace vessa
