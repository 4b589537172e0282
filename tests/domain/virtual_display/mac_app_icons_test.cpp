/*
 * Checks the path of an app icon from the host to the cache: reading the host's answers,
 * classifying and normalising the picture, finding which icons are out of date, and naming and
 * indexing cached files. Test pictures are painted by small functions and pass through real PNG
 * bytes, so encoding and decoding are exercised too. Normalising gives a 128-pixel picture whose
 * artwork is 102 on its longer side. Unusable pictures come back unchanged and too large ones are
 * refused, while a malformed answer or index throws InvalidDataError as a whole.
 */
#include "domain/virtual_display/mac_app_icons.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/base64.h"
#include "support/golden_image.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/domain/virtual_display/goldens";

// An icon painted pixel by pixel: `paint` gives the straight RGBA of (x, y).
struct Rgba {
  // The components run from 0 to 255, not from 0 to 1.
  float r, g, b, a;
};
// Builds the picture row by row with four floats per pixel. The width is widened to size_t before
// multiplying, so the product isn't formed in int.
MacAppIconImage painted(int width, int height, const std::function<Rgba(int, int)>& paint, bool hasAlpha = true) {
  MacAppIconImage image{width, height, hasAlpha, std::vector<float>(static_cast<std::size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba colour = paint(x, y);
      float* pixel = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // Without an alpha channel the painted alpha is ignored and the pixel is opaque; the "no
      // alpha channel" case relies on this by painting alpha 0.
      const float a = hasAlpha ? colour.a : 255.0f;
      // Stored colours are premultiplied, so a straight 40 becomes 0 in a transparent pixel and
      // stays 40 in an opaque one.
      pixel[0] = colour.r * a / 255.0f;
      pixel[1] = colour.g * a / 255.0f;
      pixel[2] = colour.b * a / 255.0f;
      pixel[3] = a;
    }
  }
  return image;
}

// Opaque inside [left, left + size) on both axes, a blue-to-green gradient
// so that scaling faults show in the colours too.
std::function<Rgba(int, int)> squareAt(int left, int top, int width, int height) {
  // Captures by value, because the function returned here outlives the arguments.
  return [=](int x, int y) {
    const bool inside = x >= left && x < left + width && y >= top && y < top + height;
    return Rgba{40, float(x * 2 % 256), float(255 - y), inside ? 255.0f : 0.0f};
  };
}

// A disc of `radius` around the middle: the shape of a standard icon with its margin.
std::function<Rgba(int, int)> discOf(double radius, int size) {
  return [=](int x, int y) {
    // Measures from the pixel's centre. With 128 pixels the middle, 64, lies between pixels 63 and
    // 64, and the half keeps the disc symmetric.
    const double dx = x + 0.5 - size / 2.0;
    const double dy = y + 0.5 - size / 2.0;
    return Rgba{220, 80, 30, dx * dx + dy * dy <= radius * radius ? 255.0f : 0.0f};
  };
}

// The same alpha at each pixel, which puts the visibility threshold to the test without any shape.
std::function<Rgba(int, int)> uniformAlpha(float alpha) {
  return [=](int, int) { return Rgba{10, 20, 30, alpha}; };
}

std::vector<unsigned char> png(const MacAppIconImage& image) { return encodeMacAppIconPng(image); }

// Runs the full trip: encode, normalise, decode. ASSERT can't be used in a function that returns a
// value, so a failed decode is reported by EXPECT and an empty picture is returned.
MacAppIconImage normalised(const MacAppIconImage& source) {
  const auto bytes = png(source);
  const auto out = normalizeMacAppIcon(bytes);
  EXPECT_TRUE(out.has_value());
  const auto image = decodeMacAppIconPng(*out);
  EXPECT_TRUE(image.has_value());
  return image.value_or(MacAppIconImage{});
}

// Paints PNG bytes for the golden comparison.
void paintPng(cairo_t* cr, const std::vector<unsigned char>& bytes) {
  // The reading position lives here because Cairo takes a plain function pointer and an untyped
  // closure; a lambda with captures would not convert.
  struct Cursor {
    const std::vector<unsigned char>* bytes;
    std::size_t at;
  } cursor{&bytes, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* c = static_cast<Cursor*>(closure);
        // Cairo expects the requested length in full or an error. Comparing with what is left
        // can't wrap, since the position never passes the size.
        if (c->bytes->size() - c->at < length) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(c->bytes->data() + c->at, length, data);
        c->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &cursor);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  // Gives up this function's reference; the context holds its own for as long as the surface is
  // its source.
  cairo_surface_destroy(surface);
}

