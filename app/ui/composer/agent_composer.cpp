/*
 * Runs the message composer: a growing text field with its buttons and side rows, painted inside a
 * bubble. The draft lives in a text buffer handed in through the options, and its changes arrive
 * in controllerChanged(), whether typed or made by code. refresh() derives the send button, the
 * newline button and the attachment strip from the current state, then has refreshLayout() decide
 * which rows fit. Keys pass windowKey() first, for the dictation chord, and then fieldKeyPress(),
 * which may send, break the line or paste. Steps that run after a frame or an awaited task hold a
 * weak reference, because the composer may be gone by then.
 */
#include "ui/composer/agent_composer.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <utility>

#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "core/text/utf16.h"
#include "l10n/gen/app_localizations.h"
#include "state/composer/agent_composer_painter.h"
#include "state/composer/attachments/composer_attachments.h"
#include "state/files/file_dock.h"
#include "state/voice_input/voice_input_controller.h"
#include "ui/composer/text_buffer_edits.h"
#include "ui/kit/overlay_indicators.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/label_attributes.h"
#include "ui/voice_input/voice_input_button.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {

namespace {

constexpr int kMaxFieldLines = 5;
constexpr double kFieldText = 14;
constexpr double kIconButton = 28;
constexpr double kIconGlyph = 20;
constexpr double kContextText = 11;
constexpr Duration kSendColorChange = milliseconds(200);
constexpr guint kControlMask = GDK_CONTROL_MASK;
// The Super key can be reported as a virtual Super or Meta bit or as plain Mod4, so each of them
// counts.
constexpr guint kMetaMask = GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK;
constexpr guint kAltMask = GDK_MOD1_MASK;

// The main, keypad and ISO Enter keys count as one. Both cases of the letter are listed because
// Shift or Caps Lock changes the key value.
ComposerKey composerKeyOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return ComposerKey::enter;
    case GDK_KEY_v:
    case GDK_KEY_V:
      return ComposerKey::v;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return ComposerKey::control;
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
      return ComposerKey::meta;
    default:
      return ComposerKey::other;
  }
}

// GDK gives the modifiers held before the event; the rules read them after.
ComposerKeyEvent composerKeyEventOf(const GdkEventKey& event, bool repeat) {
  ComposerKeyEvent key;
  key.key = composerKeyOf(event.keyval);
  const bool down = event.type == GDK_KEY_PRESS;
  key.phase = !down ? ComposerKeyPhase::up : repeat ? ComposerKeyPhase::repeat : ComposerKeyPhase::down;
  key.held = {.control = (event.state & kControlMask) != 0,
              .meta = (event.state & kMetaMask) != 0,
              .alt = (event.state & kAltMask) != 0,
              .shift = (event.state & GDK_SHIFT_MASK) != 0};
  // Pressing Control arrives without the Control bit and releasing it arrives with the bit still
  // set. The key's own direction overrides it: held on the press, not held on the release.
  if (key.key == ComposerKey::control) key.held.control = down;
  if (key.key == ComposerKey::meta) key.held.meta = down;
  return key;
}

void styleLabel(Gtk::Label& label, const std::string& text, const KitTextStyle& style, Argb color) {
  label.set_text(text);
  setLabelAttributes(label, style, color);
}

// A button that a press never moves the keyboard focus to.
void keepFocusAway(Gtk::Button& button) {
  button.set_can_focus(false);
  button.set_focus_on_click(false);
  button.set_relief(Gtk::RELIEF_NONE);
}

}  // namespace

// The text view: keys go through the composer's rules before its own
// bindings, and its hint shows while it is empty.
class AgentComposer::Field : public Gtk::TextView {
 public:
  explicit Field(AgentComposer& owner) : owner_(owner) {}
  std::string hint;
  Argb hintColor = 0;

 protected:
  // There are three outcomes. True means the composer used the key; passOn_ returns false without
  // asking the text view, so the key travels on to the parents; otherwise the text view handles it
  // as usual. passOn_ is cleared as it is read, so it covers one key only.
  bool on_key_press_event(GdkEventKey* event) override {
    if (owner_.fieldKeyPress(event)) return true;
    if (passOn_) {
      passOn_ = false;
      return false;
    }
    return Gtk::TextView::on_key_press_event(event);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const bool drawn = Gtk::TextView::on_draw(cr);
    // Composing text is not in the buffer yet, so the size is still 0 while it shows; without the
    // last check the hint would be drawn over it.
    if (!hint.empty() && get_buffer()->size() == 0 && !owner_.composing_) {
      auto layout = create_pango_layout(hint);
      // Pango measures in 1/1024 pixel: 300 px of free width becomes 307200. The ellipsis needs
      // this width to know where to cut.
      layout->set_width(static_cast<int>((get_allocated_width() - get_left_margin() - get_right_margin()) *
                                         PANGO_SCALE));
      layout->set_ellipsize(Pango::ELLIPSIZE_END);
      cr->save();
      setSourceArgb(cr->cobj(), hintColor);
      cr->move_to(get_left_margin(), get_top_margin());
      layout->show_in_cairo_context(cr);
      cr->restore();
    }
    return drawn;
  }

