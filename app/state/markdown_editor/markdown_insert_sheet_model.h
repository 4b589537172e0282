#pragma once

// The markdown editor's insert sheet without its views: the six choices,
// the table form's steppers, the image form's pick and paste, and the edit
// each chosen value makes at the editor's selection.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/async/task.h"
#include "domain/markdown_editor/source_edit_outcome.h"
#include "services/files/clipboard_image.h"
#include "services/files/picked_file.h"

namespace vessa {

class AppLocalizations;

struct MarkdownInsertDivider {
  bool operator==(const MarkdownInsertDivider&) const = default;
};
struct MarkdownInsertTable {
  int rows = 2;     // 1..20
  int columns = 3;  // 1..12
  bool operator==(const MarkdownInsertTable&) const = default;
};
struct MarkdownInsertImage {
  std::vector<std::uint8_t> bytes;  // never empty
  std::string mimeType;
  std::string alt;      // trimmed, may be empty
  std::string caption;  // trimmed, may be empty
  bool operator==(const MarkdownInsertImage&) const = default;
};
struct MarkdownInsertMath {
  bool block = false;
  bool operator==(const MarkdownInsertMath&) const = default;
};
struct MarkdownInsertRawHtml {
  bool operator==(const MarkdownInsertRawHtml&) const = default;
};
using MarkdownInsertResult = std::variant<MarkdownInsertDivider, MarkdownInsertTable, MarkdownInsertImage,
                                          MarkdownInsertMath, MarkdownInsertRawHtml>;

// The edit a result makes at the editor's selection (offsets in UTF-16 units,
// either order), as the editor's other tools hand theirs back.
SourceEditOutcome applyMarkdownInsert(const MarkdownInsertResult& result, std::u16string_view text,
                                      std::ptrdiff_t selectionStart, std::ptrdiff_t selectionEnd);

enum class MarkdownInsertChoice { divider, table, image, mathInline, mathBlock, rawHtml };
enum class MarkdownInsertForm { table, image };

// One tile of the sheet: its fixed key and its icon's code point.
struct MarkdownInsertTile {
  MarkdownInsertChoice choice;
  std::string_view key;
  char32_t icon;
};
// The six tiles, in the sheet's order.
std::span<const MarkdownInsertTile> markdownInsertTiles();
std::string_view markdownInsertTileLabel(const AppLocalizations& texts, MarkdownInsertChoice choice);
// A tap closes the sheet with a value, or opens a form while the sheet stays.
std::variant<MarkdownInsertResult, MarkdownInsertForm> markdownInsertTileAction(MarkdownInsertChoice choice);

// The table form: rows 1..20 from 2, columns 1..12 from 3, one per press.
class MarkdownTableForm {
 public:
  struct Stepper {
    int value = 1;
    int maximum = 1;
    bool canDecrease() const { return value > 1; }
    bool canIncrease() const { return value < maximum; }
    bool operator==(const Stepper&) const = default;
  };
  static constexpr int kMaxRows = 20;
  static constexpr int kMaxColumns = 12;

  const Stepper& rows() const { return rows_; }
  const Stepper& columns() const { return columns_; }
  // +1 or -1 within the stepper's range; a press past it does nothing.
  void stepRows(bool up) { step(rows_, up); }
  void stepColumns(bool up) { step(columns_, up); }
  MarkdownInsertTable result() const { return {rows_.value, columns_.value}; }

 private:
  static void step(Stepper& stepper, bool up);
  Stepper rows_{2, kMaxRows};
  Stepper columns_{3, kMaxColumns};
};

// Larger images are refused before they are read whole: as a data URI in
// the document they would make it too heavy to edit and to sync.
inline constexpr std::int64_t kMarkdownImageMaxBytes = 16 * 1024 * 1024;

// The image to insert from any file's extension (with or without its dot,
// any case): jpg and jpeg, gif, webp and svg by name, everything else PNG.
std::string markdownImageMimeForExtension(std::optional<std::string_view> extension);
// The text after the last "." of a file name; none without a ".".
std::optional<std::string_view> fileNameExtension(std::string_view name);
// The type of a dropped file when it is a PNG, JPEG, GIF or WebP image, by
// its reported type first, else by its name; none for anything else.
std::optional<std::string> markdownDropImageMimeType(std::optional<std::string_view> reportedType,
                                                     std::string_view fileName);

// Where the image form's bytes come from; both may fail.
struct MarkdownImageSources {
  std::function<Task<std::optional<PickedFile>>()> pickFile;
  std::function<Task<std::optional<ClipboardImage>>()> readClipboard;
};

// How a pick or paste ended: nothing to show (cancelled, failed, or the form
// went), "No image available." with the form left open, or the image to
// close the form with.
struct MarkdownImageAttempt {
  enum class Ending { nothing, unavailable, chosen };
  Ending ending = Ending::nothing;
  std::optional<MarkdownInsertImage> image;
};

// The image form: its two fields and the busy flag while a pick or a paste
// runs. Shared with the coroutine that runs one; `dispose` when the view
// goes, and a running step then ends with nothing.
class MarkdownImageForm : public std::enable_shared_from_this<MarkdownImageForm> {
 public:
  explicit MarkdownImageForm(MarkdownImageSources sources) : sources_(std::move(sources)) {}

  bool busy() const { return busy_; }
  void setAlt(std::string alt) { alt_ = std::move(alt); }
  void setCaption(std::string caption) { caption_ = std::move(caption); }
  // Called when busy changes.
  std::function<void()> onChanged;

  // A press while busy does nothing and ends with nothing.
  Task<MarkdownImageAttempt> choose();
  Task<MarkdownImageAttempt> paste();
  // What the form closes with for these bytes, or unavailable when none.
  MarkdownImageAttempt finish(std::optional<std::vector<std::uint8_t>> bytes, std::string mimeType) const;
  void dispose();

 private:
  void setBusy(bool busy);

  MarkdownImageSources sources_;
  std::string alt_;
  std::string caption_;
  bool busy_ = false;
  bool disposed_ = false;
};

// The picked file's whole content, or none when it is over `limit` bytes
// (by its size or as it is read; reading stops there). Read failures reach
// the caller.
Task<std::optional<std::vector<std::uint8_t>>> readPickedFileUpTo(PickedFile file, std::int64_t limit);

}  // namespace vessa