TEST(MacAppIconShape, classifies_by_visible_extent_and_inset_corners) {
  struct Case {
    const char* name;
    MacAppIconImage image;
    MacAppIconKind expected;
  };
  // Two conditions make a full-bleed square: at least 92 % visible extent on both axes, and
  // visible pixels near the corners. The 92-pixel square has the extent but its 4-pixel margin
  // leaves the corners clear, and the disc touches each edge yet has empty corners. Visible means
  // an alpha above 8, so 8 and 9 fall on different sides.
  const std::vector<Case> cases = {
      {"opaque to every edge", painted(100, 100, squareAt(0, 0, 100, 100)), MacAppIconKind::fullBleedSquare},
      {"95 % with a 2 px margin", painted(100, 100, squareAt(2, 2, 95, 95)), MacAppIconKind::fullBleedSquare},
      {"margin past the corner inset", painted(100, 100, squareAt(4, 4, 92, 92)), MacAppIconKind::standardOrIrregular},
      {"narrower than 92 %", painted(100, 100, squareAt(0, 0, 91, 100)), MacAppIconKind::standardOrIrregular},
      {"full extent, round corners", painted(100, 100, discOf(50, 100)), MacAppIconKind::standardOrIrregular},
      {"standard icon with margin", painted(128, 128, discOf(50, 128)), MacAppIconKind::standardOrIrregular},
      {"alpha 8 is not visible", painted(20, 20, uniformAlpha(8)), MacAppIconKind::empty},
      {"alpha 9 is visible", painted(20, 20, uniformAlpha(9)), MacAppIconKind::fullBleedSquare},
      {"no alpha channel", painted(20, 20, uniformAlpha(0), false), MacAppIconKind::fullBleedSquare},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyMacAppIcon(c.image), c.expected) << c.name;
}