 private:
  friend class AgentComposer;
  AgentComposer& owner_;
  // The rules passed the key on: neither the view nor its bindings see it.
  bool passOn_ = false;
};

// A drawn button that takes no keyboard focus. The face given to show() decides both how it looks
// and whether a tap does anything, so the two cannot drift apart.
class AgentComposer::SendButton : public Gtk::DrawingArea {
 public:
  SendButton(std::function<AppTheme()> theme, std::function<void()> onTap)
      : theme_(std::move(theme)), onTap_(std::move(onTap)) {
    const int size = static_cast<int>(kComposerSendButtonSize);
    set_size_request(size, size);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_END);
    // A drawing area gets no button events unless it asks for them.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  }
  ~SendButton() override {
    // The tick callback refers to this widget, so one still running has to go with it.
    if (tick_ != 0) remove_tick_callback(tick_);
  }

  void show(const SendButtonFace& face) {
    face_ = face;
    if (get_tooltip_text() != face.tooltip) set_tooltip_text(face.tooltip);
    get_accessible()->set_name(face.tooltip);
    queue_draw();
  }
  void tap() {
    if (face_.reactsToTaps && onTap_) onTap_();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto& colors = theme_().colorScheme;
    // The transition is given its target colour on each draw and answers with the colour for this
    // moment. The line below asks for more frames until the colour has settled.
    const Argb fill = fill_.at(composerSendFill(face_.looksActive, colors), EventLoop::current().clock().monotonicNow());
    redrawWhileMoving(*this, tick_, [this](MonoTime at) { return fill_.moving(at); });
    cr->save();
    // Centres the fixed-size button when the allocation is larger: with 4 px to spare, it moves by
    // 2.
    cr->translate((get_allocated_width() - kComposerSendButtonSize) / 2,
                  (get_allocated_height() - kComposerSendButtonSize) / 2);
    paintComposerSendButton(cr->cobj(), fill, face_.looksActive, colors);
    cr->restore();
    return true;
  }
  // Claiming the primary press keeps it from the widgets behind and lets the release decide.
  bool on_button_press_event(GdkEventButton* event) override { return event->button == GDK_BUTTON_PRIMARY; }
  bool on_button_release_event(GdkEventButton* event) override {
    if (event->button != GDK_BUTTON_PRIMARY) return false;
    // Letting go outside the button cancels the tap: a release at x = -1, or at x equal to the
    // width, does nothing.
    if (event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() && event->y < get_allocated_height()) tap();
    return true;
  }

 private:
  std::function<AppTheme()> theme_;
  std::function<void()> onTap_;
  SendButtonFace face_;
  ColorTransition fill_{kSendColorChange};
  guint tick_ = 0;
};

