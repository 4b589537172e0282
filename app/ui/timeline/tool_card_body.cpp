/*
 * Builds the body as a vertical box, moving its inputs in and keeping the container by reference.
 */
#include "ui/timeline/tool_card_body.h"

namespace vessa::ui {

ExpandedBody::ExpandedBody(ProviderContainer& container, ToolCardBodyInputs inputs, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), inputs_(std::move(inputs)), theme_(std::move(theme)) {}

ExpandedBody::~ExpandedBody() = default;

}  // namespace vessa::ui
