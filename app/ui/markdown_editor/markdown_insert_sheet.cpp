/*
 * Shows the insert sheet and the table and image forms above it, and hands the picked value back
 * to the awaiting caller. A choice travels in a shared `Chosen` cell: the view fills the cell,
 * then closes its route, and showRoute reads the cell once the route has ended. A form gets a cell
 * of its own, so openForm moves the form's value into the sheet's cell before it closes the sheet
 * in turn. A view can be destroyed while a coroutine waits, so attempt and openForm hold it weakly
 * and look it up again after their await.
 */
#include "ui/markdown_editor/markdown_insert_sheet.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <string>
#include <utility>

#include "core/memory/weak_ref.h"
#include "core/text/utf16.h"
#include "l10n/gen/app_localizations.h"
#include "services/files/clipboard_image.h"
#include "state/kit/kit_icon.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

constexpr int kTileIconSize = 20;
constexpr int kStepperValueWidth = 28;
constexpr int kFormGap = 24;
constexpr char32_t kRemoveGlyph = 0xE15B;
// What a form's or the sheet's route closes with when it hands back a value;
// the value itself travels beside it.
constexpr const char* kChosen = "chosen";

using Chosen = std::shared_ptr<std::optional<MarkdownInsertResult>>;

// The label takes UTF-8, so the code point is encoded first: 0xE15B becomes the three bytes EE 85
// 9B. The icon font has to be set on the label too, as another font need not hold the glyph.
void setGlyph(Gtk::Label& label, char32_t codePoint, int size, Argb color) {
  std::string text;
  appendUtf8(text, codePoint);
  label.set_text(text);
  silenceIconGlyph(label);
  setLabelAttributes(label, {.family = std::string(kitIconFontFamily), .size = static_cast<double>(size)}, color);
}

// An icon button of the stepper; its label names it for the keyboard and
// screen readers.
Gtk::Button* stepButton(char32_t glyph, const std::string& name, const std::string& accessible, const AppTheme& theme) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(name);
  button->set_relief(Gtk::RELIEF_NONE);
  auto* icon = Gtk::make_managed<Gtk::Label>();
  setGlyph(*icon, glyph, kTileIconSize, theme.colorScheme.onSurface);
  button->add(*icon);
  button->get_accessible()->set_name(accessible);
  return button;
}

// A result needs both a route that closed with a value and a filled cell. `!*chosen` tests the
// optional inside the shared pointer, not the pointer itself, so `chosen` must never be null.
// `options` and `chosen` come by value so that the coroutine's frame keeps them while it waits.
Task<std::optional<MarkdownInsertResult>> showRoute(UnifiedOverlay& overlay, OverlayOptions options, Chosen chosen) {
  const auto closed = co_await overlay.show(std::move(options));
  if (!closed || !*chosen) co_return std::nullopt;
  co_return **chosen;
}