// The order matters: the field, the send, voice and Esc buttons exist before buildLayout() packs
// them, and the listeners are attached after that, when the rows they update are in place. The
// first refresh() comes last, once the draft has been examined.
AgentComposer::AgentComposer(ProviderContainer& container, UnifiedOverlay& overlay,
                             std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                             AgentComposerOptions options)
    : container_(container), texts_(std::move(texts)), theme_(std::move(theme)), options_(std::move(options)) {
  // Without a visible window of its own, the box paints on what lies behind it, so the room around
  // the bubble shows the background.
  set_visible_window(false);
  set_app_paintable(true);
  add_events(Gdk::BUTTON_PRESS_MASK);
  // Shared, because a send in progress keeps using the controller while it waits, even if the
  // composer goes away.
  voiceController_ = std::make_shared<VoiceInputController>();

  field_ = Gtk::make_managed<Field>(*this);
  field_->set_name(options_.fieldKey);
  setAccessibleId(*field_, options_.fieldKey);
  field_->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves the focus on instead of being typed.
  field_->set_accepts_tab(false);
  field_->set_hexpand(true);
  field_->set_valign(Gtk::ALIGN_CENTER);
  field_->set_top_margin(4);
  field_->set_bottom_margin(4);
  field_->hint = options_.hintText.value_or("");
  field_->get_accessible()->set_description(field_->hint);
  // The field starts out unable to take focus or edits until something engages it, such as a press
  // on it.
  setEngaged(false);
  // A press engages the field before its own handler places the caret and
  // grabs the focus it may now take.
  field_->signal_button_press_event().connect(
      [this](GdkEventButton*) {
        focus_.enableUserFocus();
        return false;
      },
      false);
  // An empty preedit string means the composition has ended, so just its being non-empty is passed
  // on.
  g_signal_connect(field_->gobj(), "preedit-changed", G_CALLBACK(+[](GtkTextView*, const char* preedit, gpointer self) {
                     static_cast<AgentComposer*>(self)->preeditChanged(preedit != nullptr && *preedit != '\0');
                   }),
                   this);
  field_->property_is_focus().signal_changed().connect([this] { focusChanged(); });
  // The popup menu is filled anew each time it opens, so the item is added each time, and shown by
  // hand because menu items start hidden.
  field_->signal_populate_popup().connect([this](Gtk::Menu* menu) {
    auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
    auto* pasteImage = Gtk::make_managed<Gtk::MenuItem>(std::string(texts_->chatPasteImage()));
    pasteImage->signal_activate().connect([this] {
      if (options_.attachmentSlots.pasteImageFromClipboard) options_.attachmentSlots.pasteImageFromClipboard();
    });
    menu->append(*separator);
    menu->append(*pasteImage);
    separator->show();
    pasteImage->show();
  });
  field_->set_buffer(options_.controller);
  // Text wraps, so there is no sideways scrolling. With the natural height propagated, the
  // scroller grows with the draft between the limits set in updateFieldHeight().
  fieldScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  fieldScroll_.set_propagate_natural_height(true);
  styleOverlayIndicatorsUpFront(fieldScroll_);
  fieldScroll_.set_shadow_type(Gtk::SHADOW_NONE);
  fieldScroll_.add(*field_);
  fieldScroll_.set_hexpand(true);

  sendButton_ = Gtk::make_managed<SendButton>(theme_, [this] { handleSend(); });
  sendButton_->set_name(options_.sendButtonKey);
  setAccessibleId(*sendButton_, options_.sendButtonKey);

  VoiceInputButtonOptions voice;
  // The button can read the current draft, and each transcript it returns replaces the whole
  // draft; see applyVoiceTranscript().
  voice.baseText = [this] { return text(); };
  voice.onTranscript = [this](const std::string& transcript, bool) { applyVoiceTranscript(transcript); };
  voice.controller = voiceController_;
  voice.hint = std::string(texts_->chatPress("Ctrl+Super"));
  voiceButton_ = Gtk::make_managed<VoiceInputButton>(container_, overlay, texts_, theme_, std::move(voice));
  voiceButton_->set_name("chat-composer-voice-input");
  setAccessibleId(*voiceButton_, "chat-composer-voice-input");
  voiceSlot_.set_name("chat-composer-voice-slot");
  voiceSlot_.pack_start(*voiceButton_, Gtk::PACK_SHRINK);
  voiceSlot_.set_valign(Gtk::ALIGN_END);

  if (options_.onEscape) {
    escButton_ = Gtk::make_managed<Gtk::Button>();
    keepFocusAway(*escButton_);
    auto* label = Gtk::make_managed<Gtk::Label>();
    styleLabel(*label, std::string(texts_->chatEsc()), {.family = theme_().fontFamily, .size = kContextText},
               theme_().colorScheme.onSurfaceVariant);
    escButton_->add(*label);
    escButton_->set_tooltip_text(std::string(texts_->chatSendEscTerminal()));
    escButton_->set_size_request(-1, 18);
    escButton_->signal_clicked().connect([this] {
      if (options_.onEscape) options_.onEscape();
    });
  }
  buildLayout(escButton_);

  // Others may hold this action longer than the composer lives; through the weak reference a late
  // call then does nothing.
  pathInsert_ = std::make_shared<const ComposerPathInsertAction>(
      [weak = weak_.weakRef()](const std::string& path, bool isDir) {
        if (auto* self = weak.get()) self->pathInserted(path, isDir);
      });
  // Registered under `this`; the destructor releases it with the same key.
  container_.read(composerPathInsertProvider)->report(this, pathInsert_);
  // The app's own keyboard types here through the same edits as everywhere.
  const auto edit = [this](auto change) {
    // The value is read at the time of the edit, so typing from the app's keyboard acts on the
    // current text and selection.
    const auto before = textEditValueOf(options_.controller);
    applyTextEdit(options_.controller, before, change(before));
  };
  vkTarget_ = std::make_shared<const VkTarget>(VkTarget{
      .insertText =
          [edit](const std::string& typed) {
            edit([&](const TextEditValue& value) { return vessa::insertAtCursor(value, toUtf16(typed)); });
          },
      .backspace = [edit] { edit([](const TextEditValue& value) { return vessa::backspaceAtCursor(value); }); },
      .newline = [edit] { edit([](const TextEditValue& value) { return vessa::insertAtCursor(value, u"\n"); }); },
  });
  // A new composer becomes the keyboard's target at once, before it has focus. focusChanged()
  // claims the place again whenever the field gains focus.
  container_.read(vkTargetNotifier)->setValue(vkTarget_);

  watchController();
  if (options_.attachments != nullptr) {
    attachmentsListener_ = options_.attachments->addListener([this] { attachmentsChanged(); });
  }
  if (options_.focusRequests != nullptr) {
    focusRequestsListener_ = options_.focusRequests->addListener([this] { focus_.enableUserFocus(/*hold=*/true); });
  }
  if (options_.dismissRequests != nullptr) {
    dismissRequestsListener_ = options_.dismissRequests->addListener([this] { focus_.dismiss(); });
  }
  fileDockSubscription_ = container_.listen(
      fileDockProvider, [this](const auto&, const std::shared_ptr<const FileDockState>& dock) {
        const auto* presented = dock->presentedInstance();
        // Only a file shown in the stacked geometry affects the composer's layout; other
        // geometries count as no file.
        stackedFilePresented_ = presented != nullptr && presented->geometry == FileDockGeometry::stack;
        refreshLayout();
      },
      true);
  keyboardSubscription_ = container_.listen(
      composerKeyboardHiddenProvider,
      [this](const auto&, const std::shared_ptr<const bool>& hidden) {
        field_->set_input_hints(*hidden ? Gtk::INPUT_HINT_INHIBIT_OSK : Gtk::INPUT_HINT_NONE);
      },
      true);
  // Has to be known before refresh(), since the send gate reads this flag rather than the buffer.
  hasText_ = bufferHasText();
  refresh();
  updateFieldHeight();
}

