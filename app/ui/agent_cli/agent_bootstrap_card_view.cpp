/*
 * Builds and paints the visible parts of the setup card from a body value, and reports presses and
 * pasted codes through handlers. A changed body makes rebuild() free the old widgets and create
 * new ones in a fixed order, while an equal body leaves them alone. The raw pointers to buttons,
 * code field and stage strip refer to those widgets and are valid only until the next rebuild.
 * Because a handler may cause such a rebuild, actions and submitted codes are passed on from an
 * idle callback, after the press has finished.
 */
#include "ui/agent_cli/agent_bootstrap_card_view.h"

#include <glibmm/main.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/scrolledwindow.h>

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/agent_cli/install_stage_strip.h"
#include "ui/kit/action_button.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/plain_flow_box.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kRadius = 14;
constexpr int kPadding = 14;
constexpr int kSpacing = 10;
constexpr double kBodyText = 13;
constexpr double kHintText = 12;
constexpr double kMonoText = 12;
constexpr double kCodeText = 26;
constexpr double kSpinner = 14;
constexpr double kRowIcon = 16;
constexpr int kButtonGap = 8;

std::string monoFamily() { return AppTheme::monoFamilyList(); }

// The icon role is more than an accessibility hint: shownTexts() uses it to leave glyph characters
// out of the texts it returns.
void setIcon(Gtk::Label& label, KitIcon icon, Argb color) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kRowIcon}, color);
  label.get_accessible()->set_role(Atk::ROLE_ICON);
}

// The row is managed and has no parent yet, so the caller must pack it into a container that will
// own it.
Gtk::Box& centredRow(const char* name) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_name(name);
  row->set_halign(Gtk::ALIGN_CENTER);
  return *row;
}

// Runs `action` once the current event is over: a press may change the
// state at once, and the new body replaces the very button being pressed.
void afterThisEvent(WeakRef<AgentBootstrapCardView> view, std::function<void()> action) {
  // The view may be destroyed between the press and the idle call; the weak reference then turns
  // the action, which uses the view, into nothing.
  Glib::signal_idle().connect_once([view = std::move(view), action = std::move(action)] {
    if (view && action) action();
  });
}

}  // namespace

AgentBootstrapCardView::AgentBootstrapCardView(std::shared_ptr<const AppLocalizations> texts,
                                               std::function<AppTheme()> theme, Handlers handlers)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      texts_(std::move(texts)),
      theme_(std::move(theme)),
      handlers_(std::move(handlers)) {
  set_name("agent-bootstrap-card");
  set_app_paintable(true);
  section_.set_spacing(kSpacing);
  section_.set_margin_start(kPadding);
  section_.set_margin_end(kPadding);
  section_.set_margin_top(kPadding);
  section_.set_margin_bottom(kPadding);
  pack_start(section_, Gtk::PACK_SHRINK);
  section_.show();
}

AgentBootstrapCardView::~AgentBootstrapCardView() = default;

// The comparison is what keeps typed text, selection and focus when the state changes in ways the
// body does not reflect.
void AgentBootstrapCardView::setBody(std::optional<BootstrapCardBody> body) {
  if (body == body_) return;
  body_ = std::move(body);
  rebuild();
}

// The panel is painted before the base class draws the children, so they appear on top of it. Its
// colours are read from the theme at each draw, whereas label colours are fixed when the labels
// are built.
bool AgentBootstrapCardView::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  if (body_) {
    cairo_t* cr = context->cobj();
    const auto& colors = theme_().colorScheme;
    // The fill is inset by half a pixel on each side: a card 200 wide is filled from 0.5 to 199.5,
    // leaving the outermost edge to the border.
    const KitRect panel{0.5, 0.5, get_allocated_width() - 1.0, get_allocated_height() - 1.0};
    roundedRectangle(cr, panel, kRadius);
    setSourceArgb(cr, colors.surfaceContainerLow);
    cairo_fill(cr);
    // Filling consumes the path, so the same shape is laid out again for the faint primary tint
    // over the base colour.
    roundedRectangle(cr, panel, kRadius);
    setSourceArgb(cr, colors.primary, 0.04);
    cairo_fill(cr);
    strokeRoundedBorder(cr, {0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())},
                        kRadius, withOpacity(colors.outlineVariant, 0.8), 1);
  }
  return Gtk::Box::on_draw(context);
}