// One stepper row: its label taking the free width, minus, the value
// centred in a fixed box, plus.
class StepperRow : public Gtk::Box {
 public:
  // `step` is copied into both click handlers and called with false for minus and true for plus.
  // The row keeps no number of its own: the owner changes its form in `step` and then calls
  // show(). The key names the parts, so "markdown-insert-rows" gives "markdown-insert-rows-minus",
  // "-value" and "-plus".
  StepperRow(const std::string& label, const std::string& key, const AppTheme& theme, std::function<void(bool)> step)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4) {
    label_.set_text(label);
    label_.set_xalign(0);
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    setLabelAttributes(label_, {.family = theme.fontFamily, .size = 14}, theme.colorScheme.onSurface);
    // The accessible name joins the row's label and the sign, since a glyph alone would not tell a
    // screen reader which count the button changes.
    minus_ = stepButton(kRemoveGlyph, key + "-minus", label + " −", theme);
    plus_ = stepButton(kitIconCodePoint(KitIcon::add), key + "-plus", label + " +", theme);
    value_.set_name(key + "-value");
    // A minimum width, so the plus button stays in place from 9 to 10 as long as the digits fit in
    // it.
    value_.set_size_request(kStepperValueWidth, -1);
    value_.set_justify(Gtk::JUSTIFY_CENTER);
    setLabelAttributes(value_, {.family = theme.fontFamily, .size = 14}, theme.colorScheme.onSurface);
    minus_->signal_clicked().connect([step] { step(false); });
    plus_->signal_clicked().connect([step] { step(true); });
    pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
    pack_start(*minus_, Gtk::PACK_SHRINK);
    pack_start(value_, Gtk::PACK_SHRINK);
    pack_start(*plus_, Gtk::PACK_SHRINK);
  }

  // Hides Gtk::Widget::show() for this class, so a call without an argument does not compile on a
  // StepperRow; the form's show_all() still makes the row visible. An insensitive button emits no
  // click, which is how the limits of the stepper hold for the user.
  void show(const MarkdownTableForm::Stepper& stepper) {
    value_.set_text(std::to_string(stepper.value));
    minus_->set_sensitive(stepper.canDecrease());
    plus_->set_sensitive(stepper.canIncrease());
  }

 private:
  Gtk::Label label_;
  Gtk::Label value_;
  // Managed, unlike the two labels, which are part of the row itself: the box owns the buttons
  // once they are packed, so they must not be deleted here.
  Gtk::Button* minus_ = nullptr;
  Gtk::Button* plus_ = nullptr;
};

// Packs the buttons in the order given, so the last one, the main action, stands at the outer end
// of the row. The box does not copy them: they are expected to be managed widgets.
Gtk::Box* buttonRow(std::initializer_list<Gtk::Widget*> buttons) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_END);
  for (auto* button : buttons) row->pack_start(*button, Gtk::PACK_SHRINK);
  return row;
}

// A click changes `form_`, and refresh() then writes both rows from it, so `form_` is the one
// place that holds the numbers; nothing is read back from the labels.
class TableFormView : public Gtk::Box {
 public:
  TableFormView(const MarkdownInsertSheetInputs& inputs, Chosen chosen)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), chosen_(std::move(chosen)) {
    set_name("markdown-insert-table-form");
    // The rows get this one reading of the theme, while the action buttons get the function
    // itself. Both `theme` and `texts` must be set in the inputs: an empty function throws here,
    // and the texts are used without a check.
    const auto theme = inputs.theme();
    const auto& texts = *inputs.texts;
    rows_ = Gtk::make_managed<StepperRow>(std::string(texts.markdownInsertRows()), "markdown-insert-rows", theme,
                                          [this](bool up) {
                                            form_.stepRows(up);
                                            refresh();
                                          });
    columns_ = Gtk::make_managed<StepperRow>(std::string(texts.markdownInsertColumns()), "markdown-insert-columns",
                                             theme, [this](bool up) {
                                               form_.stepColumns(up);
                                               refresh();
                                             });
    auto* cancel = UnifiedOverlay::cancelAction(texts, inputs.theme);
    cancel->set_name("markdown-insert-table-cancel");
    // The confirm button reads as the sheet's own "Insert" in every language.
    auto* confirm = Gtk::make_managed<AppActionButton>(std::string(texts.markdownEditorInsert()), ActionStyle::primary,
                                                       inputs.theme);
    confirm->set_name("markdown-insert-table-confirm");
    // The cell is filled before the route closes, because closing lets showRoute go on and read
    // it; the other way round the choice could be taken for a dismissal.
    confirm->signal_clicked().connect([this] {
      *chosen_ = MarkdownInsertResult(form_.result());
      UnifiedOverlay::closeRouteOf(*this, std::string(kChosen));
    });
    pack_start(*rows_, Gtk::PACK_SHRINK);
    pack_start(*columns_, Gtk::PACK_SHRINK);
    auto* row = buttonRow({cancel, confirm});
    row->set_margin_top(kFormGap);
    pack_start(*row, Gtk::PACK_SHRINK);
    // Without this first refresh the values would stay blank, and the buttons would ignore the
    // limits, until the first click.
    refresh();
    show_all();
  }

 private:
  void refresh() {
    rows_->show(form_.rows());
    columns_->show(form_.columns());
  }

  Chosen chosen_;
  MarkdownTableForm form_;
  StepperRow* rows_ = nullptr;
  StepperRow* columns_ = nullptr;
};