TEST(MacAppIconShape, alpha_bounds_hold_every_visible_pixel) {
  struct Case {
    const char* name;
    MacAppIconImage image;
    std::optional<MacAppIconBounds> expected;
  };
  // Bounds are left, top, width and height. A single visible pixel has size 1 by 1, and a picture
  // with none gives no bounds instead of a zero size.
  const std::vector<Case> cases = {
      {"inner square", painted(40, 30, squareAt(5, 7, 10, 3)), MacAppIconBounds{5, 7, 10, 3}},
      {"one pixel", painted(9, 9, squareAt(8, 0, 1, 1)), MacAppIconBounds{8, 0, 1, 1}},
      {"whole image", painted(6, 4, squareAt(0, 0, 6, 4)), MacAppIconBounds{0, 0, 6, 4}},
      {"transparent", painted(6, 4, uniformAlpha(0)), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(macAppIconAlphaBounds(c.image), c.expected) << c.name;
}

TEST(MacAppIconNormalisation, full_bleed_square_is_rounded_scaled_and_shadowed) {
  // 122 of 128 is about 95 %, with a margin of 3, so this counts as a full-bleed square and takes
  // the branch with rounding and shadow.
  const auto bytes = normalizeMacAppIcon(png(painted(128, 128, squareAt(3, 3, 122, 122))));
  ASSERT_TRUE(bytes);
  // The golden picture covers every pixel; the checks below it name the properties that matter, so
  // a failure tells what went wrong.
  EXPECT_TRUE(test::matchesGolden(goldens / "mac_app_icon_full_bleed.png", 128, [&](cairo_t* cr) { paintPng(cr, *bytes); }));

  const auto image = *decodeMacAppIconPng(*bytes);
  // The icon sits at 13..114; the shadow reaches past it, below more than above.
  const auto bounds = *macAppIconAlphaBounds(image);
  EXPECT_LT(bounds.left, 13);
  EXPECT_GT(bounds.top + bounds.height, 115);
  // Rows 116 and 11 are both two rows outside the icon's edges at 114 and 13, so an evenly placed
  // shadow would give equal values.
  EXPECT_GT(image.alpha(64, 116), image.alpha(64, 11)) << "the second shadow pass is one row lower";
  EXPECT_FLOAT_EQ(image.alpha(64, 64), 255.0f);
  // Rounded: the icon's own corner is (nearly) clear, its edge middle opaque.
  EXPECT_LT(image.alpha(13, 13), 128.0f);
  EXPECT_FLOAT_EQ(image.alpha(64, 13), 255.0f);
}

TEST(MacAppIconNormalisation, standard_icon_is_trimmed_to_the_visible_size_without_shadow) {
  // A radius of 40 leaves wide margins, so this icon takes the other branch: trimmed and scaled,
  // but neither rounded nor shadowed.
  const auto bytes = normalizeMacAppIcon(png(painted(128, 128, discOf(40, 128))));
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(test::matchesGolden(goldens / "mac_app_icon_standard.png", 128, [&](cairo_t* cr) { paintPng(cr, *bytes); }));

  const auto image = *decodeMacAppIconPng(*bytes);
  // An 80 px disc grown to 102 and centred; nothing drawn around it.
  EXPECT_EQ(macAppIconAlphaBounds(image), (MacAppIconBounds{13, 13, 102, 102}));
  // This is a corner of the box around the disc, where the disc itself doesn't reach. Exactly
  // zero, here and in the row above the disc, means no shadow was drawn.
  EXPECT_EQ(image.alpha(13, 13), 0.0f);
  EXPECT_EQ(image.alpha(64, 12), 0.0f);
}

TEST(MacAppIconNormalisation, visible_area_scales_to_102_on_its_longer_side) {
  struct Case {
    const char* name;
    MacAppIconImage source;
    MacAppIconBounds expected;
  };
  // The 16 by 8 artwork grows by 102 / 16 to 102 by 51 and starts at (128 − 51) / 2, rounded down
  // to 38. For the column 102 / 300 is below one pixel, so the width is held at 1. The wide one
  // gets 20 × 102 / 128, about 15.9, rounded to 16.
  const std::vector<Case> cases = {
      {"1 by 300 keeps a column", painted(300, 300, squareAt(150, 0, 1, 300)), {63, 13, 1, 102}},
      {"small artwork grows", painted(32, 32, squareAt(8, 12, 16, 8)), {13, 38, 102, 51}},
      {"wide artwork", painted(128, 128, squareAt(0, 40, 128, 20)), {13, 56, 102, 16}},
  };
  for (const auto& c : cases) {
    const auto image = normalised(c.source);
    EXPECT_EQ(image.width, 128) << c.name;
    EXPECT_EQ(macAppIconAlphaBounds(image), c.expected) << c.name;
  }
}

TEST(MacAppIconNormalisation, what_cannot_be_normalised_comes_back_unchanged) {
  const auto transparent = png(painted(64, 64, uniformAlpha(0)));
  auto truncated = png(painted(64, 64, discOf(20, 64)));
  // Half the file keeps a valid PNG signature, so the fault shows up while decoding and not at the
  // first bytes.
  truncated.resize(truncated.size() / 2);
  const std::string text = "not an image";
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  const std::vector<Case> cases = {
      {"fully transparent", transparent},
      {"truncated PNG", truncated},
      {"text", {text.begin(), text.end()}},
      {"nothing", {}},
  };
  // An empty result would not equal the input, so even for no bytes at all a value must come back.
  // That keeps these cases apart from the refusal of large icons below.
  for (const auto& c : cases) EXPECT_EQ(normalizeMacAppIcon(c.bytes), c.bytes) << c.name;
}

TEST(MacAppIconNormalisation, icons_larger_than_512_a_side_are_refused) {
  // One side over the limit is enough, however small the other is; 512 itself is still accepted.
  EXPECT_FALSE(normalizeMacAppIcon(png(painted(513, 4, uniformAlpha(255)))));
  EXPECT_FALSE(normalizeMacAppIcon(png(painted(4, 600, uniformAlpha(255)))));
  const auto atLimit = normalizeMacAppIcon(png(painted(512, 512, uniformAlpha(255))));
  ASSERT_TRUE(atLimit);
  EXPECT_EQ(decodeMacAppIconPng(*atLimit)->width, 128);
}

// Writes the host's format: path and text in turn, each closed by a NUL, the last one too.
std::string iconAnswer(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string answer;
  for (const auto& [path, text] : pairs) answer += path + '\0' + text + '\0';
  return answer;
}

// An empty string means that nothing was thrown. Other exception types pass through and fail the
// test.
std::string failureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const InvalidDataError& error) {
    return error.message();
  }
  return "";
}

