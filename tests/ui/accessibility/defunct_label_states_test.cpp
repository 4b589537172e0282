/*
 * Keeps the accessible of a gtkmm label past the label's deletion and expects a state set marked
 * defunct, while a second label that is still alive keeps its multi-line state and is not defunct.
 * Installing twice first covers the repeated call.
 */
#include "ui/accessibility/defunct_label_states.h"

#include <gtkmm/label.h>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class DefunctLabelStatesTest : public test::GtkTest {};

TEST_F(DefunctLabelStatesTest, a_label_accessible_held_past_its_label_answers_defunct_and_a_live_one_keeps_its_states) {
  ui::keepDefunctLabelsAnswering();
  ui::keepDefunctLabelsAnswering();
  auto* gone = new Gtk::Label("gone");
  Gtk::Label live("live");
  // What a screen reader holds while the label goes away.
  AtkObject* held = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(GTK_WIDGET(gone->gobj()))));
  // The label has no parent, so deleting the C++ object destroys its GtkLabel too.
  delete gone;

  AtkStateSet* heldStates = atk_object_ref_state_set(held);
  ASSERT_NE(heldStates, nullptr);
  EXPECT_TRUE(atk_state_set_contains_state(heldStates, ATK_STATE_DEFUNCT));
  AtkStateSet* liveStates = atk_object_ref_state_set(gtk_widget_get_accessible(GTK_WIDGET(live.gobj())));
  ASSERT_NE(liveStates, nullptr);
  EXPECT_TRUE(atk_state_set_contains_state(liveStates, ATK_STATE_MULTI_LINE));
  EXPECT_FALSE(atk_state_set_contains_state(liveStates, ATK_STATE_DEFUNCT));
  g_object_unref(liveStates);
  g_object_unref(heldStates);
  g_object_unref(held);
}

}  // namespace
}  // namespace vessa
