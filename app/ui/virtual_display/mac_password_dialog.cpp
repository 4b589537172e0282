#include "ui/virtual_display/mac_password_dialog.h"

#include <memory>
#include <utility>

#include "l10n/gen/app_localizations.h"
#include "services/connection/preboot_unlock.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

constexpr char kSubmitted[] = "submitted";
constexpr gunichar kObscuringCharacter = U'•';
// Past the string's inline buffer, so the text lives on the heap from the
// start and a move hands the buffer over instead of copying characters.
constexpr std::size_t kAnswerCapacity = 128;

// The dialog's one copy of the password, from the field's changes until it
// is moved out to the caller; overwritten before every change and at the end.
class PasswordAnswer {
 public:
  PasswordAnswer() { text_.reserve(kAnswerCapacity); }
  ~PasswordAnswer() { wipeSecret(text_); }
  PasswordAnswer(const PasswordAnswer&) = delete;
  PasswordAnswer& operator=(const PasswordAnswer&) = delete;

  // The field empties itself as the dialog closes; that must not empty
  // the answer it gave.
  void seal() { sealed_ = true; }
  void remember(std::string_view text) {
    if (sealed_) return;
    // Zeroed first: a shorter text would leave the old tail in the buffer,
    // and a longer one would leave the old buffer behind when it grows.
    wipeSecret(text_);
    if (text.size() > text_.capacity()) text_.reserve(text.size());
    text_.assign(text);
  }
  bool empty() const { return text_.empty(); }
  std::string take() {
    std::string taken = std::move(text_);
    wipeSecret(text_);
    return taken;
  }
  void forget() { wipeSecret(text_); }

 private:
  std::string text_;
  bool sealed_ = false;
};

std::string_view entryText(Gtk::Entry& entry) {
  // The field's own buffer, not a copy of it.
  const char* text = gtk_entry_get_text(entry.gobj());
  return text ? std::string_view(text) : std::string_view();
}

}  // namespace

PasswordField::PasswordField(const AppLocalizations& texts, std::function<AppTheme()> theme,
                             std::function<void(std::string_view)> onChanged,
                             std::function<void(std::string_view)> onSubmitted)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), onChanged_(std::move(onChanged)), onSubmitted_(std::move(onSubmitted)) {
  set_name("display-mac-password-field");
  const std::string label(texts.displayMacPassword());
  const auto shown = theme();
  label_.set_text(label);
  label_.set_xalign(0);
  label_.set_mnemonic_widget(entry_);
  setLabelAttributes(label_, KitTextStyle{.family = shown.fontFamily, .size = 12, .weight = 500},
                     shown.colorScheme.onSurfaceVariant);
  entry_.set_name("display-mac-password");
  setAccessibleId(entry_, "display-mac-password");
  entry_.set_visibility(false);
  entry_.set_invisible_char(kObscuringCharacter);
  entry_.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  entry_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  entry_.set_activates_default(false);
  entry_.set_width_chars(28);
  // The label names the field; its text never becomes an accessible name.
  entry_.get_accessible()->set_name(label);
  entry_.signal_changed().connect([this] {
    if (onChanged_) onChanged_(entryText(entry_));
  });
  entry_.signal_activate().connect([this] {
    if (onSubmitted_) onSubmitted_(entryText(entry_));
  });
  entry_.signal_unmap().connect([this] { clear(); });
  pack_start(label_, Gtk::PACK_SHRINK);
  pack_start(entry_, Gtk::PACK_SHRINK);
  show_all();
}

PasswordField::~PasswordField() {
  onChanged_ = nullptr;
  onSubmitted_ = nullptr;
  if (entry_.gobj() != nullptr) clear();
}

void PasswordField::clear() {
  // The entry's buffer overwrites the characters it lets go of.
  if (gtk_entry_get_text_length(entry_.gobj()) > 0) entry_.set_text("");
}

Task<std::optional<std::string>> requestMacPassword(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                                    std::function<AppTheme()> theme, MacPasswordPrompt prompt) {
  auto answer = std::make_shared<PasswordAnswer>();
  // Set once the field exists: closing its route needs the field itself.
  auto closeSubmitted = std::make_shared<std::function<void()>>();
  auto* field = Gtk::make_managed<PasswordField>(
      texts, theme, [answer](std::string_view text) { answer->remember(text); },
      [closeSubmitted](std::string_view text) {
        if (!text.empty() && *closeSubmitted) (*closeSubmitted)();
      });
  *closeSubmitted = [answer, field] {
    answer->seal();
    UnifiedOverlay::closeRouteOf(*field, std::string(kSubmitted));
  };
  auto submit = [answer, closeSubmitted] {
    if (!answer->empty()) (*closeSubmitted)();
  };
  auto* action =
      Gtk::make_managed<AppActionButton>(prompt.actionLabel, ActionStyle::primary, theme, prompt.icon);
  action->set_name("display-mac-password-action");
  setAccessibleId(*action, "display-mac-password-action");
  action->signal_clicked().connect(submit);

  OverlayOptions options;
  options.title = std::move(prompt.title);
  options.description = std::move(prompt.description);
  options.content = field;
  options.actions = {action};
  options.actionsAlignment = ActionsAlignment::end;
  options.asDialog = true;
  options.barrierDismissible = true;
  options.captureKey = "display-mac-password-dialog";
  auto closed = overlay.show(std::move(options));
  // The overlay hands the focus to the primary action; typing goes here.
  field->entry().grab_focus();
  const auto value = co_await std::move(closed);
  if (value != std::optional<std::string>(kSubmitted) || answer->empty()) {
    answer->forget();
    co_return std::nullopt;
  }
  co_return answer->take();
}

}  // namespace vessa::ui
