#include "ui/frame/frame_nav_handlers.h"

namespace vessa::ui {

ProjectNavInputs frameNavInputs(ProviderContainer&, bool) { return {}; }

ProjectNavCallbacks frameNavCallbacks(FrameNavDeps) { return {}; }

}  // namespace vessa::ui