// Makes a centred, wrapping label whose colours and font come from the theme as it is now. The
// label is unparented until the caller packs it.
Gtk::Label& AgentBootstrapCardView::text(const std::string& content, double size, bool muted) {
  const auto theme = theme_();
  auto* label = Gtk::make_managed<Gtk::Label>(content);
  setLabelAttributes(*label, {.family = theme.fontFamily, .size = size, .lineHeight = 1.3},
                     muted ? theme.colorScheme.onSurfaceVariant : theme.colorScheme.onSurface);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  // A wrapping label would otherwise ask for a long line as its natural width and could widen the
  // card. Asking for one character and filling the row lets the card decide the width.
  label->set_max_width_chars(1);
  label->set_halign(Gtk::ALIGN_FILL);
  return *label;
}

// Puts trimmed text in a tinted box in one of two ways: with `scrolls` it stays on one line that
// scrolls sideways, otherwise it wraps to at most three lines and ends in an ellipsis.
Gtk::Widget& AgentBootstrapCardView::monospaceBox(const std::string& content, bool scrolls) {
  const auto theme = theme_();
  auto* label = Gtk::make_managed<Gtk::Label>(std::string(trimWhiteSpace(content)));
  setLabelAttributes(*label, {.family = monoFamily(), .size = kMonoText, .lineHeight = 1.3},
                     theme.colorScheme.onSurface);
  label->set_xalign(0);
  label->set_selectable(true);
  // Making a label selectable also makes it focusable, so this must follow; the text can be
  // selected with the mouse but is no stop for the Tab key.
  label->set_can_focus(false);
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_app_paintable(true);
  // The final false connects this ahead of the default draw handler, so the tint lies beneath the
  // text. Returning false from the handler lets drawing go on to the child.
  box->signal_draw().connect(
      [box, this](const Cairo::RefPtr<Cairo::Context>& context) {
        const KitRect area{0, 0, static_cast<double>(box->get_allocated_width()),
                           static_cast<double>(box->get_allocated_height())};
        roundedRectangle(context->cobj(), area, 8);
        setSourceArgb(context->cobj(), theme_().colorScheme.surfaceContainerHighest, 0.7);
        context->fill();
        return false;
      },
      false);
  if (scrolls) {
    label->set_single_line_mode(true);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    // Vertical scrolling is off, so the scroller takes its height from the label.
    scroller->set_propagate_natural_height(true);
    label->set_margin_top(8);
    label->set_margin_bottom(8);
    label->set_margin_start(10);
    label->set_margin_end(10);
    scroller->add(*label);
    box->add(*scroller);
  } else {
    label->set_line_wrap(true);
    // Breaking between any characters keeps long paths and other text without spaces inside the
    // box.
    label->set_line_wrap_mode(Pango::WRAP_CHAR);
    label->set_lines(3);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_max_width_chars(1);
    label->set_margin_top(8);
    label->set_margin_bottom(8);
    label->set_margin_start(10);
    label->set_margin_end(10);
    box->add(*label);
  }
  return *box;
}

// Creates a button and records it under its action for button(). The record is a plain pointer,
// which rebuild() clears when it deletes the widget.
AppActionButton* AgentBootstrapCardView::makeButton(const BootstrapCardButton& choice) {
  std::optional<KitIcon> icon;
  if (choice.action == BootstrapCardAction::copyCommand) icon = KitIcon::contentCopy;
  if (choice.action == BootstrapCardAction::openBrowser) icon = KitIcon::openInNew;
  auto* button = Gtk::make_managed<AppActionButton>(
      choice.label, choice.filled ? ActionStyle::primary : ActionStyle::transparent, theme_, icon);
  button->signal_clicked().connect([this, choice] {
    // The inner callback holds its own copy of the choice, because the handler may delete the
    // button together with the outer callback and its copy.
    afterThisEvent(weak_.weakRef(), [this, choice] {
      if (handlers_.onAction) handlers_.onAction(choice);
    });
  });
  buttons_.emplace_back(choice.action, button);
  return button;
}

