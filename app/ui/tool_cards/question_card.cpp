/*
 * Builds the body of a question card in one of two forms: tappable rows for a live menu, or a
 * read-only list of questions and answers. `QuestionCard` listens to the prompt queue and passes
 * what it finds to `showMenu`, which rebuilds the content when the menu differs from the one on
 * display. A tap travels from the option row through the interactive form to `answer`, which
 * either moves focus to the composer or starts a task that sends the answer. That task can outlive
 * the card, so it reaches the card's callback only through a weak reference.
 */
#include "ui/tool_cards/question_card.h"

#include <pangomm/attrlist.h>

#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_chat/composer_requests.h"
#include "state/agent_control/agent_tui.h"
#include "state/kit/kit_paint.h"
#include "state/observation/agent_prompt_queue.h"
#include "state/tool_cards/prompt_answer.h"
#include "state/tool_cards/question_card_model.h"
#include "theme/status_colors.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/outlined_clip_box.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kRowRadius = 8;
constexpr double kGlyphSize = 15;

KitTextStyle labelSmall(const AppTheme& theme, int weight = 400) { return {theme.fontFamily, 11, weight, 1.3}; }
KitTextStyle bodySmall(const AppTheme& theme, int weight = 400) { return {theme.fontFamily, 12, weight, 1.35}; }

// Host text, set as plain text: never read as markup.
Gtk::Label* textLabel(const std::string& text, const KitTextStyle& style, Argb colour) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_use_markup(false);
  label->set_xalign(0);
  label->set_line_wrap(true);
  // Breaks inside a word when it is too long for the line, so a long path or identifier does not
  // force the card wider.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  setLabelAttributes(*label, style, colour);
  return label;
}

Gtk::Label* glyphLabel(KitIcon icon, Argb colour) {
  auto* glyph = Gtk::make_managed<Gtk::Label>(kitIconText(icon));
  silenceIconGlyph(*glyph);
  setLabelAttributes(*glyph, KitTextStyle{std::string(kitIconFontFamily), kGlyphSize, 400, 0}, colour);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  glyph->set_margin_start(8);
  return glyph;
}

void insetColumn(Gtk::Box& column) {
  column.set_margin_start(12);
  column.set_margin_end(12);
  column.set_margin_bottom(10);
}

// An option's rounded row: the label and description beside the glyph.
OutlinedClipBox* optionFrame(Gtk::Box& text, Gtk::Label& glyph, Argb fill, std::optional<BorderSide> border) {
  auto* frame = Gtk::make_managed<OutlinedClipBox>(kRowRadius, fill, border);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->set_margin_start(10);
  row->set_margin_end(10);
  row->set_margin_top(8);
  row->set_margin_bottom(8);
  // The text takes the spare width, which pushes the glyph to the end edge and lines the glyphs up
  // across rows.
  row->pack_start(text, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(glyph, Gtk::PACK_SHRINK);
  frame->add(*row);
  return frame;
}

Gtk::Box* optionText(const std::string& label, const std::optional<std::string>& description, const KitTextStyle& style,
                     Argb colour, const AppTheme& theme) {
  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  text->pack_start(*textLabel(label, style, colour), Gtk::PACK_SHRINK);
  // A missing or blank description adds no second line, so the row stays as tall as its label.
  if (description && !isBlank(*description)) {
    auto* under = textLabel(std::string(trimWhiteSpace(*description)), labelSmall(theme),
                            withOpacity(theme.colorScheme.onSurface, 0.55));
    under->set_margin_top(2);
    text->pack_start(*under, Gtk::PACK_SHRINK);
  }
  return text;
}

}  // namespace

InteractiveOptionRow::InteractiveOptionRow(const AgentPromptOption& option, std::function<void()> onTap,
                                           const AppTheme& theme)
    : option_(option) {
  set_halign(Gtk::ALIGN_FILL);
  set_margin_bottom(4);
  const Argb onSurface = theme.colorScheme.onSurface;
  auto* text = optionText(option.label, option.description, bodySmall(theme), withOpacity(onSurface, 0.78), theme);
  // The role comes from the label's text alone, so rewording an option can change its glyph.
  auto* glyph = glyphLabel(promptOptionGlyph(promptOptionRole(option.label)), withOpacity(onSurface, 0.55));
  add(*optionFrame(*text, *glyph, theme.colorScheme.surfaceContainerHighest, std::nullopt));
  setAccessibleName(option.label);
  setOnTap(std::move(onTap));
  show_all_children();
}

