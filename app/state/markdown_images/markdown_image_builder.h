#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "state/markdown_images/markdown_image_box.h"
#include "state/markdown/markdown_inline_spans.h"

namespace vessa {

// What one body's images are built with. The openers are asked when the
// user acts, so a scope placed after the body still opens them.
struct MarkdownImageBuilderContext {
  // The paragraph style of the body's sheet (captions, cards).
  MarkdownTextStyle paragraphStyle;
  Argb linkColor = 0xFF1A73E8;
  // The body's first image in the whole text, and how many it holds.
  int imageBase = 0;
  int imageCount = 0;
  // Opens the ratio menu for an image at a tap; unset without
  // `onImageRatio`, and then images have no ratio picker.
  std::function<void(int imageIndex, const MarkdownBoxTap& tap)> openRatioMenu;
  // The web opener of the nearest scope, when there is one.
  std::function<std::function<void(const std::string& uri)>()> webOpener;
  // Whether a scope with a path opener holds the body (image lines are then
  // links).
  std::function<bool()> hasPathOpener;
  std::shared_ptr<WebImageLoads> webImages;
  MarkdownWebImageTexts webTexts;
  // "Image: {source}".
  std::function<std::string(const std::string& source)> imageLineText;
};

// The image factory of one body: data images and web images as boxes in the
// line, anything else as an "Image: " line. Images are numbered from the
// body's base in building order, and a new build starts again.
class MarkdownImageBuilder {
 public:
  explicit MarkdownImageBuilder(MarkdownImageBuilderContext context) : context_(std::move(context)) {}

  std::shared_ptr<MarkdownInlineBox> box(const MarkdownImageReference& image);
  std::optional<MarkdownImageLine> line(const MarkdownImageReference& image) const;

  // Sets both image factories of `options` to the builder, which they share.
  static void install(const std::shared_ptr<MarkdownImageBuilder>& builder, MarkdownInlineOptions& options);

 private:
  MarkdownImageBuilderContext context_;
  WrapCounter counter_;
};

// The first of the trimmed alt text, the trimmed title and the address that
// is not empty.
std::string markdownImageLabel(const MarkdownImageReference& image);

}  // namespace vessa
