#pragma once

#include <gtk/gtk.h>

// The desktop program: one instance per session, one window that closing
// hides rather than destroys.
G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

MyApplication* my_application_new();
