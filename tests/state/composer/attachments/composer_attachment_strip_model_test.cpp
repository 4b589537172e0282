/*
 * Checks how attachments and pasted paths turn into strip tiles, and how those tiles are painted.
 * The model tests build ComposerAttachment values by hand, pass them through modelOf() and compare
 * order, labels, selection and the count line. The painter test feeds models from the same helper
 * to paintStrip(), together with one picture for each tile, and compares the result with golden
 * images. Tiles and pictures are matched by index, so both lists need the same length and order.
 */
#include "state/composer/attachments/composer_attachment_strip_model.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/composer/attachments/composer_attachment_tile_painter.h"
#include "state/kit/kit_paint.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using Kind = ComposerAttachmentTileKind;

// Ends in a slash, so a file name can be appended directly.
const std::string kPasted = "/p/.vessalink/pasted/";

// Four bytes that stand for kept image data. They need not decode, since the painter test passes
// its pictures separately; what counts for the model is whether bytes are present.
AttachmentBytes kept() { return std::make_shared<const std::vector<std::uint8_t>>(4, 1); }

ComposerAttachment uploaded(std::string id, std::string name, bool isImage, AttachmentBytes bytes = nullptr) {
  ComposerAttachment attachment{.id = std::move(id), .name = name, .isImage = isImage, .bytes = std::move(bytes)};
  // The stored path takes its extension from the name: "shot.png" gives img-1.png and "report.pdf"
  // gives file-1.pdf. For a name without a dot, rfind returns npos, adding 1 wraps to 0 and the
  // whole name is used.
  return attachment.asUploaded(kPasted + (isImage ? "img-1." : "file-1.") + name.substr(name.rfind('.') + 1));
}

ComposerAttachmentStripModel modelOf(const std::vector<ComposerAttachment>& attachments,
                                     const std::vector<std::string>& imagePaths = {},
                                     const std::vector<std::string>& filePaths = {},
                                     const std::optional<std::string>& previewPath = std::nullopt) {
  return composerAttachmentStripModel(*test::english, attachments, imagePaths, filePaths, previewPath);
}

TEST(ComposerAttachmentStrip, lists_attachments_then_pasted_images_then_pasted_files) {
  // Still uploading, so it becomes a pending tile whatever its type. A failed upload keeps that
  // same kind and adds an error tooltip.
  const ComposerAttachment uploading{.id = "att-1", .name = "notes.txt", .progress = 0.4};
  const auto failed = ComposerAttachment{.id = "att-2", .name = "b.png", .isImage = true}.asFailed("Disk full");
  const auto image = uploaded("att-4", "shot.png", true, kept());
  // Differs from the image before it by having no kept bytes, which is why its tile cannot send
  // the original.
  const auto restored = uploaded("att-5", "old.png", true);
  const auto file = uploaded("att-6", "report.pdf", false);
  // Five attachments, one pasted image and one pasted file make tiles 0 to 6. The preview path
  // equals the pasted image's, so tile 5 is the selected one.
  const auto model = modelOf({uploading, failed, image, restored, file}, {kPasted + "img-9.png"},
                             {kPasted + "file-9.longext"}, kPasted + "img-9.png");
  // The loop below indexes expected[] by tile number, so a wrong count has to stop the test here.
  ASSERT_EQ(model.tiles.size(), 7u);
  struct Expected {
    Kind kind;
    const char* key;
    const char* removeTooltip;
    bool selected;
    bool canSendOriginal;
  };
  const Expected expected[] = {
      {Kind::pending, "chat-composer-pending-attachment", "Remove this file", false, false},
      {Kind::pending, "chat-composer-pending-attachment", "Remove this image", false, false},
      {Kind::image, "chat-composer-image-preview", "Remove this image", false, true},
      {Kind::image, "chat-composer-image-preview", "Remove this image", false, false},
      {Kind::file, "chat-composer-file-preview", "Remove this file", false, false},
      {Kind::image, "chat-composer-image-preview", "Remove this image", true, false},
      {Kind::file, "chat-composer-file-preview", "Remove this file", false, false},
  };
  for (std::size_t i = 0; i < model.tiles.size(); ++i) {
    const auto& tile = model.tiles[i];
    EXPECT_EQ(tile.kind, expected[i].kind) << i;
    EXPECT_EQ(tile.key, expected[i].key) << i;
    EXPECT_EQ(tile.removeTooltip, expected[i].removeTooltip) << i;
    EXPECT_EQ(tile.selected, expected[i].selected) << i;
    EXPECT_EQ(tile.canSendOriginal, expected[i].canSendOriginal) << i << ": only kept bytes can be sent again";
  }
  EXPECT_EQ(model.tiles[0].progress, 0.4);
  EXPECT_EQ(model.tiles[1].errorTooltip, "Disk full");
  EXPECT_EQ(model.tiles[4].name, "report.pdf");
  EXPECT_EQ(model.tiles[4].extensionLabel, "PDF");
  // A tile made from a path in the text has no attachment behind it, and so no id.
  EXPECT_EQ(model.tiles[5].attachmentId, std::nullopt);
  EXPECT_EQ(model.tiles[6].name, "file-9.longext");
  EXPECT_EQ(model.tiles[6].extensionLabel, "LONGE") << "five letters at most";
  ASSERT_TRUE(model.countLine);
  EXPECT_EQ(model.countLine->icon, KitIcon::attachFile);
  EXPECT_EQ(model.countLine->label, "7 attachments");

}

