/*
 * Offers the quote item for a selection, shows the sheet it opens and delivers the quote after the
 * sheet has closed. The item takes the scope's values when the menu is built and later hands them
 * to showQuoteSheet, which makes the model. The sheet's body writes the source choice and the
 * comment into that model through callbacks, and carryOut waits for the pressed action and sends
 * from it. Callbacks and coroutine share ownership of the model, so it survives the widgets, while
 * scope and overlay are held weakly across the waits.
 */
#include "ui/composer/quote_sheet.h"

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/composer/quote_scope.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

constexpr int kGap = 12;
constexpr int kMaxCommentLines = 5;
constexpr double kFrameRadius = 12;

KitTextStyle bodyStyle(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 14, 400, 0}; }

// What the user chose, once the sheet is closed. A closed route is gone at
// once; only a morphing one fades out first.
Task<void> carryOut(Future<std::optional<std::string>> closed, std::shared_ptr<QuoteSheetModel> model,
                    WeakRef<QuoteScope> caller, WeakRef<UnifiedOverlay> navigator, SnackBarSlot* slot,
                    std::shared_ptr<const AppLocalizations> texts) {
  // The sheet closes with the text its action carried, so this reverses the quoteDestinationText
  // calls in showQuoteSheet.
  const auto chosen = quoteDestinationFromText(co_await closed);
  // A check to call later, not a plain bool: the scope can vanish while send is still waiting.
  std::function<bool()> mounted = [caller] { return static_cast<bool>(caller); };
  const auto sent = co_await model->send(chosen, std::move(mounted));
  // `slot` is a raw pointer obtained from the overlay, so the overlay's weak reference is tested
  // before it is used. The scope is not tested here, and the message still appears if just the
  // scope has gone.
  if (!sent || !navigator) co_return;
  AppSnackBars::showInfo(*slot, std::string(*sent == QuoteDestination::currentSession
                                                ? texts->chatQuoteAdded()
                                                : texts->chatQuoteAddedToNewSession()));
}

Task<void> awaitSheet(Future<void> sheet) { co_await sheet; }

}  // namespace

