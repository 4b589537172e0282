/*
 * Builds the card as a vertical box, moving its inputs in and keeping the container by reference.
 */
#include "ui/timeline/tool_card.h"

namespace vessa::ui {

ToolCard::ToolCard(ProviderContainer& container, ToolCardInputs inputs, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), inputs_(std::move(inputs)), theme_(std::move(theme)) {}

ToolCard::~ToolCard() = default;

}  // namespace vessa::ui