AgentComposer::~AgentComposer() {
  if (bubbleTick_ != 0) remove_tick_callback(bubbleTick_);
  // The window can outlive the composer, so its handlers must not keep calling it.
  windowKeyPress_.disconnect();
  windowKeyRelease_.disconnect();
  windowResized_.disconnect();
  // Cleared only if this composer is still the target, so another one that took over in the
  // meantime keeps its place.
  container_.read(vkTargetNotifier)->clearIf(vkTarget_);
  focus_.dispose();
  focusRequestsListener_.remove();
  dismissRequestsListener_.remove();
  bufferChanged_.disconnect();
  container_.read(composerPathInsertProvider)->release(this);
  attachmentsListener_.remove();
  if (options_.onEditingLease) options_.onEditingLease({});
}

// Stacks the pinned paths, the attachment strip, the row with the field, and the context section.
// It is meant to run once. The slots are packed even when they have no content, which fixes their
// order; later code only shows or hides them.
void AgentComposer::buildLayout(Gtk::Widget* escButton) {
  const AppTheme theme = theme_();
  const auto& colors = theme.colorScheme;
  // The margin covers the room for the shadow and the padding inside the bubble. on_draw() insets
  // the bubble by the same shadow room, so the two have to agree.
  const int room = static_cast<int>(kComposerShadowRoom + kComposerPadding);
  column_.set_margin_start(room);
  column_.set_margin_end(room);
  column_.set_margin_top(room);
  column_.set_margin_bottom(room);
  add(column_);

  if (options_.pinnedPathsRow != nullptr) pinnedSlot_.pack_start(*options_.pinnedPathsRow, Gtk::PACK_EXPAND_WIDGET);
  column_.pack_start(pinnedSlot_, Gtk::PACK_SHRINK);
  stripSlot_.set_margin_bottom(6);
  if (options_.attachmentSlots.strip != nullptr) {
    stripSlot_.pack_start(*options_.attachmentSlots.strip, Gtk::PACK_EXPAND_WIDGET);
  }
  column_.pack_start(stripSlot_, Gtk::PACK_SHRINK);

  makeIconButton(attachButton_, KitIcon::attachFile, std::string(texts_->chatAttachFile()));
  attachButton_.signal_clicked().connect([this] {
    if (options_.attachmentSlots.attachFile) options_.attachmentSlots.attachFile();
  });
  primaryRow_.pack_start(attachButton_, Gtk::PACK_SHRINK);
  if (options_.foldersButton != nullptr) {
    // Aligned to the bottom, as the other buttons of this row are, so it stays beside the last
    // line while the field grows.
    options_.foldersButton->set_valign(Gtk::ALIGN_END);
    primaryRow_.pack_start(*options_.foldersButton, Gtk::PACK_SHRINK);
  }
  fieldScroll_.set_margin_start(4);
  fieldScroll_.set_margin_end(4);
  primaryRow_.pack_start(fieldScroll_, Gtk::PACK_EXPAND_WIDGET);
  primaryRow_.pack_start(voiceSlot_, Gtk::PACK_SHRINK);
  sendButton_->set_margin_start(8);
  primaryRow_.pack_start(*sendButton_, Gtk::PACK_SHRINK);
  column_.pack_start(primaryRow_, Gtk::PACK_SHRINK);

  divider_.set_margin_top(6);
  divider_.set_margin_bottom(6);
  contextSection_.pack_start(divider_, Gtk::PACK_SHRINK);
  // A context builder receives the Esc button, which may be null, and places it itself; it may
  // also return nothing. Without a builder the Esc button goes straight into the row.
  if (options_.contextBuilder) {
    if (Gtk::Widget* left = options_.contextBuilder(escButton)) contextRow_.pack_start(*left, Gtk::PACK_EXPAND_WIDGET);
  } else if (escButton != nullptr) {
    contextRow_.pack_start(*escButton, Gtk::PACK_SHRINK);
  }
  keepFocusAway(newlineButton_);
  auto* newlineContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  auto* newlineText = Gtk::make_managed<Gtk::Label>();
  styleLabel(*newlineText, std::string(texts_->chatNewLine()), {.family = theme.fontFamily, .size = kContextText},
             colors.onSurfaceVariant);
  auto* newlineIcon = Gtk::make_managed<Gtk::Label>();
  styleLabel(*newlineIcon, kitIconText(KitIcon::keyboardReturn),
             {.family = std::string(kitIconFontFamily), .size = kContextText + 2}, colors.onSurfaceVariant);
  silenceIconGlyph(*newlineIcon);
  newlineContent->pack_start(*newlineText, Gtk::PACK_SHRINK);
  newlineContent->pack_start(*newlineIcon, Gtk::PACK_SHRINK);
  newlineButton_.add(*newlineContent);
  newlineButton_.set_size_request(-1, 18);
  newlineButton_.set_tooltip_text(std::string(texts_->chatInsertNewLine()));
  newlineButton_.set_margin_start(8);
  newlineButton_.signal_clicked().connect([this] { insertNewline(); });
  // Keeps a parent's show_all() from revealing the button: its visibility follows the text and is
  // set in refresh().
  newlineButton_.set_no_show_all(true);
  contextRow_.pack_end(newlineButton_, Gtk::PACK_SHRINK);
  contextSection_.pack_start(contextRow_, Gtk::PACK_SHRINK);
  contextSection_.set_no_show_all(true);
  column_.pack_start(contextSection_, Gtk::PACK_SHRINK);
  // The section is left out of a parent's show_all(), so its row and divider are shown here;
  // whether the section itself appears is up to refreshLayout().
  contextRow_.show_all();
  divider_.show();
  stripSlot_.set_no_show_all(true);
  pinnedSlot_.set_no_show_all(true);
  pinnedSlot_.show_all_children();
  stripSlot_.show_all_children();

  const auto fieldFont = Pango::FontDescription(theme.fontFamily);
  auto description = fieldFont;
  // An absolute size is in device units rather than points, again scaled by Pango's 1024: 14
  // becomes 14336.
  description.set_absolute_size(kFieldText * PANGO_SCALE);
  field_->override_font(description);
  field_->hintColor = withOpacity(colors.onSurfaceVariant, 0.7);
}

