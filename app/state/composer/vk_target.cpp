#include "state/composer/vk_target.h"

namespace vessa {

const Provider<VkTargetNotifier> vkTargetNotifier("vkTargetNotifier",
                                                         [](Ref) { return std::make_shared<VkTargetNotifier>(); });

}  // namespace vessa
