#pragma once

#include <gtk/gtk.h>

namespace vessa::ui {

class MarkdownBodyView;

// Makes the views of `widgetClass` show assistive technologies one text with
// the text role: the body's plain text, its attribute runs (weight, slant,
// size, family, colour, underline, strike-through), its selection and its
// links.
void installMarkdownBodyAccessible(GtkWidgetClass* widgetClass);
void markdownBodyAccessibleTextChanged(MarkdownBodyView& view);
void markdownBodyAccessibleSelectionChanged(MarkdownBodyView& view);
// The keyboard moved to another link (or off them): the caret sits at the
// focused link's first character, and readers hear which link it is.
void markdownBodyAccessibleFocusedLinkChanged(MarkdownBodyView& view);

}  // namespace vessa::ui
