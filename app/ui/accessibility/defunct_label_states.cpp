#include "ui/accessibility/defunct_label_states.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace vessa::ui {
namespace {

AtkStateSet* (*labelStates)(AtkObject*) = nullptr;

AtkStateSet* labelStatesOrDefunct(AtkObject* object) {
  if (gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) == nullptr) {
    AtkStateSet* states = atk_state_set_new();
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  return labelStates(object);
}

}  // namespace

void keepDefunctLabelsAnswering() {
  // The class stays referenced for the life of the process, as GTK keeps it.
  auto* klass = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_LABEL_ACCESSIBLE));
  if (klass->ref_state_set == labelStatesOrDefunct) return;
  labelStates = klass->ref_state_set;
  klass->ref_state_set = labelStatesOrDefunct;
}

}  // namespace vessa::ui
