#pragma once

#include <glib.h>

#include <memory>

namespace vessa::runner {

// A NULL-terminated string array GLib made for the caller (g_strdupv).
struct ReleaseStrv {
  void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
using StrvPtr = std::unique_ptr<gchar*, ReleaseStrv>;

}  // namespace vessa::runner
