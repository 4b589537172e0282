/*
 * Presents a painted grid to assistive technologies through ATK, as a table object with one child
 * object per cell. The table builds a cell when a reader first asks for it, keeps it in an array,
 * and hands out references to it. A cell stores just its row, column and a weak pointer to the
 * widget, and asks the grid's layout and callbacks for its states and place at each call. Name,
 * role and description are fixed when the cell is made, so a change of the grid's content has to
 * go through chatTableGridAccessibleChanged, which drops the array and signals readers.
 */
#include "ui/markdown_tables/chat_table_grid_accessible.h"

#include <glibmm/main.h>

#include <gtk/gtk-a11y.h>

#include <memory>
#include <new>
#include <string>

#include "core/memory/c_handle.h"
#include "ui/markdown_tables/chat_table_grid_area.h"

namespace {

using vessa::ChatTableCellKey;
using vessa::ui::ChatTableCellAccess;
using vessa::ui::ChatTableGridArea;

using CellArrayPtr = std::unique_ptr<GPtrArray, vessa::ReleaseWith<g_ptr_array_unref>>;

// Answers null for a widget that has no ChatTableGridArea wrapper and for a grid without a layout.
// Callers use layout() right after a non-null answer, and layout() dereferences its pointer
// unchecked.
vessa::ui::ChatTableGridArea* gridOf(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  auto* grid = dynamic_cast<ChatTableGridArea*>(Glib::wrap(widget));
  return grid != nullptr && grid->hasLayout() ? grid : nullptr;
}

// One cell: where it is and the grid it belongs to (weakly: the grid may
// go while a reader still holds the cell).
struct VessaTableCell {
  // First, because GObject treats a pointer to the instance as a pointer to its parent type.
  AtkObject parent;
  // Registered as a weak pointer in refChild: GObject sets it to null when the widget goes.
  GtkWidget* grid;
  gint row;
  gint column;
};
struct VessaTableCellClass {
  AtkObjectClass parentClass;
};

void cellComponentInit(AtkComponentIface* iface);
void cellActionInit(AtkActionIface* iface);

G_DEFINE_TYPE_WITH_CODE(VessaTableCell, vessa_table_cell, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, cellComponentInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, cellActionInit))

VessaTableCell* asCell(gpointer object) { return static_cast<VessaTableCell*>(object); }

ChatTableGridArea* gridOfCell(gpointer object) { return gridOf(asCell(object)->grid); }

// The key takes the column first, while the table methods here take the row first.
ChatTableCellKey keyOf(gpointer object) { return ChatTableCellKey{asCell(object)->column, asCell(object)->row}; }

// Reads the cell afresh from the grid. Nothing comes back when the widget is gone, has no layout
// or callback, or when a newer layout has too few rows or columns for this cell; a cell in row 4
// has no answer once four rows remain.
std::optional<ChatTableCellAccess> accessOf(gpointer object) {
  auto* grid = gridOfCell(object);
  if (grid == nullptr || !grid->cellAccess) return std::nullopt;
  const auto key = keyOf(object);
  if (key.row >= grid->layout().rowCount() || key.col >= grid->layout().columnCount()) return std::nullopt;
  return grid->cellAccess(key);
}

void cellFinalize(GObject* object) {
  auto* cell = asCell(object);
  // The widget may outlive the cell. Left registered, GObject would later write null into the
  // freed cell.
  if (cell->grid != nullptr) g_object_remove_weak_pointer(G_OBJECT(cell->grid), reinterpret_cast<gpointer*>(&cell->grid));
  G_OBJECT_CLASS(vessa_table_cell_parent_class)->finalize(object);
}

// Cells count row by row, the reverse of the division in refChild: in three columns, row 2 and
// column 1 give 2 * 3 + 1 = 7. Without a grid the answer is -1.
gint cellIndexInParent(AtkObject* object) {
  auto* grid = gridOfCell(object);
  if (grid == nullptr) return -1;
  return asCell(object)->row * grid->layout().columnCount() + asCell(object)->column;
}