InteractiveQuestion::InteractiveQuestion(const std::vector<QuestionItem>& questions, const AgentPromptMenu& menu,
                                         std::function<void(const AgentPromptOption&)> onTap, const AppTheme& theme,
                                         const AppLocalizations& l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  insetColumn(*this);
  const auto face = interactiveQuestionFace(questions, menu, l10n);
  const Argb muted = withOpacity(theme.colorScheme.onSurface, 0.55);
  // Header and progress share one line, and the separator appears only between two present parts:
  // "Scope" and "1/2" give "Scope · 1/2", while either alone stands without a dot. With neither,
  // `header_` stays null.
  if (face.header || face.progress) {
    std::string line = face.header.value_or("");
    if (face.header && face.progress) line += " · ";
    line += face.progress.value_or("");
    header_ = textLabel(line, labelSmall(theme, 600), muted);
    // Undoes the wrapping set by `textLabel`, so a long header is cut with an ellipsis on a single
    // line.
    header_->set_line_wrap(false);
    header_->set_ellipsize(Pango::ELLIPSIZE_END);
    pack_start(*header_, Gtk::PACK_SHRINK);
  }
  // An empty question leaves `question_` null, which `questionText` reports as an empty string.
  if (!face.question.empty()) {
    question_ = textLabel(face.question, bodySmall(theme, 500), theme.colorScheme.onSurface);
    pack_start(*question_, Gtk::PACK_SHRINK);
  }
  auto* gap = Gtk::make_managed<Gtk::Box>();
  gap->set_size_request(-1, 4);
  pack_start(*gap, Gtk::PACK_SHRINK);
  for (const auto& option : menu.options) {
    // Each row keeps its own copies of the callback and the option, since the constructor's
    // references end before a tap can come.
    auto* row = Gtk::make_managed<InteractiveOptionRow>(option, [onTap, option] { onTap(option); }, theme);
    rows_.push_back(row);
    pack_start(*row, Gtk::PACK_SHRINK);
  }
  show_all_children();
}

std::string InteractiveQuestion::headerText() const { return header_ ? header_->get_text() : ""; }
std::string InteractiveQuestion::questionText() const { return question_ ? question_->get_text() : ""; }

QuestionOptionRow::QuestionOptionRow(const QuestionOption& option, bool chosen, const AppTheme& theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), chosen_(chosen), label_(option.label) {
  set_margin_bottom(4);
  const auto& scheme = theme.colorScheme;
  // A chosen row differs in four ways: a tinted fill, a thin border, heavier and fully opaque
  // text, and a checked glyph. The others keep the plain surface fill and have no border.
  const Argb fill = chosen ? lerpColor(scheme.surfaceContainerHighest, scheme.primaryContainer, 0.6)
                           : scheme.surfaceContainerHighest;
  const auto border = chosen ? std::optional(BorderSide{1, withOpacity(scheme.primary, 0.5)}) : std::nullopt;
  auto* text = optionText(option.label, option.description, bodySmall(theme, chosen ? 600 : 400),
                          chosen ? scheme.onSurface : withOpacity(scheme.onSurface, 0.55), theme);
  auto* glyph = chosen ? glyphLabel(KitIcon::radioButtonChecked, scheme.primary)
                       : glyphLabel(KitIcon::radioButtonUnchecked, withOpacity(scheme.onSurface, 0.55));
  pack_start(*optionFrame(*text, *glyph, fill, border), Gtk::PACK_SHRINK);
  show_all_children();
}

QuestionList::QuestionList(const std::vector<QuestionItem>& questions, const AppTheme& theme,
                           const AppLocalizations& l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  insetColumn(*this);
  const Argb onSurface = theme.colorScheme.onSurface;
  for (const auto& question : questions) {
    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    group->set_margin_bottom(8);
    if (question.header && !isBlank(*question.header)) {
      group->pack_start(*textLabel(*question.header, labelSmall(theme, 600), withOpacity(onSurface, 0.55)),
                        Gtk::PACK_SHRINK);
    }
    group->pack_start(*textLabel(question.question, bodySmall(theme, 500), onSurface), Gtk::PACK_SHRINK);
    auto* gap = Gtk::make_managed<Gtk::Box>();
    gap->set_size_request(-1, 4);
    group->pack_start(*gap, Gtk::PACK_SHRINK);
    for (const auto& option : question.options) {
      // Rows are collected across all questions into one flat list, in question order and then
      // option order; the list itself does not mark where a question ends.
      auto* row = Gtk::make_managed<QuestionOptionRow>(option, questionOptionChosen(question, option), theme);
      rows_.push_back(row);
      group->pack_start(*row, Gtk::PACK_SHRINK);
    }
    // Only a missing answer brings the note. An answer that matches none of the options leaves the
    // rows unmarked and shows no note.
    if (!question.answer) {
      auto* waiting = textLabel(std::string(l10n.commonWaitingAnswer()), labelSmall(theme), theme.colorScheme.primary);
      // `set_attributes` replaces the whole list, so italic is added to the attributes already
      // there to keep the label's font and colour.
      auto attributes = waiting->get_attributes();
      auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
      attributes.insert(italic);
      waiting->set_attributes(attributes);
      waiting->set_margin_top(2);
      group->pack_start(*waiting, Gtk::PACK_SHRINK);
      ++waitingNotes_;
    }
    pack_start(*group, Gtk::PACK_SHRINK);
  }
  show_all_children();
}

