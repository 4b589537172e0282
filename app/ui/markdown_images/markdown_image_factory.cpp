/*
 * Fills a MarkdownImageBuilderContext from the style sheet, theme, texts and inputs, and installs
 * a builder made from it into the inline options. Styles, colours and counts are taken now, while
 * the widget and its link scope are looked up through anchor each time a callback runs. The
 * callbacks therefore keep no widget pointer between calls and cope with a body that is not there.
 */
#include "ui/markdown_images/markdown_image_factory.h"

#include "state/markdown_images/markdown_image_builder.h"
#include "ui/markdown_images/markdown_image_ratio_menu.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa::ui {
namespace {

// The result points into the scope found above the widget, so use it at once and do not store it.
// It is null without an anchor, a widget or a scope.
const FilePathLinkCallbacks* scopeCallbacks(const std::function<Gtk::Widget*()>& anchor) {
  Gtk::Widget* widget = anchor ? anchor() : nullptr;
  if (!widget) return nullptr;
  FilePathLinkScope* scope = FilePathLinkScope::maybeOf(*widget);
  return scope ? &scope->callbacks() : nullptr;
}

}  // namespace

void installMarkdownImageFactory(MarkdownInlineOptions& options, std::function<Gtk::Widget*()> anchor,
                                 MarkdownImageFactoryInputs inputs, const MarkdownStyleSheet& sheet,
                                 const AppTheme& theme, const L10nContext& l10n) {
  auto texts = l10n.l10n();
  MarkdownImageBuilderContext context;
  context.paragraphStyle = sheet.paragraph;
  context.linkColor = theme.colorScheme.primary;
  context.imageBase = inputs.imageBase;
  context.imageCount = inputs.imageCount;
  context.webImages = inputs.webImages;
  // Without texts the context keeps its default webTexts and imageLineText.
  if (texts) {
    context.webTexts = MarkdownWebImageTexts{std::string(texts->chatInlineImageTapToLoad()),
                                             std::string(texts->chatLoadingImage()),
                                             std::string(texts->chatCouldnTLoadOpen())};
    context.imageLineText = [texts](const std::string& source) { return texts->chatImage(source); };
  }
  // With no ratio handler, openRatioMenu stays unset.
  if (inputs.onImageRatio) {
    context.openRatioMenu = [anchor, onImageRatio = inputs.onImageRatio](int imageIndex, const MarkdownBoxTap& tap) {
      Gtk::Widget* widget = anchor ? anchor() : nullptr;
      if (!widget) return;
      showMarkdownImageRatioMenu(*widget, tap.windowX, tap.windowY)
          .onCompleteWith([onImageRatio, imageIndex](const Future<std::optional<double>>& chosen) {
            // A dismissed menu answers an empty optional and changes nothing; otherwise the image
            // index from the tap goes along with the chosen ratio.
            if (!chosen.hasError() && chosen.value()) onImageRatio(imageIndex, *chosen.value());
          });
    };
  }
  context.webOpener = [anchor]() -> std::function<void(const std::string&)> {
    const FilePathLinkCallbacks* callbacks = scopeCallbacks(anchor);
    // Returns the function itself by value, so the caller can keep it after the scope has gone; it
    // is empty when there is no scope.
    return callbacks ? callbacks->openWebLink : nullptr;
  };
  context.hasPathOpener = [anchor] {
    const FilePathLinkCallbacks* callbacks = scopeCallbacks(anchor);
    // Tells only whether a path opener is set, and does not call it.
    return callbacks && callbacks->openPath;
  };
  MarkdownImageBuilder::install(std::make_shared<MarkdownImageBuilder>(std::move(context)), options);
}

}  // namespace vessa::ui
