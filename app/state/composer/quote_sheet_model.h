#pragma once

// The quote sheet without its views: whether a selection may be quoted,
// where the quoted file lies in its project, and what happens to the quote
// once the user picked where it goes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/kit/context_menu_items.h"

namespace vessa {

// Where quotes from the content below a scope go.
struct QuoteScopeValues {
  // The chat to quote into; none offers no quoting.
  std::optional<AgentSessionKey> target;
  std::optional<std::string> projectId;
  // The host path of the file the content comes from.
  std::optional<std::string> sourcePath;
  bool operator==(const QuoteScopeValues&) const = default;
};

enum class QuoteDestination { currentSession, newSession };
// "_QuoteDestination." and the value's name; the value the sheet closes with.
std::string quoteDestinationText(QuoteDestination destination);
std::optional<QuoteDestination> quoteDestinationFromText(const std::optional<std::string>& text);

// What the sheet is opened on.
struct QuoteSheetRequest {
  AgentSessionKey target;
  std::optional<std::string> projectId;
  std::string selectedText;
  std::optional<std::string> sourcePath;
};

// The "Quote" item, none without a target or for a selection that is blank.
// Pressing it hands `open` the untrimmed selection.
std::optional<ContextMenuItem> quoteMenuItem(const std::optional<AgentSessionKey>& target,
                                             const std::optional<std::string>& selectedText, std::string label,
                                             std::function<void(std::string selectedText)> open);

// The host path of the project in the current project list; none for an
// absent or empty id, a list not loaded yet or an unknown project.
std::optional<std::string> projectRootOf(ProviderContainer& container, const std::optional<std::string>& projectId);

// One open sheet: the comment and the include-source flag live here until
// the sheet is done. Main loop only.
class QuoteSheetModel {
 public:
  QuoteSheetModel(ProviderContainer& container, QuoteSheetRequest request);

  // False for a blank selection: no sheet is shown.
  bool shown() const;
  const std::string& selectedText() const { return request_.selectedText; }
  // "@" and the project-relative path, the full path outside the project,
  // none without a source path.
  const std::optional<std::string>& sourceReference() const { return sourceReference_; }
  bool canAddToNewSession() const { return request_.projectId && !request_.projectId->empty(); }

  bool includeSource() const { return includeSource_; }
  // Also remembered as the device's choice for the next quote.
  void setIncludeSource(bool include);
  void setComment(std::string comment) { comment_ = std::move(comment); }

  // The quote as it would be sent now; empty when there is nothing to send.
  std::string block() const;

  // Hands the quote where the user chose; answers the destination it
  // reached, none when nothing was sent. `mounted` tells whether the view
  // that opened the sheet still shows.
  Task<std::optional<QuoteDestination>> send(std::optional<QuoteDestination> destination,
                                             std::function<bool()> mounted);

 private:
  Task<bool> sendToNewSession(std::string block, std::function<bool()> mounted);

  ProviderContainer& container_;
  QuoteSheetRequest request_;
  std::optional<std::string> sourceReference_;
  bool includeSource_ = true;
  std::string comment_;
};

}  // namespace vessa
