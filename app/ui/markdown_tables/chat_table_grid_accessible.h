#pragma once

#include <gtk/gtk.h>

namespace vessa::ui {

class ChatTableGridArea;

// Makes the grids of `widgetClass` show assistive technologies a table
// whose children are its cells, row by row: a cell reads its text, and a
// cell a tap acts on is a button (a toggle for a row that expands) whose
// action does what the tap does.
void installChatTableGridAccessible(GtkWidgetClass* widgetClass);
// The grid's cells changed.
void chatTableGridAccessibleChanged(ChatTableGridArea& grid);

}  // namespace vessa::ui
