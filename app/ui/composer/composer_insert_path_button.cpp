/*
 * Runs an icon button that hands the shown path to whichever handler composerPathInsertProvider
 * holds at the moment of the click. The constructor, setPath and the provider's listener all go
 * through refresh, which settles the icon's look and whether the button shows.
 */
#include "ui/composer/composer_insert_path_button.h"

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/composer/composer_path_insert.h"
#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr int kButtonSize = 24;
constexpr double kIconSize = 16;

}  // namespace

ComposerInsertPathButton::ComposerInsertPathButton(ProviderContainer& container, std::string path, bool isDir,
                                                   std::function<AppTheme()> theme, L10nContext l10n)
    : container_(container), path_(std::move(path)), isDir_(isDir), theme_(std::move(theme)), l10n_(std::move(l10n)) {
  set_name("composer-insert-path");
  set_relief(Gtk::RELIEF_NONE);
  set_can_focus(false);
  set_focus_on_click(false);
  set_size_request(kButtonSize, kButtonSize);
  // A show_all on the parent passes the button by, so it cannot reveal a button that refresh has
  // hidden.
  set_no_show_all(true);
  add(icon_);
  icon_.show();
  const auto texts = l10n_.l10n();
  set_tooltip_text(std::string(texts->filesInsertPathIntoPrompt()));
  get_accessible()->set_name(std::string(texts->filesInsertPathIntoPrompt()));
  watching_ = container_.read(composerPathInsertProvider)->addListener([this] { refresh(); });
  // The listener only tells of later changes, so the first state is set here.
  refresh();
}

void ComposerInsertPathButton::setPath(std::string path, bool isDir) {
  path_ = std::move(path);
  isDir_ = isDir;
  refresh();
}

void ComposerInsertPathButton::refresh() {
  const bool shown = container_.read(composerPathInsertProvider)->handler() && !trimWhiteSpace(path_).empty();
  const auto current = theme_();
  setIconGlyph(icon_, KitIcon::input);
  setLabelAttributes(icon_, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIconSize},
                     withOpacity(current.colorScheme.onSurfaceVariant, 0.78));
  set_visible(shown);
}

void ComposerInsertPathButton::on_clicked() {
  // Copied: the action may insert text whose listeners replace the handler.
  const auto action = container_.read(composerPathInsertProvider)->handler();
  // Both conditions are tested again at the click, whatever refresh last found. Blankness is
  // judged on the trimmed text, but the path goes out untouched: " a.txt" keeps its leading space.
  if (action && !trimWhiteSpace(path_).empty()) (*action)(path_, isDir_);
}

}  // namespace vessa::ui