QuoteSourceRow::QuoteSourceRow(std::string reference, bool include, const AppLocalizations& texts,
                               std::function<AppTheme()> theme, std::function<void(bool)> onChanged)
    : tooltipOn_(texts.chatQuoteSourceOn()),
      tooltipOff_(texts.chatQuoteSourceOff()),
      theme_(std::move(theme)),
      onChanged_(std::move(onChanged)),
      include_(include) {
  set_name("quote-source-row");
  // An invisible event box keeps an input-only window, so clicks on the icon and the text, which
  // have no window of their own, arrive here.
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  reference_.set_text(reference);
  reference_.set_xalign(0);
  reference_.set_line_wrap(true);
  reference_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  reference_.set_lines(2);
  reference_.set_ellipsize(Pango::ELLIPSIZE_END);
  reference_.set_hexpand(true);
  switch_.set_valign(Gtk::ALIGN_CENTER);
  switch_.set_active(include_);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(reference_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(switch_, Gtk::PACK_SHRINK);
  add(row_);
  signal_button_release_event().connect([this](GdkEventButton* event) {
    // The switch flips itself; its release must not flip it back.
    if (event->button != GDK_BUTTON_PRIMARY || (switch_.get_state_flags() & Gtk::STATE_FLAG_PRELIGHT)) return false;
    setInclude(!include_);
    return true;
  });
  // Covers changes made on the switch itself, by pointer or keyboard. It also fires when
  // setInclude moves the switch, and that nested call ends at the equality test.
  switch_.property_active().signal_changed().connect([this] { setInclude(switch_.get_active()); });
  restyle();
}

void QuoteSourceRow::setInclude(bool include) {
  if (include == include_) return;
  // Must be assigned before set_active, which calls back into this method. Going from on to off,
  // the field is already false when the nested call arrives with false, so that call returns at
  // once and onChanged_ runs a single time.
  include_ = include;
  switch_.set_active(include_);
  restyle();
  if (onChanged_) onChanged_(include_);
}

void QuoteSourceRow::restyle() {
  // Asked for anew on each call, so the row takes the theme of that moment and not the one it was
  // built with.
  const auto theme = theme_();
  const auto& scheme = theme.colorScheme;
  set_tooltip_text(include_ ? tooltipOn_ : tooltipOff_);
  // The icon font draws these by their names, which the kit's table lacks.
  icon_.set_text(include_ ? "link" : "link_off");
  const double opacity = include_ ? 1.0 : 0.5;
  setLabelAttributes(icon_, KitTextStyle{std::string(kitIconFontFamily), 18, 400, 0},
                     withOpacity(scheme.onSurfaceVariant, opacity));
  setLabelAttributes(reference_, KitTextStyle{theme.fontFamily, 13, 400, 0},
                     withOpacity(scheme.onSurfaceVariant, opacity));
}

QuoteSheetBody::QuoteSheetBody(std::string selectedText, std::optional<std::string> sourceReference,
                               bool includeSource, std::function<void(bool)> onIncludeSourceChanged,
                               std::function<void(std::string)> onCommentChanged, const AppLocalizations& texts,
                               std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      onIncludeSourceChanged_(std::move(onIncludeSourceChanged)),
      onCommentChanged_(std::move(onCommentChanged)),
      includeSource_(includeSource) {
  set_name("quote-sheet-body");
  set_valign(Gtk::ALIGN_START);
  const auto current = theme_();
  const auto& scheme = current.colorScheme;
  // Without a reference no row is made and sourceRow_ stays null, which setIncludeSource allows
  // for.
  if (sourceReference) {
    sourceRow_ = Gtk::make_managed<QuoteSourceRow>(*sourceReference, includeSource_, texts, theme_,
                                                   [this](bool include) { setIncludeSource(include); });
    sourceRow_->set_margin_bottom(kGap);
    pack_start(*sourceRow_, Gtk::PACK_SHRINK);
  }

  // Fixes just the width; with -1 the height is left to the box, which stretches the bar to the
  // height of the text beside it.
  rule_.set_size_request(3, -1);
  // The radius of 1.5 is half the width of 3, which makes both ends fully round. The colour is
  // looked up at each draw.
  rule_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceArgb(cr->cobj(), theme_().colorScheme.outlineVariant);
    roundedRectangle(cr->cobj(), KitRect{0, 0, static_cast<double>(rule_.get_allocated_width()),
                                         static_cast<double>(rule_.get_allocated_height())},
                     1.5);
    cr->fill();
    return true;
  });
  text_.set_name("quote-sheet-text");
  // Trims what is displayed; the text held by the model is not touched.
  text_.set_text(std::string(trimWhiteSpace(selectedText)));
  text_.set_xalign(0);
  text_.set_line_wrap(true);
  text_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  text_.set_hexpand(true);
  setLabelAttributes(text_, bodyStyle(current), scheme.onSurface);
  quoted_.pack_start(rule_, Gtk::PACK_SHRINK);
  quoted_.pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  quoted_.set_margin_bottom(kGap);
  pack_start(quoted_, Gtk::PACK_SHRINK);

  comment_.set_name("quote-comment");
  comment_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves the focus onwards instead of typing a tab character, so the keyboard can leave the
  // field.
  comment_.set_accepts_tab(false);
  comment_.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES);
  comment_.get_accessible()->set_name(std::string(texts.chatQuoteCommentHint()));
  // Measured with the view's own font, so the height limits below follow it. The floor of 1 keeps
  // them above zero.
  const int lineHeight = [&] {
    auto layout = comment_.create_pango_layout("Ag");
    int width = 0, height = 0;
    layout->get_pixel_size(width, height);
    return std::max(height, 1);
  }();
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_min_content_height(lineHeight);
  scroller_.set_max_content_height(lineHeight * kMaxCommentLines);
  scroller_.add(comment_);
  hint_.set_text(std::string(texts.chatQuoteCommentHint()));
  hint_.set_xalign(0);
  hint_.set_valign(Gtk::ALIGN_START);
  hint_.set_halign(Gtk::ALIGN_START);
  setLabelAttributes(hint_, bodyStyle(current), withOpacity(scheme.onSurfaceVariant, 0.8));
  field_.add(scroller_);
  field_.add_overlay(hint_);
  // The hint lies on top of the text view; passing input through lets a click on it reach the view
  // below.
  field_.set_overlay_pass_through(hint_, true);
  field_.set_margin_start(12);
  field_.set_margin_end(12);
  field_.set_margin_top(10);
  field_.set_margin_bottom(10);
  frame_.set_visible_window(false);
  frame_.set_app_paintable(true);
  frame_.add(field_);
  // Connected ahead of the default handler, which draws the children, so the border is painted
  // first and the field over it.
  frame_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawFrame(cr); }, false);
  pack_start(frame_, Gtk::PACK_SHRINK);

  comment_.get_buffer()->signal_changed().connect([this] {
    const std::string text = comment_.get_buffer()->get_text(false);
    // Tests the untrimmed text, so a single space already hides the hint.
    hint_.set_child_visible(text.empty());
    if (onCommentChanged_) onCommentChanged_(text);
  });
  // drawFrame picks colour and width by focus, so gaining or losing it needs a repaint.
  auto refocus = [this](GdkEventFocus*) {
    frame_.queue_draw();
    return false;
  };
  comment_.signal_focus_in_event().connect(refocus);
  comment_.signal_focus_out_event().connect(refocus);
  show_all();
}