Gtk::Button& AgentComposer::makeIconButton(Gtk::Button& button, KitIcon icon, const std::string& tooltip) {
  keepFocusAway(button);
  auto* glyph = Gtk::make_managed<Gtk::Label>();
  styleLabel(*glyph, kitIconText(icon), {.family = std::string(kitIconFontFamily), .size = kIconGlyph},
             theme_().colorScheme.onSurfaceVariant);
  silenceIconGlyph(*glyph);
  button.add(*glyph);
  button.set_size_request(static_cast<int>(kIconButton), static_cast<int>(kIconButton));
  button.set_valign(Gtk::ALIGN_END);
  button.set_tooltip_text(tooltip);
  // Read out by its purpose: the glyph is a code point of the icon font.
  button.get_accessible()->set_name(tooltip);
  return button;
}

Gtk::Widget& AgentComposer::sendButton() { return *sendButton_; }
Gtk::TextView& AgentComposer::field() { return *field_; }

// Repeated preedit updates within one composition are ignored. Only its start and end matter,
// because they hide or bring back the hint and change the editing lease.
void AgentComposer::preeditChanged(bool composing) {
  if (composing == composing_) return;
  composing_ = composing;
  field_->queue_draw();
  notifyEditingLease();
}

// Also called after the buffer is swapped; disconnecting first stops the old buffer's edits from
// counting here.
void AgentComposer::watchController() {
  bufferChanged_.disconnect();
  bufferChanged_ = options_.controller->signal_changed().connect([this] { controllerChanged(); });
}

std::string AgentComposer::text() const { return options_.controller->get_text(true); }

