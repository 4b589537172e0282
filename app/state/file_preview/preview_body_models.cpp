/*
 * Derives what a table body and a markup body display from preview values, as free functions that
 * keep nothing between calls. The two markup decisions read the same flags, so whenever a full
 * load should be started the body state is already the loading one.
 */
#include "state/file_preview/preview_body_models.h"

#include <algorithm>

#include "domain/files/human_bytes.h"
#include "l10n/gen/app_localizations.h"
#include "l10n/locale_formats.h"
#include "theme/app_theme.h"

namespace vessa {

TablePreviewLayout tablePreviewLayout(const DelimitedTablePreview& table, const AppLocalizations& texts) {
  TablePreviewLayout layout;
  layout.cut = table.truncatedRows || table.truncatedColumns;
  // Cut columns alone leave this on, since more bytes can still bring more rows.
  layout.gate = !table.truncatedRows;
  layout.empty = table.rows.empty();
  // Returning here protects the front() and size() - 1 below, which need at least one row.
  if (layout.empty) return layout;
  std::size_t columns = 0;
  // The widest row sets the width, not the header row, so no cell of a longer data row is lost.
  for (const auto& row : table.rows) columns = std::max(columns, row.size());
  const auto& first = table.rows.front();
  layout.header.reserve(columns);
  for (std::size_t column = 0; column < columns; ++column) {
    const bool named = column < first.size() && !first[column].empty();
    // Labels count from 1: a first row of "a" and "" above a row of three cells gives "a", then
    // the generated labels for 2 and 3.
    layout.header.push_back(named ? first[column] : texts.filePreviewColumn(static_cast<std::int64_t>(column) + 1));
  }
  layout.rows.reserve(table.rows.size() - 1);
  for (auto row = table.rows.begin() + 1; row != table.rows.end(); ++row) {
    auto& padded = layout.rows.emplace_back(*row);
    padded.resize(columns);
  }
  return layout;
}

MarkupBodyState markupBodyState(const ProgressivePreview& value) {
  // The order is the precedence: a complete document wins over any flag, and the cap wins over an
  // error.
  if (!value.preview.truncated) return MarkupBodyState::html;
  if (value.capped) return MarkupBodyState::capped;
  if (value.loadError) return MarkupBodyState::failed;
  return MarkupBodyState::loading;
}

bool markupShouldLoadFully(const ProgressivePreview& value) {
  return value.preview.truncated && !value.capped && !value.loadingMore && !value.loadError;
}

std::string markupLoadingLabel(const ProgressivePreview& value, const AppLocalizations& texts) {
  const std::int64_t size = value.preview.size;
  // An unknown or zero size gives 0 instead of a division by zero, and the clamp holds the share
  // at 1 if more arrives than the size said. With 512 of 2048 bytes the share is 0.25 and 25 is
  // formatted.
  const double share =
      size <= 0 ? 0.0 : std::clamp(static_cast<double>(value.loadedBytes) / static_cast<double>(size), 0.0, 1.0);
  std::string percent;
  LocaleFormats::forLocale(texts.localeName()).appendPercent(share * 100, percent);
  return texts.filePreviewLoadingProgress(percent, humanBytes(value.loadedBytes, texts.localeName()),
                                          humanBytes(size, texts.localeName()));
}

MarkdownTextStyle codePreviewTextStyle(Argb color) {
  auto families = AppTheme::monoFallbackFor(std::nullopt);
  MarkdownTextStyle style;
  style.family = families.front();
  style.familyFallback.assign(families.begin() + 1, families.end());
  style.size = 13;
  style.lineHeight = 1.45;
  style.color = color;
  return style;
}

}  // namespace vessa
