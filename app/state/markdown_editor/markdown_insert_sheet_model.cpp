#include "state/markdown_editor/markdown_insert_sheet_model.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/async/stream.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_image_edits.h"
#include "domain/markdown_editor/markdown_source_commands.h"
#include "l10n/gen/app_localizations.h"
#include "state/markdown_editor/markdown_toolbar_model.h"

namespace vessa {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The installed icon font has no "table" glyph (0xF191); table_chart is the
// nearest it holds.
constexpr MarkdownInsertTile kTiles[] = {
    {MarkdownInsertChoice::divider, "markdown-insert-divider", 0xF108},
    {MarkdownInsertChoice::table, "markdown-insert-table", 0xE265},
    {MarkdownInsertChoice::image, "markdown-insert-image", 0xE3F4},
    {MarkdownInsertChoice::mathInline, "markdown-insert-math-inline", 0xE24A},
    {MarkdownInsertChoice::mathBlock, "markdown-insert-math-block", 0xEA5F},
    {MarkdownInsertChoice::rawHtml, "markdown-insert-raw-html", 0xE86F},
};

}  // namespace

SourceEditOutcome applyMarkdownInsert(const MarkdownInsertResult& result, std::u16string_view text,
                                      std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd) {
  return std::visit(
      Overloaded{
          [&](const MarkdownInsertDivider&) { return insertBlockSnippet(text, selectionStart, selectionEnd, kDividerSnippet); },
          [&](const MarkdownInsertTable& table) {
            return insertTableSkeleton(text, selectionStart, selectionEnd, table.columns, table.rows);
          },
          [&](const MarkdownInsertImage& image) {
            const auto clamp = [&](std::ptrdiff_t offset) {
              return std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)), text.size());
            };
            const std::size_t base = clamp(selectionStart), extent = clamp(selectionEnd);
            const std::string_view bytes(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size());
            return withImageAltText(
                insertMarkdownImageBytes(text, base, extent, bytes, toUtf16(image.caption), toUtf16(image.mimeType)),
                text.size(), base, extent, toUtf16(image.alt));
          },
          [&](const MarkdownInsertMath& math) { return wrapMath(text, selectionStart, selectionEnd, math.block); },
          [&](const MarkdownInsertRawHtml&) { return insertBlockSnippet(text, selectionStart, selectionEnd, kRawHtmlSnippet); },
      },
      result);
}

std::span<const MarkdownInsertTile> markdownInsertTiles() { return kTiles; }

std::string_view markdownInsertTileLabel(const AppLocalizations& texts, MarkdownInsertChoice choice) {
  switch (choice) {
    case MarkdownInsertChoice::divider:
      return texts.markdownInsertDivider();
    case MarkdownInsertChoice::table:
      return texts.markdownInsertTable();
    case MarkdownInsertChoice::image:
      return texts.markdownInsertImage();
    case MarkdownInsertChoice::mathInline:
      return texts.markdownInsertMathInline();
    case MarkdownInsertChoice::mathBlock:
      return texts.markdownInsertMathBlock();
    case MarkdownInsertChoice::rawHtml:
      return texts.markdownInsertRawHtml();
  }
  return {};
}

std::variant<MarkdownInsertResult, MarkdownInsertForm> markdownInsertTileAction(MarkdownInsertChoice choice) {
  switch (choice) {
    case MarkdownInsertChoice::divider:
      return MarkdownInsertResult(MarkdownInsertDivider{});
    case MarkdownInsertChoice::table:
      return MarkdownInsertForm::table;
    case MarkdownInsertChoice::image:
      return MarkdownInsertForm::image;
    case MarkdownInsertChoice::mathInline:
      return MarkdownInsertResult(MarkdownInsertMath{false});
    case MarkdownInsertChoice::mathBlock:
      return MarkdownInsertResult(MarkdownInsertMath{true});
    case MarkdownInsertChoice::rawHtml:
      return MarkdownInsertResult(MarkdownInsertRawHtml{});
  }
  return MarkdownInsertResult(MarkdownInsertDivider{});
}

void MarkdownTableForm::step(Stepper& stepper, bool up) {
  if (up ? stepper.canIncrease() : stepper.canDecrease()) stepper.value += up ? 1 : -1;
}

std::string markdownImageMimeForExtension(std::optional<std::string_view> extension) {
  std::string name = lowerAscii(extension.value_or(""));
  if (const auto dot = name.find('.'); dot != std::string::npos) name.erase(dot, 1);
  if (name == "jpg" || name == "jpeg") return "image/jpeg";
  if (name == "gif") return "image/gif";
  if (name == "webp") return "image/webp";
  if (name == "svg") return "image/svg+xml";
  return "image/png";
}