QuestionCard::QuestionCard(ProviderContainer& container, QuestionCardInputs inputs, std::function<AppTheme()> theme,
                           L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      inputs_(std::move(inputs)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)) {
  // Set before the subscription starts, because the listener uses it to pick this card's menu.
  requestId_ = liveQuestionRequestId(inputs_.blockId);
  // The session's presence is part of the decision because the subscription key below dereferences
  // it.
  if (questionCardWatchesMenus(inputs_.questions, inputs_.running, inputs_.session.has_value())) {
    queue_ = container_.listen(
        agentPromptQueueProvider(questionLiveKey(inputs_.hostId, *inputs_.session)),
        [this](const auto&, const AsyncValue<std::vector<AgentPromptMenu>>& next) {
          // While the queue holds no value, an empty list stands in for it, so loading and having
          // no menus are handled alike.
          const auto* menus = next.valueOrNull();
          showMenu(questionCardMenu(menus ? *menus : std::vector<AgentPromptMenu>{}, requestId_));
        },
        true);
  }
  // Covers the cases where no listener was set up or it has not run yet, so the card has content
  // when the constructor returns. If the listener already drew something, this must not replace
  // it.
  if (!shownOnce_) showMenu(std::nullopt);
}

QuestionCard::~QuestionCard() {
  // Cuts off answers still under way first, then ends the subscription, whose listener holds a
  // bare `this`.
  weak_.invalidate();
  queue_.close();
}

void QuestionCard::showMenu(std::optional<AgentPromptMenu> menu) {
  // The queue repeats itself on every change of any menu; rebuild only when
  // what this card shows changed.
  if (shownOnce_ && menu == shownMenu_) return;
  shownOnce_ = true;
  shownMenu_ = std::move(menu);
  for (auto* child : get_children()) remove(*child);
  // The old form is managed and goes away with its removal, so both pointers are cleared before
  // one of them is set again.
  interactive_ = nullptr;
  list_ = nullptr;
  const AppTheme theme = theme_();
  const auto l10n = l10n_.l10n();
  if (shownMenu_) {
    // The handler captures this copy, so a tap answers the menu its row was drawn from even if
    // `shownMenu_` is replaced.
    const AgentPromptMenu shown = *shownMenu_;
    interactive_ = Gtk::make_managed<InteractiveQuestion>(
        inputs_.questions, shown, [this, shown](const AgentPromptOption& option) { answer(shown, option); }, theme,
        *l10n);
    pack_start(*interactive_, Gtk::PACK_SHRINK);
  } else {
    list_ = Gtk::make_managed<QuestionList>(inputs_.questions, theme, *l10n);
    pack_start(*list_, Gtk::PACK_SHRINK);
  }
  show_all_children();
}

// Turns a tap into an action. Without a session there is nobody to answer, and nothing happens.
void QuestionCard::answer(const AgentPromptMenu& menu, const AgentPromptOption& option) {
  if (!inputs_.session) return;
  PromptTapAnswer answer = promptTapAnswer(menu, option);
  // This kind of option is answered by typing: focus is requested for the composer of this
  // session, nothing is sent and `onUserAnswer` is not called.
  if (std::holds_alternative<FocusComposer>(answer)) {
    container_.read(composerFocusRequestProvider.notifier())->request(agentSessionKeyOf(inputs_.hostId, *inputs_.session));
    return;
  }
  PromptAnswerTarget target{inputs_.hostId, *inputs_.session, menu, requestId_};
  // Captures the container rather than `this`, so sending can continue after the card is
  // destroyed. The container is held by reference and must outlive the task; target and answer are
  // copies.
  ProviderContainer& container = container_;
  std::function<Task<bool>()> send = [&container, target, answer] {
    return sendPromptAnswer(container, target, answer);
  };
  // Holds its own copy of the callback and checks the weak reference first, so an answer that
  // completes after the card is gone tells no one.
  std::function<void(const AgentPromptMenu&)> told = [weak = weak_.weakRef(),
                                                      onUserAnswer = inputs_.onUserAnswer](const AgentPromptMenu& m) {
    if (weak && onUserAnswer) onUserAnswer(m);
  };
  spawn(runPromptAnswer(std::move(send), menu, std::move(told)), "question card answer");
}

}  // namespace vessa::ui