AtkStateSet* cellStates(AtkObject* object) {
  AtkStateSet* states = ATK_OBJECT_CLASS(vessa_table_cell_parent_class)->ref_state_set(object);
  const auto access = accessOf(object);
  // A reader can still hold a cell whose grid or place no longer exists; it is told so instead of
  // getting the states of a live one.
  if (!access) {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  atk_state_set_add_state(states, ATK_STATE_VISIBLE);
  atk_state_set_add_state(states, ATK_STATE_SHOWING);
  atk_state_set_add_state(states, ATK_STATE_ENABLED);
  atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
  // Asked for at each call, so a row that expands is reported as checked without a new cell
  // object.
  if (access->kind == ChatTableCellAccess::Kind::rowToggle) {
    atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
    if (access->expanded) atk_state_set_add_state(states, ATK_STATE_CHECKED);
  }
  return states;
}

void vessa_table_cell_class_init(VessaTableCellClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = cellFinalize;
  ATK_OBJECT_CLASS(klass)->get_index_in_parent = cellIndexInParent;
  ATK_OBJECT_CLASS(klass)->ref_state_set = cellStates;
}

void vessa_table_cell_init(VessaTableCell* cell) {
  cell->grid = nullptr;
  cell->row = 0;
  cell->column = 0;
}

// Adds the cell's rectangle in the layout to the grid's own origin, dropping fractions: a grid at
// x 100 and a cell at 20.6 give 120. All four results stay zero when the grid is gone.
void cellExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  auto* grid = gridOfCell(component);
  if (grid == nullptr) return;
  // The grid's own place in the coordinates asked for, and the cell in it.
  gint left = 0, top = 0, ignoredWidth = 0, ignoredHeight = 0;
  atk_component_get_extents(ATK_COMPONENT(gtk_widget_get_accessible(GTK_WIDGET(grid->gobj()))), &left, &top,
                            &ignoredWidth, &ignoredHeight, coords);
  const vessa::KitRect rect = grid->layout().cellRect(keyOf(component));
  *x = left + static_cast<gint>(rect.x);
  *y = top + static_cast<gint>(rect.y);
  *width = static_cast<gint>(rect.width);
  *height = static_cast<gint>(rect.height);
}

void cellComponentInit(AtkComponentIface* iface) { iface->get_extents = cellExtents; }

// One action for a cell that a tap acts on, none for plain text or a cell that accessOf can't
// find. The other action methods rely on this count to reject an index.
gint cellActionCount(AtkAction* action) {
  const auto access = accessOf(action);
  return access && access->kind != ChatTableCellAccess::Kind::cell ? 1 : 0;
}

gboolean cellDoAction(AtkAction* action, gint index) {
  // A count above zero also proves that the grid pointer is set, which the reference taken below
  // needs.
  if (index != 0 || cellActionCount(action) == 0) return FALSE;
  // After the reader's call returns, on the main loop, as a tap would be.
  GtkWidget* widget = asCell(action)->grid;
  const auto key = keyOf(action);
  // Shared, not unique: the idle slot copies what it holds.
  std::shared_ptr<GtkWidget> held(GTK_WIDGET(g_object_ref(widget)), vessa::ReleaseWith<g_object_unref>());
  // The reference keeps the widget alive until the slot runs, but its layout may have been
  // replaced by then, so the grid and the row are checked again.
  Glib::signal_idle().connect_once([held, key] {
    auto* grid = gridOf(held.get());
    if (grid != nullptr && grid->activateCell && key.row < grid->layout().rowCount()) grid->activateCell(key);
  });
  // Tells the reader that the tap is queued, not that it has happened.
  return TRUE;
}

const gchar* cellActionName(AtkAction* action, gint index) {
  return index == 0 && cellActionCount(action) > 0 ? "click" : nullptr;
}