// Stops at the first character that is not white space: a keystroke in a
// long draft costs nothing proportional to the draft.
bool AgentComposer::bufferHasText() const {
  auto at = options_.controller->begin();
  if (at.is_end()) return false;
  // The first character is tested by itself because the search below moves forward before it
  // looks: for the draft "a" it would find nothing.
  if (!g_unichar_isspace(at.get_char())) return true;
  return at.forward_find_char([](gunichar c) { return !g_unichar_isspace(c); });
}

// Attachments and the editing lease are told of each change, but the buttons and rows depend only
// on whether there is text. Going from empty to "h" refreshes; going from "h" to "hi" does not.
void AgentComposer::controllerChanged() {
  if (options_.attachmentSlots.syncAttachments) options_.attachmentSlots.syncAttachments();
  notifyEditingLease();
  const bool hasText = bufferHasText();
  if (hasText == hasText_) return;
  hasText_ = hasText;
  refresh();
}

void AgentComposer::attachmentsChanged() { refresh(); }

// The button's face and the Enter key are both judged by this one gate, so they agree on whether a
// send is possible.
ComposerSendGate AgentComposer::sendGate() const {
  const ComposerAttachments* attachments = options_.attachments;
  return {.hasSendAction = static_cast<bool>(options_.onSend),
          .attachmentsPending = attachments != nullptr && attachments->hasPending(),
          .hasAttachments = attachments != nullptr && attachments->isNotEmpty(),
          .hasText = hasText_,
          .allowEmptySend = options_.allowEmptySend};
}

void AgentComposer::refresh() {
  sendFace_ = sendButtonFace(sendGate(), options_.busy, *texts_);
  sendButton_->show(sendFace_);
  newlineButton_.set_visible(hasText_);
  // The strip needs a widget to show, and then either attachments or paths that are held but not
  // attached yet.
  const bool strip = options_.attachmentSlots.strip != nullptr &&
                     ((options_.attachments != nullptr && options_.attachments->isNotEmpty()) ||
                      (options_.attachmentSlots.holdsUnattachedPaths && options_.attachmentSlots.holdsUnattachedPaths()));
  stripSlot_.set_visible(strip);
  refreshLayout();
}

// Rows are shown by window size, focus and a stacked file. This runs on each window resize and
// focus change, so the repaint is asked for only when the layout differs from the last one.
void AgentComposer::refreshLayout() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  ComposerLayoutInputs inputs{.fieldFocused = hasFocus(), .stackedFilePresented = stackedFilePresented_};
  if (window != nullptr && window->get_realized()) {
    inputs.windowWidth = window->get_allocated_width();
    inputs.windowHeight = window->get_allocated_height();
  } else {
    // Not yet placed: laid out as in a roomy window until the first size.
    inputs.windowWidth = 1000;
    inputs.windowHeight = 1000;
  }
  const ComposerLayout layout = composerLayout(inputs);
  pinnedSlot_.set_visible(layout.showPinnedPaths && options_.pinnedPathsRow != nullptr);
  contextSection_.set_visible(layout.showContextRow);
  if (layout != layout_) {
    layout_ = layout;
    queue_draw();
  }
}

// The field is at least one line high and at most five. With a 17 px line and margins of 4 + 4, it
// grows from 25 to 93 px and scrolls after that.
void AgentComposer::updateFieldHeight() {
  auto layout = field_->create_pango_layout("X");
  int width = 0, line = 0;
  layout->get_pixel_size(width, line);
  const int margins = field_->get_top_margin() + field_->get_bottom_margin();
  fieldScroll_.set_min_content_height(line + margins);
  fieldScroll_.set_max_content_height(line * kMaxFieldLines + margins);
}

bool AgentComposer::hasFocus() const { return field_->is_focus(); }

void AgentComposer::setEngaged(bool engaged) {
  field_->set_can_focus(engaged);
  field_->set_editable(engaged);
  field_->set_cursor_visible(engaged);
  // Making the field unfocusable does not take away a focus it already has, so that is dropped
  // separately.
  if (!engaged && field_->is_focus()) {
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
  }
}

void AgentComposer::requestFocus() { field_->grab_focus(); }

void AgentComposer::dropFocus() {
  if (field_->is_focus()) {
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
  }
  // Resets the input method, so a half-composed character is not carried into the next time the
  // field is used.
  field_->reset_im_context();
  queue_draw();
}

// The ui:: prefix is needed: the bare name would find this member instead of the free function.
void AgentComposer::afterNextFrame(std::function<void()> step) { ui::afterNextFrame(*this, std::move(step)); }

void AgentComposer::focusChanged() {
  // Only gaining focus claims the app's keyboard. Losing it changes nothing here, so the keyboard
  // goes on typing into this composer until another target is set.
  if (hasFocus()) container_.read(vkTargetNotifier)->setValue(vkTarget_);
  focus_.focusChanged();
  notifyEditingLease();
  refreshLayout();
  queue_draw();
}

