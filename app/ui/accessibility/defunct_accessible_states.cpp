#include "ui/accessibility/defunct_accessible_states.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <array>
#include <cstddef>
#include <utility>

namespace vessa::ui {
namespace {

using StatesFunction = AtkStateSet* (*)(AtkObject*);

// One wrapper per class that has a function of its own: a class's function
// chains to its parent class's slot, so each slot must call its own class's
// original, and a shared wrapper could not tell which that was.
constexpr std::size_t kWrapperCount = 128;
std::array<StatesFunction, kWrapperCount> originals{};

AtkStateSet* defunctStates() {
  AtkStateSet* states = atk_state_set_new();
  atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
  return states;
}

template <std::size_t Index>
AtkStateSet* statesOrDefunct(AtkObject* object) {
  if (gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) == nullptr) return defunctStates();
  return originals[Index](object);
}

template <std::size_t... Index>
constexpr std::array<StatesFunction, kWrapperCount> makeWrappers(std::index_sequence<Index...>) {
  return {&statesOrDefunct<Index>...};
}
constexpr std::array<StatesFunction, kWrapperCount> wrappers = makeWrappers(std::make_index_sequence<kWrapperCount>());

std::size_t wrappersUsed = 0;

bool isWrapper(StatesFunction function) {
  for (std::size_t i = 0; i < wrappersUsed; ++i) {
    if (wrappers[i] == function) return true;
  }
  return false;
}

// Parents before children: a class that kept its parent's function (copied
// when the class was made) then takes the parent's wrapper.
void wrapClassAndBelow(GType type, StatesFunction parentOriginal, StatesFunction parentWrapper) {
  // The class stays referenced for the life of the process, as GTK keeps it.
  auto* klass = ATK_OBJECT_CLASS(g_type_class_ref(type));
  StatesFunction original = klass->ref_state_set;
  StatesFunction wrapper = original;
  if (isWrapper(original)) {
    // Wrapped by an earlier call.
  } else if (original == parentOriginal) {
    // Kept the parent's; GTK's base class answers "defunct" itself.
    if (parentWrapper != nullptr) wrapper = parentWrapper;
  } else if (original != nullptr && wrappersUsed < kWrapperCount) {
    originals[wrappersUsed] = original;
    wrapper = wrappers[wrappersUsed++];
  }
  klass->ref_state_set = wrapper;
  guint count = 0;
  g_autofree GType* children = g_type_children(type, &count);
  for (guint i = 0; i < count; ++i) wrapClassAndBelow(children[i], original, wrapper);
}

}  // namespace

void keepDefunctAccessiblesAnswering() {
  // GTK registers each accessible type with its widget's class, so most do
  // not exist yet this early; one registered later would copy its parent's
  // wrapper but keep a function of its own unwrapped.
  const GType known[] = {
      GTK_TYPE_ARROW_ACCESSIBLE, GTK_TYPE_BUTTON_ACCESSIBLE, GTK_TYPE_CHECK_MENU_ITEM_ACCESSIBLE,
      GTK_TYPE_COMBO_BOX_ACCESSIBLE, GTK_TYPE_CONTAINER_ACCESSIBLE, GTK_TYPE_ENTRY_ACCESSIBLE,
      GTK_TYPE_EXPANDER_ACCESSIBLE, GTK_TYPE_FLOW_BOX_ACCESSIBLE,
      GTK_TYPE_FLOW_BOX_CHILD_ACCESSIBLE, GTK_TYPE_FRAME_ACCESSIBLE,
      GTK_TYPE_ICON_VIEW_ACCESSIBLE, GTK_TYPE_IMAGE_ACCESSIBLE, GTK_TYPE_LABEL_ACCESSIBLE,
      GTK_TYPE_LEVEL_BAR_ACCESSIBLE, GTK_TYPE_LINK_BUTTON_ACCESSIBLE, GTK_TYPE_LIST_BOX_ACCESSIBLE,
      GTK_TYPE_LIST_BOX_ROW_ACCESSIBLE, GTK_TYPE_LOCK_BUTTON_ACCESSIBLE, GTK_TYPE_MENU_ACCESSIBLE,
      GTK_TYPE_MENU_BUTTON_ACCESSIBLE, GTK_TYPE_MENU_ITEM_ACCESSIBLE, GTK_TYPE_MENU_SHELL_ACCESSIBLE,
      GTK_TYPE_NOTEBOOK_ACCESSIBLE, GTK_TYPE_NOTEBOOK_PAGE_ACCESSIBLE, GTK_TYPE_PANED_ACCESSIBLE,
      GTK_TYPE_PLUG_ACCESSIBLE, GTK_TYPE_POPOVER_ACCESSIBLE, GTK_TYPE_PROGRESS_BAR_ACCESSIBLE,
      GTK_TYPE_RADIO_BUTTON_ACCESSIBLE, GTK_TYPE_RADIO_MENU_ITEM_ACCESSIBLE, GTK_TYPE_RANGE_ACCESSIBLE,
      GTK_TYPE_SCALE_ACCESSIBLE, GTK_TYPE_SCALE_BUTTON_ACCESSIBLE, GTK_TYPE_SCROLLED_WINDOW_ACCESSIBLE,
      GTK_TYPE_SOCKET_ACCESSIBLE, GTK_TYPE_SPINNER_ACCESSIBLE, GTK_TYPE_SPIN_BUTTON_ACCESSIBLE,
      GTK_TYPE_STACK_ACCESSIBLE, GTK_TYPE_STATUSBAR_ACCESSIBLE, GTK_TYPE_SWITCH_ACCESSIBLE,
      GTK_TYPE_TEXT_VIEW_ACCESSIBLE, GTK_TYPE_TOGGLE_BUTTON_ACCESSIBLE, GTK_TYPE_TREE_VIEW_ACCESSIBLE,
      GTK_TYPE_WINDOW_ACCESSIBLE
  };
  // Referenced for the life of the process, as GTK keeps its classes.
  for (GType type : known) g_type_class_ref(type);
  const GType base = GTK_TYPE_WIDGET_ACCESSIBLE;
  const StatesFunction baseStates = ATK_OBJECT_CLASS(g_type_class_ref(base))->ref_state_set;
  guint count = 0;
  g_autofree GType* children = g_type_children(base, &count);
  for (guint i = 0; i < count; ++i) wrapClassAndBelow(children[i], baseStates, nullptr);
}

}  // namespace vessa::ui