// The description is the action label that refChild stored on the cell, so cell and action read
// alike.
const gchar* cellActionDescription(AtkAction* action, gint index) {
  if (index != 0 || cellActionCount(action) == 0) return nullptr;
  return atk_object_get_description(ATK_OBJECT(action));
}

void cellActionInit(AtkActionIface* iface) {
  iface->get_n_actions = cellActionCount;
  iface->do_action = cellDoAction;
  iface->get_name = cellActionName;
  iface->get_description = cellActionDescription;
}

// The grid: a table of its cells, made when first asked for and dropped
// when the grid's cells change. GObject only zero-fills an instance, so the
// cells' owner is made in the instance init and ended in finalize.
struct VessaTableGridAccessible {
  GtkWidgetAccessible parent;
  // Indexed as the children are, row by row; a slot stays null until its cell is asked for.
  CellArrayPtr cells;
};
struct VessaTableGridAccessibleClass {
  GtkWidgetAccessibleClass parentClass;
};

void tableInterfaceInit(AtkTableIface* iface);

G_DEFINE_TYPE_WITH_CODE(VessaTableGridAccessible, vessa_table_grid_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE, tableInterfaceInit))

VessaTableGridAccessible* asTable(gpointer object) { return static_cast<VessaTableGridAccessible*>(object); }

ChatTableGridArea* gridOfTable(gpointer object) { return gridOf(gtk_accessible_get_widget(GTK_ACCESSIBLE(object))); }

void dropCells(VessaTableGridAccessible* table) {
  table->cells.reset();
}

gint tableRows(AtkTable* table) {
  auto* grid = gridOfTable(table);
  return grid != nullptr ? grid->layout().rowCount() : 0;
}

gint tableColumns(AtkTable* table) {
  auto* grid = gridOfTable(table);
  return grid != nullptr ? grid->layout().columnCount() : 0;
}

gint childCount(AtkObject* object) { return tableRows(ATK_TABLE(object)) * tableColumns(ATK_TABLE(object)); }

// Returns a new reference that the caller must release, or null for an index outside the table.
AtkObject* refChild(AtkObject* object, gint index) {
  auto* grid = gridOfTable(object);
  // An index that passes here also proves there is at least one column, so the division below
  // can't be by zero.
  if (grid == nullptr || index < 0 || index >= childCount(object)) return nullptr;
  auto* table = asTable(object);
  if (table->cells == nullptr) {
    table->cells.reset(g_ptr_array_new_with_free_func(g_object_unref));
    // Sized for the present layout and filled with nulls. A new layout needs a new array, hence
    // the drop on each change.
    g_ptr_array_set_size(table->cells.get(), childCount(object));
  }
  // A reference into the array, so that the assignment at the end stores the new cell there.
  auto*& slot = reinterpret_cast<AtkObject*&>(g_ptr_array_index(table->cells.get(), index));
  if (slot == nullptr) {
    auto* cell = static_cast<VessaTableCell*>(g_object_new(vessa_table_cell_get_type(), nullptr));
    const gint columns = grid->layout().columnCount();
    // With three columns, index 7 becomes row 2 and column 1.
    cell->row = index / columns;
    cell->column = index % columns;
    cell->grid = GTK_WIDGET(grid->gobj());
    g_object_add_weak_pointer(G_OBJECT(cell->grid), reinterpret_cast<gpointer*>(&cell->grid));
    auto* atk = ATK_OBJECT(cell);
    atk_object_set_parent(atk, object);
    // Without a callback the cell is plain and has an empty name.
    const ChatTableCellAccess access = grid->cellAccess ? grid->cellAccess(keyOf(cell)) : ChatTableCellAccess{};
    atk_object_set_name(atk, access.text.c_str());
    if (!access.actionLabel.empty()) atk_object_set_description(atk, access.actionLabel.c_str());
    switch (access.kind) {
      case ChatTableCellAccess::Kind::cell:
        atk_object_set_role(atk, ATK_ROLE_TABLE_CELL);
        break;
      case ChatTableCellAccess::Kind::editButton:
        atk_object_set_role(atk, ATK_ROLE_PUSH_BUTTON);
        break;
      case ChatTableCellAccess::Kind::rowToggle:
        atk_object_set_role(atk, ATK_ROLE_TOGGLE_BUTTON);
        break;
    }
    // The slot takes over the reference from creation; the caller gets one of its own below.
    slot = atk;
  }
  return ATK_OBJECT(g_object_ref(slot));
}

