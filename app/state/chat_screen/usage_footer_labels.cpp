#include "state/chat_screen/usage_footer_labels.h"

namespace vessa {

// No footer is shown yet, so it reads nothing.
std::string chatUsageFooterLabel(const ChatSessionData&) { return {}; }

}  // namespace vessa