Gtk::Widget& AgentBootstrapCardView::statusRow(const BootstrapCardStatus& status) {
  const auto theme = theme_();
  auto* row = &centredRow("agent-bootstrap-status");
  // A busy status takes precedence: its spinner replaces the info icon even when both are asked
  // for.
  if (status.busy) {
    auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, theme_, kSpinner);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*spinner, Gtk::PACK_SHRINK);
  } else if (status.infoIcon) {
    auto* icon = Gtk::make_managed<Gtk::Label>();
    setIcon(*icon, KitIcon::infoOutline, theme.colorScheme.onSurfaceVariant);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
  }
  auto& label = text(status.text, kBodyText, true);
  // Lifts the one-character width set by text(). This row is centred and takes its natural width,
  // so the label would otherwise shrink to a narrow column.
  label.set_max_width_chars(-1);
  // Beside a button the text is held to two lines, so a long status cannot stretch the row without
  // limit.
  if (status.button) {
    label.set_lines(2);
    label.set_ellipsize(Pango::ELLIPSIZE_END);
  }
  row->pack_start(label, Gtk::PACK_SHRINK);
  if (status.button) row->pack_start(*makeButton(*status.button), Gtk::PACK_SHRINK);
  return *row;
}

Gtk::Widget& AgentBootstrapCardView::readyRow(const std::string& content) {
  const auto theme = theme_();
  auto* row = &centredRow("agent-bootstrap-ready");
  auto* check = Gtk::make_managed<Gtk::Label>();
  setIcon(*check, KitIcon::checkCircle, theme.statusColors.success);
  auto* label = Gtk::make_managed<Gtk::Label>(content);
  setLabelAttributes(*label, {.family = theme.fontFamily, .size = kBodyText, .weight = 500},
                     theme.colorScheme.onSurface);
  label->set_line_wrap(true);
  row->pack_start(*check, Gtk::PACK_SHRINK);
  row->pack_start(*label, Gtk::PACK_SHRINK);
  return *row;
}

Gtk::Widget& AgentBootstrapCardView::codeDisplay(const std::string& code) {
  const auto theme = theme_();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->set_name("agent-bootstrap-code");
  row->set_halign(Gtk::ALIGN_CENTER);
  auto* label = Gtk::make_managed<Gtk::Label>(code);
  setLabelAttributes(*label, {.family = monoFamily(), .size = kCodeText, .weight = 600}, theme.colorScheme.onSurface);
  auto attributes = label->get_attributes();
  // The spacing is 8 percent of the text size in Pango units: 26 * 0.08 * 1024 is 2129.92, cut to
  // 2129. It is added to the label's existing attributes, so the font, weight and colour set above
  // stay.
  auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(kCodeText * 0.08 * PANGO_SCALE));
  attributes.insert(spacing);
  label->set_attributes(attributes);
  label->set_selectable(true);
  label->set_can_focus(false);
  // Copying does not change the body, so the handler is called within the press and the button is
  // still there to show its feedback.
  copyCode_ = Gtk::make_managed<CopyFeedbackIconButton>(
      std::string(texts_->bootstrapCopyCode()), std::string(texts_->bootstrapCodeCopied()),
      [this] {
        if (handlers_.onCopyCode) handlers_.onCopyCode();
      },
      theme_);
  copyCode_->set_name("agent-bootstrap-copy-code");
  copyCode_->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*label, Gtk::PACK_SHRINK);
  row->pack_start(*copyCode_, Gtk::PACK_SHRINK);
  return *row;
}

Gtk::Widget& AgentBootstrapCardView::codeEntryRow() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kButtonGap);
  codeField_ = Gtk::make_managed<Gtk::Entry>();
  codeField_->set_name("agent-bootstrap-code-field");
  codeField_->set_placeholder_text(std::string(texts_->bootstrapPasteCode()));
  // The placeholder disappears once text is entered, so assistive tools get a name of their own
  // for the field.
  codeField_->get_accessible()->set_name(std::string(texts_->bootstrapAuthorizationCode()));
  codeField_->set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  codeField_->set_activates_default(false);
  // Enter in the field and the button beside it share submit(), so both trim, clear and defer
  // alike.
  codeField_->signal_activate().connect([this] { submit(); });
  submitCode_ = Gtk::make_managed<AppActionButton>(std::string(texts_->bootstrapSubmitCode()), ActionStyle::primary,
                                                   theme_);
  submitCode_->set_name("agent-bootstrap-submit-code");
  submitCode_->signal_clicked().connect([this] { submit(); });
  row->pack_start(*codeField_, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(*submitCode_, Gtk::PACK_SHRINK);
  return *row;
}