// Sends the composing and focus states together, so the receiver gets a complete picture each
// time, whichever of them changed.
void AgentComposer::notifyEditingLease() {
  if (options_.onEditingLease) options_.onEditingLease({.composing = composing_, .hasFocus = hasFocus()});
}

void AgentComposer::insertAtCursor(const std::string& inserted) {
  auto buffer = options_.controller;
  // False makes this an edit by the program: it works even while the field is not editable. The
  // selection goes first, so the inserted text replaces it.
  buffer->erase_selection(false);
  buffer->insert_at_cursor(inserted);
}

void AgentComposer::insertNewline() {
  insertAtCursor("\n");
  scrollFieldToEnd();
}

void AgentComposer::scrollFieldToEnd() {
  // The new text has to be laid out before the scroll range includes it. Then, with an upper end
  // of 180 and a page of 93, the value becomes 87, which shows the last line.
  afterNextFrame([weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    auto adjustment = self->fieldScroll_.get_vadjustment();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  });
}

// Replaces the entire draft, so a transcript has to carry any earlier text that is to stay. The
// caret goes to the end for typing to continue there.
void AgentComposer::applyVoiceTranscript(const std::string& transcript) {
  hasText_ = hasComposerText(transcript);
  options_.controller->set_text(transcript);
  options_.controller->place_cursor(options_.controller->end());
  refresh();
  scrollFieldToEnd();
}

void AgentComposer::pathInserted(const std::string& path, bool isDir) {
  const std::string reference = ComposerPathInsert::reference(path, isDir, options_.projectPath);
  // An empty reference leaves the draft, the selection and the scroll position alone.
  if (reference.empty()) return;
  insertAtCursor(reference);
  scrollFieldToEnd();
}

// Stops when there is no send action or an attachment is still pending. The text is not checked
// here: the button's face and the key rules have already weighed it through sendGate().
void AgentComposer::handleSend() {
  if (!options_.onSend || (options_.attachments != nullptr && options_.attachments->hasPending())) return;
  // The final transcript lands in the text before the prompt leaves.
  auto send = [](std::shared_ptr<VoiceInputController> voice, WeakRef<AgentComposer> composer) -> Task<void> {
    co_await voice->stop();
    // The composer may have gone, or lost its send action, while the voice input was stopping, so
    // both are checked again. The action called is the one set at this point, not the one set at
    // the tap.
    auto* self = composer.get();
    if (self == nullptr || !self->options_.onSend) co_return;
    self->options_.onSend();
  };
  // The controller and the weak reference are passed as arguments because a coroutine keeps its
  // parameters. Captures would belong to the local lambda, which ends with this method.
  spawn(send(voiceController_, weak_.weakRef()), "agentComposer: send");
}

// Returns true when the key is used up. False has two meanings, told apart by passOn_: the text
// view may handle the key, or it must be kept from it as well.
bool AgentComposer::fieldKeyPress(GdkEventKey* event) {
  const ComposerKeyEvent key = composerKeyEventOf(*event, false);
  const ComposerKeyState state{.fieldFocused = hasFocus(),
                               .composing = composing_,
                               .canSend = canSendNow(sendGate()),
                               .engaged = focus_.engaged()};
  const ComposerKeyAction action = composerKeyAction(key, state);
  switch (action) {
    case ComposerKeyAction::field:
      return false;
    case ComposerKeyAction::passOn:
      field_->passOn_ = true;
      return false;
    case ComposerKeyAction::inputMethod:
      // The composing text takes the key; nothing else may.
      if (gtk_text_view_im_context_filter_keypress(field_->gobj(), event) == 0) field_->passOn_ = true;
      // Used up if the input method took the key; otherwise it goes past the text view to the
      // parents.
      return !field_->passOn_;
    default:
      break;
  }
  // The input method is asked before any binding of the composer's.
  if (gtk_text_view_im_context_filter_keypress(field_->gobj(), event) != 0) return true;
  // The action left after send and newline is paste. The key counts as used even when no paste
  // handler is set, so the text view does not paste by itself.
  if (action == ComposerKeyAction::send) {
    handleSend();
  } else if (action == ComposerKeyAction::newline) {
    insertNewline();
  } else if (options_.attachmentSlots.pasteClipboard) {
    options_.attachmentSlots.pasteClipboard();
  }
  return true;
}

// True for the field and for anything else within the composer, such as a focused widget in the
// pinned row.
bool AgentComposer::focusInside() const {
  const auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel());
  if (window == nullptr) return false;
  const Gtk::Widget* focused = window->get_focus();
  return focused != nullptr && (focused == this || focused->is_ancestor(const_cast<AgentComposer&>(*this)));
}

