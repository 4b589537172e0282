#pragma once

#include <glib-object.h>

#include <memory>

#include "core/memory/c_handle.h"

namespace vessa {

// One reference to a GObject of any class (GCancellable, SoupMessage, ...).
// Wrap what a call hands over ("transfer full"); for a borrowed object take a
// reference first: `GObjectPtr<GdkWindow>(GDK_WINDOW(g_object_ref(window)))`.
template <typename T>
using GObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

// A string GLib allocated for the caller (g_uri_to_string, g_utf8_strdown).
using GlibString = std::unique_ptr<char, ReleaseWith<g_free>>;
// Any other block GLib allocated for the caller (an array a call hands out).
template <typename T>
using GlibMemory = std::unique_ptr<T, ReleaseWith<g_free>>;
// A NULL-terminated string array (g_get_environ, g_strsplit).
using GlibStrv = std::unique_ptr<char*, ReleaseWith<g_strfreev>>;

using GErrorPtr = std::unique_ptr<GError, ReleaseWith<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;
using GUriPtr = std::unique_ptr<GUri, ReleaseWith<g_uri_unref>>;
using GHashTablePtr = std::unique_ptr<GHashTable, ReleaseWith<g_hash_table_unref>>;
using GChecksumPtr = std::unique_ptr<GChecksum, ReleaseWith<g_checksum_free>>;
using GArrayPtr = std::unique_ptr<GArray, ReleaseWith<g_array_unref>>;

// Detaches the source from its context too, so its callback never runs again.
inline void detachSource(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}
using GSourcePtr = std::unique_ptr<GSource, ReleaseWith<detachSource>>;

}  // namespace vessa
