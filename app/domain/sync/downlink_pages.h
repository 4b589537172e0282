#pragma once

// The paging protocol every paged downlink stage shares: where a pull
// starts, the keyset filter that continues after the last row seen (also
// among rows with one updated_at), and what each fetched page means for the
// pull and its cursor. Pure; the pulling itself is the sync engine's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "domain/sync/downlink_values.h"

namespace vessa {

inline constexpr std::int64_t kDownlinkPageSize = 200;

// What the paging needs to know of one fetched page; the rows themselves
// are the stage's.
struct DownlinkPageFacts {
  // How many rows the server returned.
  std::int64_t rowCount = 0;
  // The last row's updated_at as the server sent it.
  std::optional<std::string> lastTime;
  // The last row's key values, in key-column order.
  std::optional<std::vector<std::string>> lastKey;

  friend bool operator==(const DownlinkPageFacts&, const DownlinkPageFacts&) = default;
};

template <class Rows>
struct DownlinkPage {
  Rows rows;
  DownlinkPageFacts facts;
};

// The start of a pull from the stored cursor time: 30 s before it, in UTC,
// with no key; none (from the beginning) without a cursor or when the
// stored time does not parse.
std::optional<DownlinkBound> downlinkRoundStart(const std::optional<std::string>& storedTime);

// The alternatives of the backend's "or" filter, without the enclosing
// parentheses: rows after the bound's time, or at that time and after its
// key, one alternative per key column. Every value is double-quoted with
// backslash and quote escaped, so server values never change the filter.
std::string downlinkKeysetFilter(const DownlinkBound& bound, const std::vector<std::string>& keyColumns);

// The compact JSON array of key texts a cursor keeps ("[]" for none).
std::string downlinkRowKeyJson(const std::optional<std::vector<std::string>>& key);

// Both none, or the same values in the same order.
bool sameDownlinkKey(const std::optional<std::vector<std::string>>& a, const std::optional<std::vector<std::string>>& b);

// A cursor position to store: its updated_at text and its row key JSON.
struct DownlinkCursorPosition {
  std::string updatedAt;
  std::string rowKeyJson;

  friend bool operator==(const DownlinkCursorPosition&, const DownlinkCursorPosition&) = default;
};

// What to do with one fetched page.
struct DownlinkPagePlan {
  enum class Action {
    // Empty page: store `cursor` when there is one, and the pull is done.
    finish,
    // Rows without a last time: apply them, keep the cursor, and fail.
    applyWithoutCursor,
    // A full page that does not move past its bound: fetching on would loop.
    stuck,
    // Apply the rows and store `cursor` together; done when `last`,
    // otherwise fetch again from `next`.
    settle,
  };
  Action action = Action::finish;
  bool last = true;
  std::optional<DownlinkCursorPosition> cursor;
  std::optional<DownlinkBound> next;

  friend bool operator==(const DownlinkPagePlan&, const DownlinkPagePlan&) = default;
};

// `bound` is what the page was fetched from (none for the first page of a
// pull from the beginning), `serverTime` the round's upper bound as ISO 8601
// text, if it has one.
DownlinkPagePlan planDownlinkPage(const std::optional<DownlinkBound>& bound, const DownlinkPageFacts& page,
                                  const std::optional<std::string>& serverTime);

// The facts of a page of JSON rows as the REST tables answer them: each
// key value as text (a number or flag as its JSON text). FormatError, with
// no row content in it, when the answer is not an array of objects or a
// row lacks a key value.
DownlinkPageFacts downlinkPageFactsOf(const Json& rows, const std::vector<std::string>& keyColumns);

}  // namespace vessa
