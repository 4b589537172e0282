/*
 * Builds a vertical box that owns its inputs and theme getter but only refers to the container.
 */
#include "ui/timeline/question_card.h"

namespace vessa::ui {

QuestionCard::QuestionCard(ProviderContainer& container, QuestionCardInputs inputs, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), inputs_(std::move(inputs)), theme_(std::move(theme)) {}

QuestionCard::~QuestionCard() = default;

}  // namespace vessa::ui