// Called by the row after it has changed itself, so the setInclude below finds nothing to do in
// that case. The early return keeps the outer callback to real changes.
void QuoteSheetBody::setIncludeSource(bool include) {
  if (include == includeSource_) return;
  includeSource_ = include;
  if (sourceRow_ != nullptr) sourceRow_->setInclude(include);
  if (onIncludeSourceChanged_) onIncludeSourceChanged_(include);
}

bool QuoteSheetBody::drawFrame(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto& scheme = theme_().colorScheme;
  const bool focused = comment_.has_focus();
  const double width = focused ? 2 : 1;
  // Moves the box in by half the line width on each side. For a focused frame 200 wide, x is 1 and
  // the width 198, so a 2 pixel line centred on that path covers 0 to 200 and none of it is cut
  // off.
  const KitRect box{width / 2, width / 2, frame_.get_allocated_width() - width,
                    frame_.get_allocated_height() - width};
  strokeRoundedBorder(cr->cobj(), box, kFrameRadius, focused ? scheme.primary : scheme.outlineVariant, width);
  // False lets drawing go on to the children; true would leave the field unpainted.
  return false;
}

std::optional<ContextMenuItem> buildQuoteMenuItem(Gtk::Widget& at, const std::optional<std::string>& selectedText,
                                                  const std::optional<AgentSessionKey>& target) {
  auto* scope = QuoteScope::of(at);
  // The target comes from the caller and is not looked up in the scope, so both must be present.
  if (scope == nullptr || !target) return std::nullopt;
  // As the menu saw them: the sheet opens on these even if the scope moves on.
  auto projectId = QuoteScope::projectIdOf(at);
  auto sourcePath = QuoteScope::sourcePathOf(at);
  auto weak = scope->weakRef();
  auto* container = &scope->container();
  const auto label = std::string(scope->l10n().l10n()->chatQuoteSelection());
  return quoteMenuItem(target, selectedText, label,
                       [&at, weak, container, projectId, sourcePath, key = *target](std::string text) {
                         // The menu may outlast the place it was opened for: a scope that is gone
                         // or a widget no longer on screen turns the press into nothing.
                         if (!weak || !at.get_mapped()) return;
                         spawn(awaitSheet(showQuoteSheet(at, *container, projectId, std::move(text), key, sourcePath)),
                               "quote sheet");
                       });
}

Future<void> showQuoteSheet(Gtk::Widget& at, ProviderContainer& container, std::optional<std::string> projectId,
                            std::string selectedText, AgentSessionKey target, std::optional<std::string> sourcePath) {
  auto model = std::make_shared<QuoteSheetModel>(
      container, QuoteSheetRequest{std::move(target), std::move(projectId), std::move(selectedText),
                                   std::move(sourcePath)});
  auto* scope = QuoteScope::of(at);
  auto* overlay = overlayAbove(at);
  // Decided before any widget is made. The future returned is already complete, so a caller
  // awaiting it carries on at once.
  if (!model->shown() || scope == nullptr || overlay == nullptr) return Future<void>::fromValue();
  const auto texts = scope->l10n().l10n();
  const auto theme = overlay->theme();

  // Text and reference are read back from the model because the arguments were moved into it
  // above.
  auto* body = Gtk::make_managed<QuoteSheetBody>(
      model->selectedText(), model->sourceReference(), model->includeSource(),
      [model](bool include) { model->setIncludeSource(include); },
      [model](std::string comment) { model->setComment(std::move(comment)); }, *texts, theme);
  OverlayOptions options;
  options.title = std::string(texts->chatQuoteTitle());
  options.content = body;
  options.captureKey = "quote-sheet";
  options.actionsAlignment = ActionsAlignment::end;
  options.actions.push_back(UnifiedOverlay::cancelAction(*texts, theme));
  // A closing sheet hands back a string, so each action carries its destination in text form for
  // carryOut to decode.
  auto* toNewSession = UnifiedOverlay::actionView(
      OverlayAction{std::string(texts->chatQuoteAddToNewSession()), ActionStyle::normal,
                    quoteDestinationText(QuoteDestination::newSession)},
      theme);
  toNewSession->set_name("quote-add-to-new-session");
  // Read once as the sheet opens; later changes in the model do not reach the button.
  toNewSession->set_sensitive(model->canAddToNewSession());
  options.actions.push_back(toNewSession);
  auto* toPrompt = UnifiedOverlay::actionView(
      OverlayAction{std::string(texts->chatQuoteAddToPrompt()), ActionStyle::primary,
                    quoteDestinationText(QuoteDestination::currentSession)},
      theme);
  toPrompt->set_name("quote-add-to-prompt");
  options.actions.push_back(toPrompt);

  auto closed = overlay->show(std::move(options));
  // Comes after show, since a field outside a window cannot take the keyboard focus.
  body->comment().grab_focus();
  return carryOut(std::move(closed), model, scope->weakRef(), overlay->weakRef(), &overlay->slot(), texts)
      .start();
}

}  // namespace vessa::ui
