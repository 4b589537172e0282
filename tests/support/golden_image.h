#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace vessa::test {

// Paints `draw` on a clear ARGB square of `size` pixels and compares it with
// the PNG at `golden`, channel by channel, allowing `tolerance` levels per
// channel (antialiasing moves a little between Cairo versions).
// On a mismatch the painted image and a diff (red where pixels differ) are
// written beside each other in a folder the failure names
// ($VESSA_GOLDEN_FAILURES_DIR, else the test temporary folder).
// VESSA_UPDATE_GOLDENS=1 writes the painted image as the new golden instead.
::testing::AssertionResult matchesGolden(const std::filesystem::path& golden, int size,
                                         const std::function<void(cairo_t*)>& draw, int tolerance = 2);
// The same on a clear rectangle of `width` by `height` pixels.
::testing::AssertionResult matchesGolden(const std::filesystem::path& golden, int width, int height,
                                         const std::function<void(cairo_t*)>& draw, int tolerance = 2);

// The bytes of a clear ARGB image of `width` by `height` pixels after `draw`.
std::vector<unsigned char> paintedPixels(int width, int height, const std::function<void(cairo_t*)>& draw);

// The PNG bytes of a `width` by `height` image of one colour.
std::string solidPng(int width, int height, double red, double green, double blue);

}  // namespace vessa::test
