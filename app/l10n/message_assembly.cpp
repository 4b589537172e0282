#include "l10n/message_assembly.h"

#include <array>
#include <charconv>

#include "l10n/locale_formats.h"

namespace vessa {
namespace {

class Assembler {
 public:
  Assembler(const MessageTable& table, std::string_view localeName, std::initializer_list<MessageArgument> arguments)
      : table_(table), localeName_(localeName), arguments_(arguments.begin()) {}

  void render(const MessageToken* token, const MessageToken* end) {
    while (token < end) {
      switch (token->kind) {
        case MessageToken::literal:
          out_.append(table_.text + token->offset, token->length);
          break;
        case MessageToken::spliced:
          appendArgument(arguments_[token->argument]);
          break;
        case MessageToken::number:
          formats().appendDecimal(arguments_[token->argument].integer(), out_);
          break;
        case MessageToken::plural: {
          const MessageToken* formsEnd = token + 1 + token->length;
          const MessageToken* chosen = chooseForm(token + 1, formsEnd, arguments_[token->argument].integer());
          render(chosen + 1, chosen + 1 + chosen->length);
          token = formsEnd;
          continue;
        }
        case MessageToken::form:
          break;
      }
      ++token;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void appendArgument(const MessageArgument& argument) {
    if (!argument.isInteger()) {
      out_ += argument.text();
      return;
    }
    std::array<char, 24> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), argument.integer()).ptr;
    out_.append(digits.data(), end);
  }

  // Exact 0, 1 and 2 take their own forms where the template has them;
  // otherwise the locale's category picks, falling back to other.
  const MessageToken* chooseForm(const MessageToken* form, const MessageToken* end, std::int64_t count) {
    std::array<const MessageToken*, 6> forms{};
    for (; form < end; form += 1 + form->length) forms[form->argument] = form;
    auto of = [&](PluralCategory category) { return forms[static_cast<std::size_t>(category)]; };
    if (count == 0 && of(PluralCategory::zero)) return of(PluralCategory::zero);
    if (count == 1 && of(PluralCategory::one)) return of(PluralCategory::one);
    if (count == 2 && of(PluralCategory::two)) return of(PluralCategory::two);
    auto category = formats().pluralCategory(count);
    if (of(category)) return of(category);
    if (category == PluralCategory::two && of(PluralCategory::few)) return of(PluralCategory::few);
    return of(PluralCategory::other);
  }

  const LocaleFormats& formats() {
    if (!formats_) formats_ = &LocaleFormats::forLocale(localeName_);
    return *formats_;
  }

  const MessageTable& table_;
  std::string_view localeName_;
  const MessageArgument* arguments_;
  const LocaleFormats* formats_ = nullptr;
  std::string out_;
};

}  // namespace

std::string assembleMessage(const MessageTable& table, std::string_view localeName, std::size_t id,
                            std::initializer_list<MessageArgument> arguments) {
  Assembler assembler(table, localeName, arguments);
  assembler.render(table.tokens + table.templateOffsets[id], table.tokens + table.templateOffsets[id + 1]);
  return assembler.take();
}

}  // namespace vessa
