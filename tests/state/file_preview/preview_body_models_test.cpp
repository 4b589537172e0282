#include "state/file_preview/preview_body_models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "l10n/gen/app_localizations.h"
#include "l10n/l10n_context.h"

namespace vessa {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(PreviewBodyModelsTest, the_table_names_every_column_pads_its_rows_and_says_when_it_was_cut) {
  const auto texts = L10nContext().l10n();
  const struct {
    const char* name;
    DelimitedTablePreview table;
    TablePreviewLayout layout;
  } cases[] = {
      {"a short header row is named past its end",
       parseDelimitedTablePreview("id,name,kind\n1,ann,x,extra,more\n2,bo,y\n"),
       {.header = {"id", "name", "kind", "Column 4", "Column 5"},
        .rows = {{"1", "ann", "x", "extra", "more"}, {"2", "bo", "y", "", ""}}}},
      {"an empty header cell is named by its place",
       parseDelimitedTablePreview("id,,kind\n1,2,3\n"),
       {.header = {"id", "Column 2", "kind"}, .rows = {{"1", "2", "3"}}}},
      {"a header alone has no data rows", parseDelimitedTablePreview("a\tb\n"), {.header = {"a", "b"}}},
      {"cut rows show the banner and stop asking for more",
       {.rows = Rows{{"a"}, {"1"}}, .truncatedRows = true},
       {.header = {"a"}, .rows = {{"1"}}, .cut = true, .gate = false}},
      {"cut columns show the banner and still grow",
       {.rows = Rows{{"a"}, {"1"}}, .truncatedColumns = true},
       {.header = {"a"}, .rows = {{"1"}}, .cut = true, .gate = true}},
      {"no rows is an empty table", parseDelimitedTablePreview("\n,,\n\n"), {.empty = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tablePreviewLayout(c.table, *texts), c.layout);
  }
}

TEST(PreviewBodyModelsTest, a_markup_file_shows_whole_capped_failed_or_loading_and_asks_for_the_rest_only_then) {
  const ProgressivePreview partial{
      .preview = {.kind = FilePreviewKind::html, .mime = "text/html", .size = 200000, .truncated = true,
                  .text = "<html>"},
      .loadedBytes = 65536};
  ProgressivePreview whole = partial;
  whole.preview.truncated = false;
  whole.complete = true;
  const auto failure = std::make_exception_ptr(StateError("chunk"));
  const struct {
    const char* name;
    ProgressivePreview value;
    MarkupBodyState state;
    bool loadFully;
  } cases[] = {
      {"whole", whole, MarkupBodyState::html, false},
      {"whole while a stale flag says loading", whole.copyWith({.loadingMore = true}), MarkupBodyState::html, false},
      {"partial", partial, MarkupBodyState::loading, true},
      {"partial while loading", partial.copyWith({.loadingMore = true}), MarkupBodyState::loading, false},
      {"capped", partial.copyWith({.capped = true}), MarkupBodyState::capped, false},
      {"capped after a failure", partial.copyWith({.capped = true, .loadError = failure}), MarkupBodyState::capped,
       false},
      {"failed", partial.copyWith({.loadError = failure}), MarkupBodyState::failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(markupBodyState(c.value), c.state);
    EXPECT_EQ(markupShouldLoadFully(c.value), c.loadFully);
  }
}

TEST(PreviewBodyModelsTest, the_loading_label_gives_the_share_held_clamped_in_the_locales_percent_format) {
  const auto english = L10nContext().l10n();
  const auto french = lookupAppLocalizations(AppLocale{"fr"});
  const struct {
    const char* name;
    std::int64_t loaded;
    std::int64_t size;
    const AppLocalizations& texts;
    std::string label;
  } cases[] = {
      {"an empty file", 0, 0, *english, "Loading 0% (0 B of 0 B)"},
      {"half", 1048576, 2097152, *english, "Loading 50% (1 MB of 2 MB)"},
      {"more held than the size said", 3145728, 2097152, *english, "Loading 100% (3 MB of 2 MB)"},
      {"a locale with a spaced percent", 1536, 3072, *french, "Chargement : 50\u00a0% (1,5 KB sur 3 KB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressivePreview value{.preview = {.kind = FilePreviewKind::svg, .size = c.size, .truncated = true},
                             .loadedBytes = c.loaded};
    EXPECT_EQ(markupLoadingLabel(value, c.texts), c.label);
  }
}

}  // namespace
}  // namespace vessa
