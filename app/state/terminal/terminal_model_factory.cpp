/*
 * Provides a default factory with no maker set, so it yields detached models.
 */
#include "state/terminal/terminal_model_factory.h"

namespace vessa {

const Provider<const TerminalModelFactory> terminalModelFactoryProvider(
    "terminalModelFactory", [](Ref) { return std::make_shared<const TerminalModelFactory>(); });

}  // namespace vessa
