/*
 * Runs a table of GDK key values, each paired with the expected verdict, through
 * ui::isActivationKey; the failure message carries the key's GDK name, so one wrong row can be
 * told from the others.
 */
#include "ui/kit_input/activation_keys.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(ActivationKeysTest, the_enter_keys_and_space_bars_act_on_a_control_and_no_other_key_does) {
  const struct Case {
    guint keyval;
    bool acts;
  } cases[] = {
      {GDK_KEY_Return, true},  {GDK_KEY_KP_Enter, true}, {GDK_KEY_ISO_Enter, true}, {GDK_KEY_space, true},
      {GDK_KEY_KP_Space, true}, {GDK_KEY_Tab, false},     {GDK_KEY_Escape, false},   {GDK_KEY_BackSpace, false},
      {GDK_KEY_Down, false},   {GDK_KEY_a, false},        {GDK_KEY_Menu, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::isActivationKey(c.keyval), c.acts) << gdk_keyval_name(c.keyval);
  }
}

}  // namespace
}  // namespace vessa
