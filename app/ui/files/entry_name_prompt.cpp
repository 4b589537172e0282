/*
 * Builds a dialog that asks for the name of an entry and answers through a future. The prompt
 * cleans text on its way into the field and reports changes of it, and the dialog turns those
 * reports into the state of its create button. A click on that button and Enter in the field run
 * the same check, and an accepted name closes the route with that name.
 */
#include "ui/files/entry_name_prompt.h"

#include <glibmm/main.h>

#include "core/text/text_trim.h"
#include "domain/files/project_directory.h"
#include "l10n/gen/app_localizations.h"
#include "state/files/entry_creation.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

EntryNamePrompt::EntryNamePrompt(std::function<AppTheme()> theme, std::string hint, KitIcon icon)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  // The theme is read once, so the icon keeps this colour if the theme changes while the prompt is
  // open.
  const auto look = theme();
  set_name("entry-name-prompt");
  setIconGlyph(glyph_, icon);
  setLabelAttributes(glyph_, {.family = std::string(kitIconFontFamily), .size = 20},
                     look.colorScheme.onSurfaceVariant);
  field_.set_placeholder_text(hint);
  field_.get_accessible()->set_name(hint);
  field_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  field_.set_activates_default(false);
  // "/" is taken out of whatever is typed or pasted, before it shows.
  field_.signal_insert_text().connect(
      [this](const Glib::ustring& text, int* position) {
        // The corrected insertion below emits the same signal again; filtering_ lets that nested
        // pass through untouched.
        if (filtering_ || text.find('/') == Glib::ustring::npos) return;
        // This handler is connected ahead of the default one, so stopping the emission keeps the
        // raw text from ever entering the field.
        g_signal_stop_emission_by_name(field_.gobj(), "insert-text");
        const auto kept = entryNameInput(text.raw());
        filtering_ = true;
        // GTK takes the length in bytes but counts position in characters, and moves position past
        // the inserted text for the caller.
        field_.insert_text(kept, static_cast<int>(kept.size()), *position);
        filtering_ = false;
      },
      false);
  field_.signal_changed().connect([this] {
    if (changed_) changed_();
  });
  pack_start(glyph_, Gtk::PACK_SHRINK);
  pack_start(field_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

std::optional<std::string> EntryNamePrompt::acceptedName() const {
  const std::string text = field_.get_text();
  if (!isValidDirectoryName(text)) return std::nullopt;
  return std::string(trimWhiteSpace(text));
}

void EntryNamePrompt::on_map() {
  Gtk::Box::on_map();
  // After the route took the focus for its panel.
  Glib::signal_idle().connect_once(sigc::mem_fun(field_, &Gtk::Widget::grab_focus));
}

Future<std::optional<std::string>> promptEntryName(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                                   std::function<AppTheme()> theme, std::string hint, KitIcon icon,
                                                   std::string title) {
  auto* prompt = Gtk::make_managed<EntryNamePrompt>(theme, std::move(hint), icon);
  auto* create = Gtk::make_managed<AppActionButton>(std::string(texts.filesCreate()), ActionStyle::primary, theme);
  // A name that is not accepted leaves the dialog open. Enter needs this check, since it does not
  // go through the button and its sensitivity.
  auto submit = [prompt] {
    if (auto name = prompt->acceptedName()) UnifiedOverlay::closeRouteOf(*prompt, *name);
  };
  create->signal_clicked().connect(submit);
  // Nothing has reported a change yet, so the starting state is set by hand.
  create->set_sensitive(false);
  prompt->setOnChanged([prompt, create] { create->set_sensitive(prompt->acceptedName().has_value()); });
  prompt->field().signal_activate().connect(submit);
  OverlayOptions options;
  options.title = std::move(title);
  options.content = prompt;
  options.asDialog = true;
  options.actions = {UnifiedOverlay::cancelAction(texts, theme), create};
  options.actionsAlignment = ActionsAlignment::end;
  return overlay.show(std::move(options));
}

}  // namespace vessa::ui