TEST(MacAppIconAnswer, icon_answer_is_read_in_pairs) {
  const std::string safari = "/Applications/Safari.app";
  const std::string notes = "/Applications/Notes.app";
  // The first text has a line break inside it, as Base64 tools wrap their output; it must be
  // skipped and not end the value.
  const auto icons = parseMacAppIconAnswer(iconAnswer({{safari, "iVBO\nRw0K"}, {notes, base64Encode("xy")}}));
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons.at(safari), (MacAppIconBytes{0x89, 'P', 'N', 'G', '\r', '\n'}));
  EXPECT_EQ(icons.at(notes), (MacAppIconBytes{'x', 'y'}));
  EXPECT_TRUE(parseMacAppIconAnswer("").empty());
}

TEST(MacAppIconAnswer, malformed_icon_answers_fail_the_batch) {
  const std::string invalid = "Invalid icon response from host";
  // Two of these fill the batch limit exactly, so one more byte in either icon goes past it.
  const std::string big(kMaxMacAppIconBatchBytes / 2, 'a');
  struct Case {
    const char* name;
    std::string answer;
    std::string failure;
  };
  // The limit counts decoded bytes over the whole batch, since the Base64 text of the accepted
  // case is already a third longer. The literal with NULs is given its length, 19, because it
  // would otherwise end at the first one; it holds three pieces, so the last path has no icon.
  const std::vector<Case> cases = {
      {"tools missing", "###ERR:icon-tools-unavailable\n", "Application icons require macOS icon tools"},
      {"odd number of pieces", std::string("/A.app\0aGk=\0/B.app\0", 19), invalid},
      {"bad base64", iconAnswer({{"/A.app", "a$b="}}), invalid},
      {"two icons of exactly 4 MiB", iconAnswer({{"/A.app", base64Encode(big)}, {"/B.app", base64Encode(big)}}), ""},
      {"one byte past 4 MiB", iconAnswer({{"/A.app", base64Encode(big)}, {"/B.app", base64Encode(big + "b")}}), invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf([&] { parseMacAppIconAnswer(c.answer); }), c.failure) << c.name;
}

TEST(MacAppIconAnswer, icon_times_need_an_integer_for_every_path) {
  // Zero is a valid time and must not be taken for a missing one.
  const auto times = parseMacAppIconTimesAnswer(iconAnswer({{"/A.app", "1700000000"}, {"/B.app", "0"}}));
  EXPECT_EQ(times, (MacAppIconTimes{{"/A.app", 1700000000}, {"/B.app", 0}}));
  EXPECT_TRUE(parseMacAppIconTimesAnswer("").empty());

  const std::string invalid = "Invalid icon metadata response from host";
  struct Case {
    const char* name;
    std::string answer;
    std::string failure;
  };
  // The whole text must be a number: a trailing space or an empty text fails the batch, even when
  // the other times are good.
  const std::vector<Case> cases = {
      {"tools missing", "###ERR:icon-stat-unavailable\n", "Application icon metadata requires macOS tools"},
      {"time abc", iconAnswer({{"/A.app", "1700000000"}, {"/B.app", "abc"}}), invalid},
      {"time with trailing text", iconAnswer({{"/A.app", "17 "}}), invalid},
      {"empty time", iconAnswer({{"/A.app", ""}}), invalid},
      {"odd number of pieces", std::string("/A.app\0", 7), invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf([&] { parseMacAppIconTimesAnswer(c.answer); }), c.failure) << c.name;
}

TEST(MacAppIconCache, stale_paths_keep_the_requested_order) {
  // B differs by being newer in the cache than on the host. Any difference makes an icon stale,
  // not just a later time on the host.
  const MacAppIconTimes host = {{"/A.app", 10}, {"/B.app", 20}, {"/C.app", 30}, {"/D.app", 40}};
  const MacAppIconTimes cached = {{"/A.app", 10}, {"/B.app", 21}, {"/D.app", 40}};
  const MacAppIconMap held = {{"/A.app", {1}}, {"/B.app", {2}}, {"/C.app", {3}}};
  // E has no icon on the host; D is cached but not held; C has no cached time.
  EXPECT_EQ(staleMacAppIconPaths({"/E.app", "/D.app", "/C.app", "/B.app", "/A.app"}, host, cached, held),
            (std::vector<std::string>{"/D.app", "/C.app", "/B.app"}));
}

TEST(MacAppIconCache, names_are_sha1_prefixes) {
  // A name is the first 16 hex digits of the SHA-1 of the text, and the empty text has one too.
  EXPECT_EQ(macAppIconHostKey(""), "da39a3ee5e6b4b0d");
  EXPECT_EQ(macAppIconHostKey("abc"), "a9993e364706816a");
  EXPECT_EQ(macAppIconFileName("abc"), "a9993e364706816a.png");
  // A path with slashes and characters outside ASCII still gives a plain file name, since the name
  // consists of digest digits and the suffix.
  EXPECT_TRUE(isMacAppIconFileName(macAppIconFileName("/Applications/微信.app")));
}

TEST(MacAppIconCache, index_is_written_in_key_order_and_read_back) {
  // Safari is listed first on purpose: the written text must have Notes first, so equal entries
  // give equal bytes.
  const MacAppIconIndex entries = {{"/Applications/Safari.app", {"0123456789abcdef.png", 1700000000}},
                                   {"/Applications/Notes.app", {"fedcba9876543210.png", 0}}};
  const std::string text = encodeMacAppIconIndex(entries);
  EXPECT_EQ(text,
            R"({"version":5,"entries":{"/Applications/Notes.app":{"m":0,"f":"fedcba9876543210.png"},)"
            R"("/Applications/Safari.app":{"m":1700000000,"f":"0123456789abcdef.png"}}})");
  EXPECT_EQ(decodeMacAppIconIndex(text), entries);
  // The reader does not depend on the order of the keys, though the writer fixes it.
  EXPECT_TRUE(decodeMacAppIconIndex(R"({"entries":{},"version":5})").empty());
}

TEST(MacAppIconCache, any_bad_part_of_the_index_drops_it_whole) {
  const std::string badIndex = "Invalid Mac application icon cache index";
  const std::string badEntry = "Invalid Mac application icon cache entry";
  const std::string good = R"("/A.app":{"m":1,"f":"0123456789abcdef.png"})";
  // The good entry comes first, so a reader that kept what it had read before the fault would be
  // caught.
  auto withEntry = [&](const std::string& entry) {
    return R"({"version":5,"entries":{)" + good + "," + entry + "}}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string failure;
  };
  // Faults in the outer structure, including text that isn't JSON, share one message, and faults
  // inside an entry share the other. The version must be the number 5, not a text, and a time must
  // be a whole number that isn't negative.
  const std::vector<Case> cases = {
      {"version 4", R"({"version":4,"entries":{}})", badIndex},
      {"version as text", R"({"version":"5","entries":{}})", badIndex},
      {"entries a list", R"({"version":5,"entries":[]})", badIndex},
      {"not JSON", "{\"version\":5,", badIndex},
      {"a list", "[]", badIndex},
      {"upper-case hex", withEntry(R"("/B.app":{"m":1,"f":"0123456789ABCDEF.png"})"), badEntry},
      {"15 hex digits", withEntry(R"("/B.app":{"m":1,"f":"0123456789abcde.png"})"), badEntry},
      {"other suffix", withEntry(R"("/B.app":{"m":1,"f":"0123456789abcdef.jpg"})"), badEntry},
      {"path in file name", withEntry(R"("/B.app":{"m":1,"f":"../456789abcdef.png"})"), badEntry},
      {"negative time", withEntry(R"("/B.app":{"m":-1,"f":"0123456789abcdef.png"})"), badEntry},
      {"fractional time", withEntry(R"("/B.app":{"m":1.5,"f":"0123456789abcdef.png"})"), badEntry},
      {"no file", withEntry(R"("/B.app":{"m":1})"), badEntry},
      {"entry not an object", withEntry(R"("/B.app":"0123456789abcdef.png")"), badEntry},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf([&] { decodeMacAppIconIndex(c.text); }), c.failure) << c.name;
}

}  // namespace
}  // namespace vessa
