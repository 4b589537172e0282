/*
 * Checks the plain logic behind a bubble's attachments: which tiles are shown, what the header and
 * extension labels say, how inline images are decoded and where a gallery or preview starts. The
 * functions are called directly with literal inputs, without a widget or a host. Most tests walk a
 * table of cases and trace each row by its name or input.
 */
#include "state/chat_bubbles/bubble_attachments_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Numbering starts at 1, so paths(2) gives /h/shot1.png and /h/shot2.png.
std::vector<std::string> paths(std::size_t count, const std::string& stem = "/h/shot") {
  std::vector<std::string> list;
  for (std::size_t i = 1; i <= count; ++i) list.push_back(stem + std::to_string(i) + ".png");
  return list;
}

std::string headerText(const BubbleAttachmentsPlan& plan) {
  // A missing header becomes the empty string, so the table can state "no header" as "".
  if (!plan.header) return "";
  return attachmentCountLabel(*test::english, plan.header->files, plan.header->images);
}

TEST(BubbleAttachmentsPlan, shows_tiles_an_overflow_and_a_header_by_the_counts) {
  using Kind = AttachmentTileKind;
  struct Case {
    std::string name;
    BubbleAttachmentsInputs inputs;
    std::size_t tiles;
    std::size_t shown;
    std::int64_t hidden;
    // The first tile behind the cut, as its kind and its index within that kind. It is empty when
    // no tile is cut off, and also when the first hidden tile is a file.
    std::optional<AttachmentOverflowTarget> overflow;
    std::string header;
  };
  // Six tiles still fit, but seven are cut to five with two hidden. In the inline case three host
  // images and inline images 0 and 1 fill the five places, so the overflow points at inline image
  // 2. The image count may exceed the known paths: four images without paths give no tiles, yet
  // four hidden and a header. Three attachments get no header, four do.
  const Case cases[] = {
      {"3 images", {paths(3), {}, {}, 3, "h"}, 3, 3, 0, std::nullopt, ""},
      {"5 images", {paths(5), {}, {}, 5, "h"}, 5, 5, 0, std::nullopt, "5 images"},
      {"6 images", {paths(6), {}, {}, 6, "h"}, 6, 6, 0, std::nullopt, "6 images"},
      {"7 images", {paths(7), {}, {}, 7, "h"}, 7, 5, 2, AttachmentOverflowTarget{Kind::hostImage, 5}, "7 images"},
      {"2 images and a file", {paths(2), {}, {"/h/notes.txt"}, 2, "h"}, 3, 3, 0, std::nullopt, ""},
      {"4 images, no paths", {{}, {}, {}, 4, "h"}, 0, 0, 4, std::nullopt, "4 images"},
      {"2 images, one path", {paths(1), {}, {}, 2, "h"}, 1, 1, 1, std::nullopt, ""},
      {"overflow into the inline images",
       {paths(3), {"data:image/png;base64,AA==", "https://e.x/a.png", "https://e.x/b.png", "https://e.x/c.png"}, {}, 7,
        "h"},
       7, 5, 2, AttachmentOverflowTarget{Kind::inlineImage, 2}, "7 images"},
      {"overflow onto a file", {paths(5), {}, {"/h/a.txt", "/h/b.txt"}, 5, "h"}, 7, 5, 2, std::nullopt,
       "7 attachments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = planBubbleAttachments(c.inputs);
    EXPECT_EQ(plan.tiles.size(), c.tiles);
    EXPECT_EQ(plan.shown, c.shown);
    EXPECT_EQ(plan.hidden, c.hidden);
    EXPECT_EQ(plan.overflow, c.overflow);
    EXPECT_EQ(headerText(plan), c.header);
  }
}

TEST(BubbleAttachmentsPlan, orders_host_images_then_inline_images_then_files_and_picks_the_header_glyph) {
  BubbleAttachmentsInputs inputs{{"/h/a.png"}, {"https://e.x/b.png"}, {"/h/c.txt", "/h/d.txt", "/h/e.txt"}, 2, "h"};
  const auto plan = planBubbleAttachments(inputs);
  // The index restarts at 0 for each kind, because it points into that kind's own input list and
  // not into the row of tiles.
  const std::vector<AttachmentTile> expected{{AttachmentTileKind::hostImage, 0},
                                             {AttachmentTileKind::inlineImage, 0},
                                             {AttachmentTileKind::file, 0},
                                             {AttachmentTileKind::file, 1},
                                             {AttachmentTileKind::file, 2}};
  EXPECT_EQ(plan.tiles, expected);
  ASSERT_TRUE(plan.header);
  // Three files beside two images choose the files glyph, while four images alone do not.
  EXPECT_TRUE(plan.header->filesGlyph);
  EXPECT_FALSE(planBubbleAttachments({{}, {}, {}, 4, "h"}).header->filesGlyph);
}

TEST(AttachmentCountLabel, names_files_images_or_both) {
  struct Case {
    std::int64_t files;
    std::int64_t images;
    std::string text;
  };
  // One file and two images are added up to "3 attachments"; the files or images are named only
  // when the other kind is absent. Zero images take the singular form.
  for (const auto& c : {Case{1, 2, "3 attachments"}, Case{2, 0, "2 files"},
                        Case{0, 0, "0 image"}, Case{0, 1, "1 image"}, Case{0, 4, "4 images"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(attachmentCountLabel(*test::english, c.files, c.images), c.text);
  }
}

TEST(AttachmentExtensionLabel, upper_cases_the_last_segments_extension_up_to_five_letters) {
  struct Case {
    std::string path;
    std::string label;
  };
  // Only the part after the last slash counts, so the dot in dir.d gives no label, and a trailing
  // slash leaves nothing to label. A backslash does not separate segments, and a leading dot does
  // start an extension. The limit counts letters and not bytes: the accented extension has four
  // letters in six bytes and stays whole.
  for (const auto& c : {Case{"/h/archive.tar.gz", "GZ"}, Case{"photo.jpeg", "JPEG"}, Case{"/h/Main.swift", "SWIFT"},
                        Case{"/h/notes.markdown", "MARKD"}, Case{"/h/file.", ""}, Case{"/h/Makefile", ""},
                        Case{"/h/dir.d/README", ""}, Case{"/h/x.md/", ""}, Case{"/h/a.b\\c", "B\\C"}, Case{"/h/.bashrc", "BASHR"}, Case{"/h/r\xC3\xA9sum\xC3\xA9.\xC3\xA9t\xC3\xA9s", "\xC3\x89T\xC3\x89S"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(attachmentExtensionLabel(c.path), c.label);
  }
}

TEST(InlineImageBytes, decodes_standard_base64_after_the_marker_and_refuses_anything_else) {
  struct Case {
    std::string name;
    std::string image;
    std::optional<std::string> bytes;
  };
  // The payload starts after the first "base64," marker. In the second row that leaves
  // "aGk=base64,", which is invalid because of the padding in its middle and the comma. Missing
  // padding, line breaks and the "-" and "_" of the url-safe alphabet are refused too, not
  // repaired.
  const Case cases[] = {
      {"png payload", "data:image/png;base64,aGVsbG8=", "hello"},
      {"marker found first", "data:image/png;base64,aGk=base64,", std::nullopt},
      {"not base64", "data:image/png;base64,@@@@", std::nullopt},
      {"missing padding", "data:image/png;base64,aGVsbG8", std::nullopt},
      {"url-safe alphabet", "data:image/png;base64,-_-_", std::nullopt},
      {"line breaks", "data:image/png;base64,aGVs\nbG8=", std::nullopt},
      {"no marker", "data:image/png,hello", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inlineImageBytes(c.image), c.bytes);
  }
}

TEST(InlineImageSource, web_addresses_stay_unfetched_and_broken_payloads_have_no_source) {
  auto web = inlineImageSource("https://e.x/pic.svg");
  ASSERT_TRUE(web);
  EXPECT_TRUE(web->isWeb());
  EXPECT_TRUE(web->bytes.empty());
  // The svg flag comes from the address's extension here, as nothing was fetched, and from the
  // media type in the data case below.
  EXPECT_TRUE(web->svg);
  auto data = inlineImageSource("data:image/svg+xml;base64,PHN2Zy8+");
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->isWeb());
  EXPECT_EQ(data->bytes, "<svg/>");
  EXPECT_TRUE(data->svg);
  EXPECT_FALSE(inlineImageSource("data:image/png;base64,!!"));
  EXPECT_FALSE(inlineImageSource("ftp://e.x/a.png"));
}

TEST(InlineGallery, starts_at_the_tapped_image_among_those_that_have_a_source) {
  // The first payload is broken, so the gallery holds only two sources and positions shift: tapped
  // image 2 becomes page 1. Tapping the broken image itself, or an index past the end such as 7,
  // starts at page 0.
  const std::vector<std::string> images{"data:image/png;base64,??", "data:image/png;base64,AA==",
                                        "https://e.x/b.png"};
  struct Case {
    std::size_t index;
    std::size_t start;
  };
  for (const auto& c : {Case{2, 1}, Case{1, 0}, Case{0, 0}, Case{7, 0}}) {
    SCOPED_TRACE(c.index);
    const auto gallery = inlineGalleryOf(images, c.index);
    ASSERT_EQ(gallery.sources.size(), 2u);
    EXPECT_EQ(gallery.sources[1].webUri, "https://e.x/b.png");
    EXPECT_EQ(gallery.start, c.start);
  }
}

TEST(HostImagePreview, reads_the_host_only_for_a_real_path_and_clamps_the_first_page) {
  EXPECT_TRUE(canPreviewHostImage("/h/a.png"));
  // Blank text and data addresses are not paths on the host, so there is nothing to read for them.
  EXPECT_FALSE(canPreviewHostImage("  \t"));
  EXPECT_FALSE(canPreviewHostImage("data:image/png;base64,AA=="));
  struct Case {
    std::size_t pages;
    std::int64_t position;
    std::size_t start;
  };
  // With three pages, position -1 becomes page 0 and position 5 becomes page 2, the last one.
  for (const auto& c : {Case{3, -1, 0}, Case{3, 1, 1}, Case{3, 5, 2}, Case{1, 0, 0}}) {
    EXPECT_EQ(previewStartPage(c.pages, c.position), c.start) << c.pages << " " << c.position;
  }
}

}  // namespace
}  // namespace vessa
