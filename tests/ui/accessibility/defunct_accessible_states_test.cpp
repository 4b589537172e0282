/*
 * Takes a reference to a widget's accessible, destroys the widget, and then asks the accessible
 * for its states, expecting a state set that contains the defunct state. A second widget of the
 * same kind stays alive meanwhile and must still report a state of its own and no defunct one. A
 * table gives a factory and that expected state for each kind, so one test body covers widgets of
 * different classes.
 */
#include "ui/accessibility/defunct_accessible_states.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class DefunctAccessibleStatesTest : public test::GtkTest {};

struct WidgetKind {
  std::string name;
  std::function<GtkWidget*()> make;
  // A state the live widget's own accessible adds, so the wrapped function
  // is seen to still run its class's own code.
  AtkStateType ownState;
};

std::vector<WidgetKind> widgetKinds() {
  return {
      {"label", [] { return gtk_label_new("x"); }, ATK_STATE_MULTI_LINE},
      {"button", [] { return gtk_button_new_with_label("b"); }, ATK_STATE_ENABLED},
      {"toggle button",
       [] {
         GtkWidget* toggle = gtk_toggle_button_new_with_label("t");
         // Made active here because the row expects the checked state, which an untoggled button
         // does not report.
         gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
         return toggle;
       },
       ATK_STATE_CHECKED},
      {"check button",
       [] {
         GtkWidget* check = gtk_check_button_new_with_label("c");
         gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
         return check;
       },
       ATK_STATE_CHECKED},
      {"radio button", [] { return gtk_radio_button_new_with_label(nullptr, "r"); }, ATK_STATE_CHECKED},
      {"link button", [] { return gtk_link_button_new("https://example.com/"); }, ATK_STATE_ENABLED},
      {"menu button", [] { return gtk_menu_button_new(); }, ATK_STATE_FOCUSABLE},
      {"entry", [] { return gtk_entry_new(); }, ATK_STATE_EDITABLE},
      {"spin button", [] { return gtk_spin_button_new_with_range(0, 10, 1); }, ATK_STATE_EDITABLE},
      {"expander",
       [] {
         GtkWidget* expander = gtk_expander_new("e");
         gtk_expander_set_expanded(GTK_EXPANDER(expander), TRUE);
         return expander;
       },
       ATK_STATE_EXPANDED},
      {"text view", [] { return gtk_text_view_new(); }, ATK_STATE_MULTI_LINE},
      {"window", [] { return gtk_window_new(GTK_WINDOW_TOPLEVEL); }, ATK_STATE_ENABLED},
  };
}

bool holds(AtkObject* accessible, AtkStateType state) {
  // The call hands over a new reference to the set, so it is released before returning. A null set
  // reads as "not held": the own-state check in the test would then fail, so the check for a
  // missing defunct state after it cannot pass unnoticed.
  AtkStateSet* states = atk_object_ref_state_set(accessible);
  if (states == nullptr) return false;
  const bool held = atk_state_set_contains_state(states, state);
  g_object_unref(states);
  return held;
}

TEST_F(DefunctAccessibleStatesTest, an_accessible_held_past_its_widget_answers_defunct_and_a_live_one_keeps_its_states) {
  ui::keepDefunctAccessiblesAnswering();
  // The repeated call shows that installing twice leaves the answers below unchanged.
  ui::keepDefunctAccessiblesAnswering();
  for (const auto& kind : widgetKinds()) {
    SCOPED_TRACE(kind.name);
    // Sinking takes over a new widget's floating reference; for a window, which GTK already owns,
    // it adds one. Either way the test holds one reference to release.
    GtkWidget* live = g_object_ref_sink(kind.make());
    GtkWidget* gone = g_object_ref_sink(kind.make());
    // What a screen reader holds while the widget goes away.
    AtkObject* held = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(gone)));
    // Destroying makes GTK let go of the widget and the unref drops the test's own reference, so
    // the accessible outlives it.
    gtk_widget_destroy(gone);
    g_object_unref(gone);

    AtkStateSet* heldStates = atk_object_ref_state_set(held);
    ASSERT_NE(heldStates, nullptr);
    EXPECT_TRUE(atk_state_set_contains_state(heldStates, ATK_STATE_DEFUNCT));
    g_object_unref(heldStates);
    AtkObject* liveAccessible = gtk_widget_get_accessible(live);
    EXPECT_TRUE(holds(liveAccessible, kind.ownState));
    EXPECT_FALSE(holds(liveAccessible, ATK_STATE_DEFUNCT));

    g_object_unref(held);
    gtk_widget_destroy(live);
    g_object_unref(live);
  }
}

}  // namespace
}  // namespace vessa