bool AgentComposer::windowKey(GdkEventKey* event) {
  const bool down = event->type == GDK_KEY_PRESS;
  // GDK sends auto-repeat as further presses, so a press of a key that is already down is a
  // repeat. The hardware code is used because the key value can change between press and release,
  // for instance when Shift is let go first.
  const bool repeat = down && keysDown_.contains(event->hardware_keycode);
  if (down) {
    keysDown_.insert(event->hardware_keycode);
  } else {
    keysDown_.erase(event->hardware_keycode);
  }
  // The held keys are recorded before this check, so the set stays right even while the keys are
  // meant for another widget.
  const bool target = container_.read(vkTargetNotifier)->value() == vkTarget_;
  if (!focusInside() && !target) return false;
  const VoiceChord::Result result = chord_.handle(composerKeyEventOf(*event, repeat));
  // Engages the field before dictation is switched on or off. Whether the key goes on to the
  // focused widget depends on `consumed` alone, not on whether the chord toggled.
  if (result.toggle) {
    focus_.enableUserFocus();
    spawn(toTask(voiceController_->toggle()), "agentComposer: dictation");
  }
  return result.consumed;
}

// Runs when the composer is put into a window, taken out or moved to another, so the window's
// handlers are connected anew each time.
void AgentComposer::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::EventBox::on_hierarchy_changed(previous);
  watchWindow();
}

void AgentComposer::watchWindow() {
  // Disconnected before the window is looked up, so a composer without one is left with no
  // handlers on the old window.
  windowKeyPress_.disconnect();
  windowKeyRelease_.disconnect();
  windowResized_.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == nullptr) return;
  // Before the window hands the key to the focused widget.
  windowKeyPress_ = window->signal_key_press_event().connect([this](GdkEventKey* event) { return windowKey(event); },
                                                             false);
  windowKeyRelease_ = window->signal_key_release_event().connect(
      [this](GdkEventKey* event) { return windowKey(event); }, false);
  windowResized_ = window->signal_size_allocate().connect([this](Gtk::Allocation&) { refreshLayout(); });
}

bool AgentComposer::on_button_press_event(GdkEventButton* event) {
  // A press on the box's own padding ends here: the frame's pane gestures
  // behind it never see it. Presses on the children never reach this far.
  return event->button == GDK_BUTTON_PRIMARY;
}

bool AgentComposer::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double room = kComposerShadowRoom;
  const KitRect box{room, room, get_allocated_width() - 2 * room, get_allocated_height() - 2 * room};
  // Focus and corner radius are targets that the bubble moves towards. Each draw takes the look
  // for the current moment, and the next line keeps frames coming while it still moves.
  const ComposerBubbleLook look = bubble_.at({.focus = hasFocus() ? 1.0 : 0.0, .radius = layout_.cornerRadius},
                                             EventLoop::current().clock().monotonicNow());
  redrawWhileMoving(*this, bubbleTick_, [this](MonoTime at) { return bubble_.moving(at); });
  paintComposerBubble(cr->cobj(), box, look, theme_().colorScheme);
  // The children are drawn last, on top of the bubble.
  return Gtk::EventBox::on_draw(cr);
}

void AgentComposer::setHintText(std::optional<std::string> hint) {
  if (hint == options_.hintText) return;
  options_.hintText = std::move(hint);
  field_->hint = options_.hintText.value_or("");
  // Read out as the empty field's placeholder.
  field_->get_accessible()->set_description(field_->hint);
  field_->queue_draw();
}

// The setters for busy, the send action and empty sends end in refresh(), because the send
// button's face depends on all three.
void AgentComposer::setBusy(bool busy) {
  options_.busy = busy;
  refresh();
}

void AgentComposer::setOnSend(std::function<void()> onSend) {
  options_.onSend = std::move(onSend);
  refresh();
}

void AgentComposer::setAllowEmptySend(bool allow) {
  options_.allowEmptySend = allow;
  refresh();
}

void AgentComposer::setController(Glib::RefPtr<Gtk::TextBuffer> controller) {
  if (controller == options_.controller) return;
  options_.controller = std::move(controller);
  field_->set_buffer(options_.controller);
  watchController();
  // Swapping buffers does not signal a text change, so the flag is worked out here, before
  // refresh() reads it.
  hasText_ = bufferHasText();
  focus_.reset();
  refresh();
}

void AgentComposer::filePickerOpened() { focus_.setPickerOpen(true); }

// The picker is marked closed first, so the refocus that follows is not judged as if it were still
// open.
void AgentComposer::filePickerClosed() {
  focus_.setPickerOpen(false);
  focus_.refocusAfterPicker();
}

}  // namespace vessa::ui