// Copies the chooser, the title and the messenger, so the sources do not depend on `inputs` after
// the constructor returns. `from` is kept by reference and has to be alive when the chooser opens.
// The lambdas are coroutines, which read their captures from the lambda object and not from their
// own frame, so whoever holds the returned struct must keep it until the started task has ended.
MarkdownImageSources platformImageSources(Gtk::Widget& from, const MarkdownInsertSheetInputs& inputs) {
  auto pick = inputs.pickFile;
  auto* messenger = inputs.messenger;
  return {
      .pickFile = [&from, pick, title = std::string(inputs.texts->markdownImageChoose())]()
          -> Task<std::optional<PickedFile>> {
        // A chooser that is not set, like a null messenger below, answers with nothing and not
        // with an error.
        if (!pick) co_return std::nullopt;
        co_return co_await pick(from, title);
      },
      .readClipboard = [messenger]() -> Task<std::optional<ClipboardImage>> {
        if (messenger == nullptr) co_return std::nullopt;
        co_return co_await readClipboardImageFromPlatform(*messenger);
      },
  };
}

class ImageFormView : public Gtk::Box {
 public:
  // The sources are built while the fields after `form_` do not exist yet. That works because
  // platformImageSources merely stores the reference to this view and does not use the widget.
  ImageFormView(UnifiedOverlay& overlay, const MarkdownInsertSheetInputs& inputs, Chosen chosen)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
        overlay_(overlay.weakRef()),
        texts_(inputs.texts),
        chosen_(std::move(chosen)),
        form_(std::make_shared<MarkdownImageForm>(platformImageSources(*this, inputs))) {
    set_name("markdown-insert-image-form");
    const auto& texts = *inputs.texts;
    const auto theme = inputs.theme();
    auto* altField = labelledField(alt_, "markdown-insert-image-alt", std::string(texts.markdownImageAlt()), theme);
    auto* captionField =
        labelledField(caption_, "markdown-insert-image-caption", std::string(texts.markdownImageCaption()), theme);
    // Each change goes to the form at once, so a paste or choose started later finds the current
    // texts without asking the fields.
    alt_.signal_changed().connect([this] { form_->setAlt(alt_.get_text().raw()); });
    caption_.signal_changed().connect([this] { form_->setCaption(caption_.get_text().raw()); });
    paste_ = Gtk::make_managed<AppActionButton>(std::string(texts.markdownImagePaste()), ActionStyle::transparent,
                                                inputs.theme);
    paste_->set_name("markdown-insert-image-paste");
    choose_ = Gtk::make_managed<AppActionButton>(std::string(texts.markdownImageChoose()), ActionStyle::primary,
                                                 inputs.theme);
    choose_->set_name("markdown-insert-image-choose");
    // form_->paste() is called at the click itself; the task it returns goes to attempt, which
    // holds the view weakly in case the form is closed while the task runs.
    paste_->signal_clicked().connect([this] { spawn(attempt(weak_.weakRef(), form_->paste()), "markdown image paste"); });
    choose_->signal_clicked().connect(
        [this] { spawn(attempt(weak_.weakRef(), form_->choose()), "markdown image choose"); });
    // Holds a bare `this`, which is why the destructor has to dispose of the form.
    form_->onChanged = [this] { refresh(); };
    pack_start(*altField, Gtk::PACK_SHRINK);
    pack_start(*captionField, Gtk::PACK_SHRINK);
    pack_start(*buttonRow({paste_, choose_}), Gtk::PACK_SHRINK);
    show_all();
  }
  // The form is shared and may live longer than this view, so dropping the pointer would not be
  // enough: it has to be told that the view is going.
  ~ImageFormView() override { form_->dispose(); }