// Sends the trimmed text, so "  AB12 " arrives as "AB12". Blank input is not sent and stays in the
// field. The field is cleared at once, before the deferred call, so a second quick press finds it
// empty and cannot send the code twice.
void AgentBootstrapCardView::submit() {
  if (!codeField_) return;
  std::string code(trimWhiteSpace(codeField_->get_text().raw()));
  if (code.empty()) return;
  codeField_->set_text("");
  afterThisEvent(weak_.weakRef(), [this, code] {
    if (handlers_.onSubmitCode) handlers_.onSubmitCode(code);
  });
}

// Replaces all parts with those of the current body. The order of the add() calls below is the
// order on screen, and the order in which shownTexts() returns its texts.
void AgentBootstrapCardView::rebuild() {
  // Taken out of the section, a managed part is this view's to free.
  for (auto* child : section_.get_children()) {
    section_.remove(*child);
    delete child;
  }
  // These pointers refer to the widgets just deleted. They are reset before the early return, so
  // the accessors give null when there is no body.
  buttons_.clear();
  codeField_ = nullptr;
  submitCode_ = nullptr;
  copyCode_ = nullptr;
  stages_ = nullptr;
  if (!body_) {
    // The frame is painted by on_draw() only while there is a body, so a redraw is needed to
    // remove it.
    queue_draw();
    return;
  }
  const auto& body = *body_;
  auto add = [&](Gtk::Widget& part) { section_.pack_start(part, Gtk::PACK_SHRINK); };
  if (body.status) add(statusRow(*body.status));
  for (const auto& line : body.texts) add(text(line, kBodyText, true));
  if (body.hint) add(text(*body.hint, kHintText, true));
  if (body.commandBox) add(monospaceBox(*body.commandBox, true));
  if (body.detailBox) add(monospaceBox(*body.detailBox, false));
  if (body.codeDisplay) add(codeDisplay(*body.codeDisplay));
  if (body.stages) {
    stages_ = Gtk::make_managed<InstallStageStrip>(theme_);
    stages_->setStages(*body.stages);
    add(*stages_);
  }
  if (body.readyLine) add(readyRow(*body.readyLine));
  if (!body.actions.empty()) {
    std::vector<Gtk::Widget*> buttons;
    for (const auto& choice : body.actions) buttons.push_back(makeButton(choice));
    auto* actions = Gtk::make_managed<PlainFlowBox>(buttons);
    actions->set_name("agent-bootstrap-actions");
    // Aligned as a whole, a flow box is placed at its one-line width even
    // when it had to wrap; filling the row, it wraps where the card ends.
    actions->set_halign(Gtk::ALIGN_FILL);
    actions->set_homogeneous(false);
    actions->set_column_spacing(kButtonGap);
    actions->set_row_spacing(kButtonGap);
    // Allows one line to hold all the buttons, so they wrap for lack of width and not because of a
    // fixed count.
    actions->set_max_children_per_line(static_cast<guint>(buttons.size()));
    // The box fills the row, and end alignment keeps each child at its natural width instead of
    // stretching it over spare space.
    for (auto* slot : actions->get_children()) slot->set_halign(Gtk::ALIGN_END);
    add(*actions);
  }
  if (body.codeField) add(codeEntryRow());
  // New widgets start hidden, so the parts just added need showing.
  section_.show_all();
  queue_draw();
}

// Returns the first match in the order of creation, so the status row's button wins over one with
// the same action in the row below.
AppActionButton* AgentBootstrapCardView::button(BootstrapCardAction action) const {
  for (const auto& [kind, button] : buttons_) {
    if (kind == action) return button;
  }
  return nullptr;
}

// Walks the widget tree depth first: children go to the front of the pending list, so a row's
// labels come before the next part. A row holding an icon and "A", followed by "B", gives "A",
// "B".
std::vector<std::string> AgentBootstrapCardView::shownTexts() const {
  std::vector<std::string> shown;
  std::vector<Gtk::Widget*> pending{const_cast<Gtk::Box*>(&section_)};
  while (!pending.empty()) {
    auto* widget = pending.front();
    pending.erase(pending.begin());
    if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_accessible()->get_role() != Atk::ROLE_ICON) {
      shown.push_back(label->get_text());
      continue;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      // The captions of action buttons are left out by not descending into them.
      if (dynamic_cast<AppActionButton*>(widget)) continue;
      auto children = container->get_children();
      pending.insert(pending.begin(), children.begin(), children.end());
    }
  }
  return shown;
}

}  // namespace vessa::ui
