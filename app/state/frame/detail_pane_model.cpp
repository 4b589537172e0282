#include "state/frame/detail_pane_model.h"

#include "state/navigation/nav_context.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

DetailPaneContent chooseDetailPaneContent(const DetailPaneInputs&) { return {}; }
std::optional<std::string> tabTmuxSessionName(const OpenTab&) { return std::nullopt; }
std::optional<std::string> DetailPaneAttach::arm(const OpenTab*, const DetailViewResolution&) { return std::nullopt; }

}  // namespace vessa