 private:
  // The label stands above the field: the field takes the focus when the
  // form opens, and a focused field hides its placeholder.
  static Gtk::Box* labelledField(Gtk::Entry& field, const std::string& key, const std::string& label,
                                 const AppTheme& theme) {
    field.set_name(key);
    field.get_accessible()->set_name(label);
    field.set_activates_default(false);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    auto* caption = Gtk::make_managed<Gtk::Label>(label);
    caption->set_xalign(0);
    caption->set_mnemonic_widget(field);
    setLabelAttributes(*caption, {.family = theme.fontFamily, .size = 12}, theme.colorScheme.onSurfaceVariant);
    column->pack_start(*caption, Gtk::PACK_SHRINK);
    column->pack_start(field, Gtk::PACK_SHRINK);
    return column;
  }

  // The form is disposed with this view, so an attempt that ends with more
  // than nothing finds the view still there.
  static Task<void> attempt(WeakRef<ImageFormView> view, Task<MarkdownImageAttempt> running) {
    // Static and given a weak reference, so that no `this` is carried across the wait. From here
    // on the view is reached through `shown` alone.
    auto ended = co_await std::move(running);
    auto* shown = view.get();
    if (shown == nullptr) co_return;
    // An ending of `chosen` has to bring an image, which is moved out without a check. Endings
    // other than `chosen` and `unavailable` leave the form open and say nothing.
    if (ended.ending == MarkdownImageAttempt::Ending::chosen) {
      *shown->chosen_ = MarkdownInsertResult(std::move(*ended.image));
      UnifiedOverlay::closeRouteOf(*shown, std::string(kChosen));
    } else if (ended.ending == MarkdownImageAttempt::Ending::unavailable) {
      // The overlay is looked up separately, as it may be gone although the view is not; the
      // warning is then dropped.
      if (auto* overlay = shown->overlay_.get()) {
        AppSnackBars::showWarning(overlay->slot(), std::string(shown->texts_->markdownInsertImageUnavailable()));
      }
    }
  }

  // Both buttons follow the same flag, so while the form reports itself busy neither a paste nor a
  // choose can be clicked.
  void refresh() {
    paste_->set_sensitive(!form_->busy());
    choose_->set_sensitive(!form_->busy());
  }

  WeakRef<UnifiedOverlay> overlay_;
  std::shared_ptr<const AppLocalizations> texts_;
  Chosen chosen_;
  std::shared_ptr<MarkdownImageForm> form_;
  Gtk::Entry alt_;
  Gtk::Entry caption_;
  AppActionButton* paste_ = nullptr;
  AppActionButton* choose_ = nullptr;
  // The last field, hence the first to be destroyed, while the others still exist.
  WeakRefFactory<ImageFormView> weak_{this};
};

// `inputs` is taken by value, so the coroutine has its own copy while the form is open. The cell
// is new for each form, so a cancelled one cannot leave a value behind for the next.
Task<std::optional<MarkdownInsertResult>> showForm(UnifiedOverlay& overlay, MarkdownInsertSheetInputs inputs,
                                                   MarkdownInsertForm form) {
  auto chosen = std::make_shared<std::optional<MarkdownInsertResult>>();
  OverlayOptions options;
  // A dialog above the sheet: a tap on its barrier closes the form alone.
  options.asDialog = true;
  if (form == MarkdownInsertForm::table) {
    options.title = std::string(inputs.texts->markdownInsertTable());
    options.content = Gtk::make_managed<TableFormView>(inputs, chosen);
  } else {
    options.title = std::string(inputs.texts->markdownInsertImage());
    options.content = Gtk::make_managed<ImageFormView>(overlay, inputs, chosen);
  }
  co_return co_await showRoute(overlay, std::move(options), chosen);
}

