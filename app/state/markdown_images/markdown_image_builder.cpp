/*
 * Turns a body's parsed image references into boxes that sit in the line, or into a line of text
 * for an address that is neither a data URI nor http(s). The inline walk calls the two lambdas
 * that install puts into the options, and both share one builder. A box gets its frame from the
 * alt text, the title and the body's context. Numbering depends on box being called in building
 * order, since a shared counter supplies the index that the ratio menu later receives.
 */
#include "state/markdown_images/markdown_image_builder.h"

#include "core/text/text_trim.h"
#include "domain/markdown_images/markdown_image_uri.h"
#include "domain/markdown_editor/markdown_image_ratio.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// A body built outside any localization scope words its image lines in English.
std::string englishImageLine(const std::string& label) { return englishAppLocalizations().chatImage(label); }

// An absent text and a text of white space both come out as the empty string, so callers test only
// for empty.
std::string trimmedOr(const std::optional<std::string>& text) {
  return text ? std::string(trimWhiteSpace(*text)) : std::string();
}

// The comparison is exact, so the scheme has to arrive in lower case.
bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

// With alt "  " and title "Chart" this gives "Chart"; with both blank it gives the address.
std::string markdownImageLabel(const MarkdownImageReference& image) {
  std::string alt = trimmedOr(image.alt);
  if (!alt.empty()) return alt;
  std::string title = trimmedOr(image.title);
  if (!title.empty()) return title;
  return image.uri;
}

// A null answer means that no box stands for the image here.
std::shared_ptr<MarkdownInlineBox> MarkdownImageBuilder::box(const MarkdownImageReference& image) {
  // The scheme is checked before a number is taken, so an image that ends up as a line uses up no
  // index.
  const std::string scheme = imageUriScheme(image.uri);
  if (scheme != "data" && !isWebScheme(scheme)) return nullptr;
  // The number is taken before the later early returns, so an empty data URI still counts. With
  // base 5 and count 3 the boxes get 5, 6, 7, and a rebuild starts at 5 again.
  const int index = context_.imageBase + counter_.next(context_.imageCount);
  const std::string alt = trimmedOr(image.alt);
  MarkdownImageFrame frame;
  // The alt text can carry a width ratio; when it does, it is not used as the label of a data
  // image below.
  frame.ratio = parseLegacyImageRatio(alt);
  frame.caption = trimmedOr(image.title);
  frame.paragraphStyle = context_.paragraphStyle;
  frame.linkColor = context_.linkColor;
  if (context_.openRatioMenu) {
    // The lambda keeps its own copy of the callback and the index, so it does not depend on the
    // builder being alive at the tap.
    frame.pickRatio = [open = context_.openRatioMenu, index](const MarkdownBoxTap& tap) { open(index, tap); };
  }
  if (scheme == "data") {
    auto bytes = dataUriBytes(image.uri);
    if (!bytes || bytes->empty()) return std::make_shared<EmptyMarkdownBox>();
    if (image.alt && !frame.ratio) frame.semanticsLabel = alt;
    return std::make_shared<MarkdownDataImageBox>(std::move(*bytes), isSvgImageUri(image.uri), std::move(frame));
  }
  if (!context_.webImages) return nullptr;
  // The scope is asked twice: now, to decide whether the card offers opening, and again at the
  // tap, because the opener may have changed or gone by then.
  std::function<void()> open;
  if (context_.webOpener) {
    open = [webOpener = context_.webOpener, uri = image.uri] {
      if (auto opener = webOpener()) opener(uri);
    };
  }
  // The card offers to open only when an opener is there now.
  if (!context_.webOpener || !context_.webOpener()) open = nullptr;
  return std::make_shared<MarkdownWebImageBox>(image.uri, markdownImageLabel(image), context_.webImages,
                                               std::move(open), context_.webTexts, std::move(frame));
}

// Takes no number from the counter, so lines and boxes can mix without shifting the image indexes.
// Whether the line is a link is settled now, when the line is built.
std::optional<MarkdownImageLine> MarkdownImageBuilder::line(const MarkdownImageReference& image) const {
  const std::string scheme = imageUriScheme(image.uri);
  if (scheme == "data" || isWebScheme(scheme)) return std::nullopt;
  const std::string label = markdownImageLabel(image);
  MarkdownImageLine line;
  line.text = context_.imageLineText ? context_.imageLineText(label) : englishImageLine(label);
  line.linked = context_.hasPathOpener && context_.hasPathOpener();
  return line;
}

// Each lambda holds a share of the builder, which keeps the builder and its counter alive as long
// as the options or a copy of them.
void MarkdownImageBuilder::install(const std::shared_ptr<MarkdownImageBuilder>& builder,
                                   MarkdownInlineOptions& options) {
  options.imageBox = [builder](const MarkdownImageReference& image, const MarkdownTextStyle&) {
    return builder->box(image);
  };
  options.imageLine = [builder](const MarkdownImageReference& image) { return builder->line(image); };
}

}  // namespace vessa
