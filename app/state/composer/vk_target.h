#pragma once

// Where the app's own on-screen keyboard and input-assist keys type: the
// composer whose field was focused last (every composer takes it when it is
// made), or none.

#include <functional>
#include <memory>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/providers.h"

namespace vessa {

struct VkTarget {
  std::function<void(const std::string& text)> insertText;
  std::function<void()> backspace;
  std::function<void()> newline;
};

class VkTargetNotifier : public ValueNotifier<std::shared_ptr<const VkTarget>> {
 public:
  VkTargetNotifier() : ValueNotifier(nullptr) {}
  // Only while it still holds `target`: a newer composer may have taken it.
  void clearIf(const std::shared_ptr<const VkTarget>& target) {
    if (value() == target) setValue(nullptr);
  }
};

extern const Provider<VkTargetNotifier> vkTargetNotifier;

}  // namespace vessa