std::optional<std::string_view> fileNameExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> markdownDropImageMimeType(std::optional<std::string_view> reportedType,
                                                     std::string_view fileName) {
  if (reportedType) {
    const std::string type = lowerAscii(trimWhiteSpace(*reportedType));
    if (type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/webp") return type;
    if (type == "image/jpg") return "image/jpeg";
  }
  const std::string name = lowerAscii(fileName);
  const auto extension = fileNameExtension(name);
  if (!extension) return std::nullopt;
  if (*extension == "png") return "image/png";
  if (*extension == "jpg" || *extension == "jpeg") return "image/jpeg";
  if (*extension == "gif") return "image/gif";
  if (*extension == "webp") return "image/webp";
  return std::nullopt;
}

Task<std::optional<std::vector<std::uint8_t>>> readPickedFileUpTo(PickedFile file, std::int64_t limit) {
  if (file.size > limit) co_return std::nullopt;
  // Two chunks ahead at most, so a file larger than it said stops early.
  auto gate = std::make_shared<ReadAheadGate>(static_cast<std::int64_t>(2 * kPickedFileChunkBytes));
  auto chunks = file.openStream ? file.openStream(gate)
                                : readLocalFileChunks(file.path.value_or(""), kPickedFileChunkBytes, gate);
  StreamIterator<std::vector<std::uint8_t>> reading(chunks);
  std::vector<std::uint8_t> bytes;
  if (file.size > 0) bytes.reserve(static_cast<std::size_t>(file.size));
  while (co_await reading.moveNext()) {
    const auto& chunk = reading.current();
    if (static_cast<std::int64_t>(bytes.size() + chunk.size()) > limit) {
      reading.cancel();
      co_return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    gate->taken(static_cast<std::int64_t>(bytes.size()));
  }
  co_return bytes;
}

void MarkdownImageForm::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  if (onChanged) onChanged();
}

void MarkdownImageForm::dispose() {
  disposed_ = true;
  onChanged = nullptr;
}

MarkdownImageAttempt MarkdownImageForm::finish(std::optional<std::vector<std::uint8_t>> bytes,
                                               std::string mimeType) const {
  if (disposed_) return {};
  if (!bytes || bytes->empty()) return {MarkdownImageAttempt::Ending::unavailable, std::nullopt};
  return {MarkdownImageAttempt::Ending::chosen,
          MarkdownInsertImage{std::move(*bytes), std::move(mimeType), std::string(trimWhiteSpace(alt_)),
                              std::string(trimWhiteSpace(caption_))}};
}

Task<MarkdownImageAttempt> MarkdownImageForm::choose() {
  auto self = shared_from_this();
  if (busy_ || disposed_) co_return MarkdownImageAttempt{};
  setBusy(true);
  std::optional<PickedFile> picked;
  try {
    picked = co_await sources_.pickFile();
  } catch (...) {
    logFailure("markdown", "opening the image chooser", std::current_exception());
  }
  if (disposed_) co_return MarkdownImageAttempt{};
  if (!picked) {
    setBusy(false);
    co_return MarkdownImageAttempt{};
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    bytes = co_await readPickedFileUpTo(*picked, kMarkdownImageMaxBytes);
  } catch (...) {
    // An unreadable file shows nothing: the user may pick another.
    logFailure("markdown", "reading the chosen image " + picked->name, std::current_exception());
    if (!disposed_) setBusy(false);
    co_return MarkdownImageAttempt{};
  }
  if (disposed_) co_return MarkdownImageAttempt{};
  setBusy(false);
  co_return finish(std::move(bytes), markdownImageMimeForExtension(fileNameExtension(picked->name)));
}

Task<MarkdownImageAttempt> MarkdownImageForm::paste() {
  auto self = shared_from_this();
  if (busy_ || disposed_) co_return MarkdownImageAttempt{};
  setBusy(true);
  std::optional<ClipboardImage> image;
  try {
    image = co_await sources_.readClipboard();
  } catch (...) {
    logFailure("markdown", "reading the clipboard's image", std::current_exception());
  }
  if (disposed_) co_return MarkdownImageAttempt{};
  setBusy(false);
  if (!image) co_return finish(std::nullopt, markdownImageMimeForExtension(std::nullopt));
  if (static_cast<std::int64_t>(image->bytes.size()) > kMarkdownImageMaxBytes) co_return finish(std::nullopt, "");
  co_return finish(std::move(image->bytes), markdownImageMimeForExtension(image->extension));
}

}  // namespace vessa
