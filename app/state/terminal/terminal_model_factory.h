#pragma once

#include <functional>
#include <memory>

#include "core/providers/providers.h"
#include "terminal/terminal_model.h"

namespace vessa {

// Makes the emulator of each new terminal tab. The window installs one that
// draws; without it (the host side, state tests) a tab's model keeps nothing.
struct TerminalModelFactory {
  std::function<std::unique_ptr<TerminalModel>()> make;
  std::unique_ptr<TerminalModel> operator()() const {
    return make ? make() : std::make_unique<DetachedTerminalModel>();
  }
};

extern const Provider<const TerminalModelFactory> terminalModelFactoryProvider;

}  // namespace vessa