TEST(ComposerAttachmentStrip, a_failure_without_a_text_reads_could_not_upload) {
  auto failed = ComposerAttachment{.id = "att-1", .name = "a.txt"};
  // The state is set by hand because asFailed() takes a text, and this case needs a failure whose
  // error is unset.
  failed.state = ComposerAttachmentState::failed;
  EXPECT_EQ(modelOf({failed}).tiles[0].errorTooltip, "Couldn't upload the file. Try again.");
}

TEST(ComposerAttachmentStrip, shows_the_count_line_from_five_tiles_on) {
  const std::vector<std::string> four = {kPasted + "img-1.png", kPasted + "img-2.png", kPasted + "img-3.png",
                                         kPasted + "img-4.png"};
  // Four tiles are one short of the limit. One more image brings the line up with the image icon,
  // while one more file turns it into the neutral "attachments" with the paper clip.
  EXPECT_FALSE(modelOf({}, four).countLine);
  auto five = four;
  five.push_back(kPasted + "img-5.png");
  EXPECT_EQ(modelOf({}, five).countLine, (ComposerAttachmentCountLine{KitIcon::image, "5 images"}));
  const ComposerAttachment pendingImage{.id = "att-1", .name = "x.png", .isImage = true};
  EXPECT_EQ(modelOf({pendingImage}, four).countLine, (ComposerAttachmentCountLine{KitIcon::image, "5 images"}))
      << "an image still uploading counts as an image";
  EXPECT_EQ(modelOf({}, four, {kPasted + "file-1.txt"}).countLine,
            (ComposerAttachmentCountLine{KitIcon::attachFile, "5 attachments"}));
  EXPECT_FALSE(modelOf({}).visible());
}

TEST(ComposerAttachmentStrip, marks_only_the_path_its_own_preview_shows) {
  const ComposerImagePreview preview{.owner = "session:box|claude||s-1", .hostId = "box", .path = kPasted + "a.png"};
  EXPECT_EQ(composerStripPreviewPath(preview, "session:box|claude||s-1"), kPasted + "a.png");
  // The owner differs, so the path is held back even though a preview is open. Another composer's
  // strip must not mark a tile for it.
  EXPECT_EQ(composerStripPreviewPath(preview, "new:box|p"), std::nullopt);
  EXPECT_EQ(composerStripPreviewPath(std::nullopt, "new:box|p"), std::nullopt);
}

// A 120 by 60 picture of four upright bands, each 30 wide, running from (0.2, 0.5, 0.8) to (0.8,
// 0.5, 0.2). A shifted, cropped or stretched thumbnail puts the bands elsewhere and so changes the
// golden.
std::shared_ptr<cairo_surface_t> stripedPicture() {
  std::shared_ptr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 60),
                                           cairo_surface_destroy);
  cairo_t* cr = cairo_create(surface.get());
  for (int band = 0; band < 4; ++band) {
    cairo_set_source_rgb(cr, 0.2 + band * 0.2, 0.5, 0.8 - band * 0.2);
    cairo_rectangle(cr, band * 30, 0, 30, 60);
    cairo_fill(cr);
  }
  // The context holds its own reference to the surface. Dropping it leaves the shared pointer as
  // the owner, which destroys the surface with its last copy.
  cairo_destroy(cr);
  return surface;
}