// Shows one button for each tile. A tile either carries a finished result, which ends the sheet at
// once, or opens a form; the sheet then stays open beneath it and ends when the form yields a
// value.
class InsertSheetView : public Gtk::Box {
 public:
  InsertSheetView(UnifiedOverlay& overlay, MarkdownInsertSheetInputs inputs, Chosen chosen)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), overlay_(overlay), inputs_(std::move(inputs)), chosen_(std::move(chosen)) {
    set_name("markdown-insert-sheet");
    const auto theme = inputs_.theme();
    for (const auto& tile : markdownInsertTiles()) {
      auto* button = Gtk::make_managed<Gtk::Button>();
      button->set_name(std::string(tile.key));
      button->set_relief(Gtk::RELIEF_NONE);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
      auto* icon = Gtk::make_managed<Gtk::Label>();
      setGlyph(*icon, tile.icon, kTileIconSize, theme.colorScheme.onSurfaceVariant);
      const std::string text(markdownInsertTileLabel(*inputs_.texts, tile.choice));
      // Named by its text, not by the icon's glyph before it.
      button->get_accessible()->set_name(text);
      auto* label = Gtk::make_managed<Gtk::Label>(text);
      label->set_xalign(0);
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      label->set_lines(1);
      setLabelAttributes(*label, {.family = theme.fontFamily, .size = 14}, theme.colorScheme.onSurface);
      row->pack_start(*icon, Gtk::PACK_SHRINK);
      row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      row->set_margin_top(6);
      row->set_margin_bottom(6);
      button->add(*row);
      // `choice` is copied because `tile` is gone when the click comes.
      button->signal_clicked().connect([this, choice = tile.choice] { choose(choice); });
      pack_start(*button, Gtk::PACK_SHRINK);
    }
    show_all();
  }

 private:
  // The action is a variant: either a result or the form to open. What is not a result is taken to
  // be a form, and std::get throws std::bad_variant_access for anything else.
  void choose(MarkdownInsertChoice choice) {
    auto action = markdownInsertTileAction(choice);
    if (auto* result = std::get_if<MarkdownInsertResult>(&action)) {
      *chosen_ = *result;
      UnifiedOverlay::closeRouteOf(*this, std::string(kChosen));
      return;
    }
    spawn(openForm(weak_.weakRef(), std::get<MarkdownInsertForm>(action)), "markdown insert form");
  }

  // The sheet is checked before the form opens and again after it has ended. A cancelled form
  // gives no value and returns early, which leaves the sheet open for another choice.
  static Task<void> openForm(WeakRef<InsertSheetView> sheet, MarkdownInsertForm form) {
    if (!sheet) co_return;
    auto value = co_await showForm(sheet->overlay_, sheet->inputs_, form);
    auto* shown = sheet.get();
    if (shown == nullptr || !value) co_return;
    *shown->chosen_ = std::move(*value);
    UnifiedOverlay::closeRouteOf(*shown, std::string(kChosen));
  }

  // A plain reference: the overlay has to outlive the sheet's view, as openForm uses it whenever a
  // form is opened.
  UnifiedOverlay& overlay_;
  MarkdownInsertSheetInputs inputs_;
  Chosen chosen_;
  WeakRefFactory<InsertSheetView> weak_{this};
};

}  // namespace

Task<std::optional<MarkdownInsertResult>> showMarkdownInsertSheet(Gtk::Widget& over, MarkdownInsertSheetInputs inputs) {
  auto* overlay = overlayAbove(over);
  if (overlay == nullptr) co_return std::nullopt;
  auto chosen = std::make_shared<std::optional<MarkdownInsertResult>>();
  OverlayOptions options;
  // Read before the next line moves `inputs` away; after the move `inputs.texts` would be null.
  options.title = std::string(inputs.texts->markdownEditorInsert());
  options.content = Gtk::make_managed<InsertSheetView>(*overlay, std::move(inputs), chosen);
  co_return co_await showRoute(*overlay, std::move(options), chosen);
}

}  // namespace vessa::ui