AtkObject* tableRefAt(AtkTable* table, gint row, gint column) {
  // The column needs its own check: in three columns, row 0 and column 3 would give index 3, the
  // first cell of row 1.
  if (row < 0 || column < 0 || row >= tableRows(table) || column >= tableColumns(table)) return nullptr;
  return refChild(ATK_OBJECT(table), row * tableColumns(table) + column);
}

gint tableIndexAt(AtkTable* table, gint row, gint column) {
  if (row < 0 || column < 0 || row >= tableRows(table) || column >= tableColumns(table)) return -1;
  return row * tableColumns(table) + column;
}

gint tableColumnAt(AtkTable* table, gint index) {
  const gint columns = tableColumns(table);
  // A table without a grid has zero columns, which must not reach the division.
  return columns > 0 && index >= 0 ? index % columns : -1;
}

gint tableRowAt(AtkTable* table, gint index) {
  const gint columns = tableColumns(table);
  return columns > 0 && index >= 0 ? index / columns : -1;
}

void tableInterfaceInit(AtkTableIface* iface) {
  iface->ref_at = tableRefAt;
  iface->get_index_at = tableIndexAt;
  iface->get_column_at_index = tableColumnAt;
  iface->get_row_at_index = tableRowAt;
  iface->get_n_rows = tableRows;
  iface->get_n_columns = tableColumns;
}

void tableInitialize(AtkObject* object, gpointer data) {
  // The parent goes first, so that its own setup can't replace the table role.
  ATK_OBJECT_CLASS(vessa_table_grid_accessible_parent_class)->initialize(object, data);
  atk_object_set_role(object, ATK_ROLE_TABLE);
}

void tableFinalize(GObject* object) {
  // Before the parent's finalize, while the instance's memory is still there.
  std::destroy_at(&asTable(object)->cells);
  G_OBJECT_CLASS(vessa_table_grid_accessible_parent_class)->finalize(object);
}

void vessa_table_grid_accessible_class_init(VessaTableGridAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->initialize = tableInitialize;
  ATK_OBJECT_CLASS(klass)->get_n_children = childCount;
  ATK_OBJECT_CLASS(klass)->ref_child = refChild;
  G_OBJECT_CLASS(klass)->finalize = tableFinalize;
}

void vessa_table_grid_accessible_init(VessaTableGridAccessible* table) { new (&table->cells) CellArrayPtr(); }

}  // namespace

namespace vessa::ui {

// Sets the type on the class, so it holds for each widget of that class and must be in place
// before a widget's accessible is created.
void installChatTableGridAccessible(GtkWidgetClass* widgetClass) {
  gtk_widget_class_set_accessible_type(widgetClass, vessa_table_grid_accessible_get_type());
}

void chatTableGridAccessibleChanged(ChatTableGridArea& grid) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(grid.gobj()));
  // asTable casts without a check, so an accessible of another type has to be turned away here.
  if (!G_TYPE_CHECK_INSTANCE_TYPE(accessible, vessa_table_grid_accessible_get_type())) return;
  // Dropped before the signal, so a reader that asks for children in its handler gets new cells.
  dropCells(asTable(accessible));
  g_signal_emit_by_name(accessible, "visible-data-changed");
}

}  // namespace vessa::ui