// The count line (when there is one) above a row of tiles.
void paintStrip(cairo_t* cr, const ComposerAttachmentStripModel& model,
                const std::vector<ComposerTilePicture>& pictures, const AppTheme& theme) {
  // The background is filled first, since the tiles and the gaps between them are painted over it.
  setSourceArgb(cr, theme.colorScheme.surface);
  cairo_paint(cr);
  double top = 0;
  if (model.countLine) {
    paintComposerCountLine(cr, *model.countLine, theme);
    // The same 4 pixel gap is part of the image height worked out in the painter test, so the two
    // have to change together.
    top = composerCountLineHeight(theme) + 4;
  }
  for (std::size_t i = 0; i < model.tiles.size(); ++i) {
    // Saving and restoring around each tile makes every offset count from the strip's left edge.
    // Without it the translations would add up and tiles would drift further right.
    cairo_save(cr);
    cairo_translate(cr, i * (kComposerTileSize + kComposerTileGap), top);
    // Reads pictures by the tile's index, so the caller has to pass at least as many pictures as
    // there are tiles.
    paintComposerAttachmentTile(cr, model.tiles[i], pictures[i], theme);
    cairo_restore(cr);
  }
}

// Every face a tile can have, each strip in a golden of its own.
TEST(ComposerAttachmentTilePainter, paints_every_tile_face) {
  ASSERT_TRUE(test::pinTestFonts());
  auto theme = AppTheme::light(0xFF4682B4);
  theme.fontFamily = "DejaVu Sans";
  using Picture = ComposerTilePicture;
  const Picture decoded{Picture::State::decoded, stripedPicture()};
  // asFailed() needs a string, so a failure without a text is made with an empty one and its error
  // is then reset to unset.
  const auto failedWith = [](ComposerAttachment attachment, std::optional<std::string> error) {
    attachment = attachment.asFailed(error.value_or(""));
    if (!error) attachment.error.reset();
    return attachment;
  };
  struct Case {
    const char* golden;
    ComposerAttachmentStripModel model;
    std::vector<Picture> pictures;
  };
  const Case cases[] = {
      // A mix under the paper-clip count line: pending with progress, a
      // failed picture, an image, a file, a loading, marked pasted image, a
      // broken one and a file without an extension.
      {"composer_attachment_strip",
       modelOf({ComposerAttachment{.id = "att-1", .name = "notes.txt", .progress = 0.4},
                ComposerAttachment{.id = "att-2", .name = "b.png", .isImage = true, .bytes = kept()}.asFailed("x"),
                uploaded("att-3", "shot.png", true, kept()), uploaded("att-4", "report.pdf", false)},
               {kPasted + "img-8.png", kPasted + "img-9.png"}, {kPasted + "file-9"}, kPasted + "img-8.png"),
       {{}, decoded, decoded, {}, {Picture::State::loading, nullptr, 0.25}, {Picture::State::broken}, {}}},
      // Pending tiles under the count line: just started, nearly done, a
      // picture still uploading, failed files with and without a text, and
      // a picture that does not decode.
      {"composer_attachment_pending_tiles",
       modelOf({ComposerAttachment{.id = "att-1", .name = "a-very-long-file-name.log"},
                ComposerAttachment{.id = "att-2", .name = "data", .progress = 0.9},
                ComposerAttachment{.id = "att-3", .name = "c.jpg", .isImage = true, .bytes = kept(), .progress = 0.6},
                failedWith({.id = "att-4", .name = "d.csv"}, "Host not connected"),
                failedWith({.id = "att-5", .name = "e.txt"}, std::nullopt),
                uploaded("att-6", "f.png", true, kept())}),
       {{}, {}, decoded, {}, {}, {Picture::State::undecodable}}},
      // Five images under the image count line, the shown one marked.
      {"composer_attachment_image_tiles",
       modelOf({uploaded("att-1", "a.png", true, kept()), uploaded("att-2", "b.png", true, kept())},
               {kPasted + "img-3.png", kPasted + "img-4.png", kPasted + "img-5.png"}, {}, kPasted + "img-4.png"),
       {decoded, decoded, decoded, decoded, {Picture::State::broken}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    // A case lists its pictures by hand while its tile count comes from the model. A mismatch
    // would make paintStrip() read past the end of the vector.
    ASSERT_EQ(c.pictures.size(), c.model.tiles.size());
    const double top = c.model.countLine ? composerCountLineHeight(theme) + 4 : 0;
    // Each tile brings its gap along, so the image also keeps one gap to the right of the last
    // tile.
    const int width = static_cast<int>(c.model.tiles.size() * (kComposerTileSize + kComposerTileGap));
    const int height = static_cast<int>(top + kComposerTileSize + 4);
    EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/state/composer/attachments/goldens/" + std::string(c.golden) + ".png",
                                    width, height, [&](cairo_t* cr) { paintStrip(cr, c.model, c.pictures, theme); }));
  }
}

}  // namespace
}  // namespace vessa
