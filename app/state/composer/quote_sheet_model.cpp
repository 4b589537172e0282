#include "state/composer/quote_sheet_model.h"

#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "domain/timeline/quote_block.h"
#include "state/agent_chat/composer_requests.h"
#include "domain/composer/composer_draft.h"
#include "state/composer/composer_draft_store.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/projects/projects_provider.h"
#include "state/agent_sessions/session_hints.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

namespace {

constexpr std::string_view kDestinationPrefix = "_QuoteDestination.";

Task<void> settle(Future<void> write, std::string what) {
  try {
    co_await write;
  } catch (...) {
    logFailure("quoteSheet", what, std::current_exception());
  }
}

}  // namespace

std::string quoteDestinationText(QuoteDestination destination) {
  return std::string(kDestinationPrefix) +
         (destination == QuoteDestination::currentSession ? "currentSession" : "newSession");
}

std::optional<QuoteDestination> quoteDestinationFromText(const std::optional<std::string>& text) {
  for (auto destination : {QuoteDestination::currentSession, QuoteDestination::newSession}) {
    if (text == quoteDestinationText(destination)) return destination;
  }
  return std::nullopt;
}

std::optional<ContextMenuItem> quoteMenuItem(const std::optional<AgentSessionKey>& target,
                                             const std::optional<std::string>& selectedText, std::string label,
                                             std::function<void(std::string selectedText)> open) {
  if (!target) return std::nullopt;
  const std::string text = selectedText.value_or("");
  if (isBlank(text)) return std::nullopt;
  return ContextMenuItem{ContextMenuItemType::custom, std::move(label), [open = std::move(open), text] { open(text); }};
}

std::optional<std::string> projectRootOf(ProviderContainer& container, const std::optional<std::string>& projectId) {
  if (!projectId || projectId->empty()) return std::nullopt;
  const auto listed = container.read(projectsProvider);
  const auto* projects = listed.valueOrNull();
  if (projects == nullptr) return std::nullopt;
  for (const auto& project : *projects) {
    if (project.id == *projectId) return project.path;
  }
  return std::nullopt;
}

QuoteSheetModel::QuoteSheetModel(ProviderContainer& container, QuoteSheetRequest request)
    : container_(container), request_(std::move(request)) {
  sourceReference_ = quoteSourceReference(request_.sourcePath, projectRootOf(container_, request_.projectId));
  includeSource_ = container_.read(devicePreferencesProvider)->quoteIncludeSourcePath;
}

bool QuoteSheetModel::shown() const { return !isBlank(request_.selectedText); }

void QuoteSheetModel::setIncludeSource(bool include) {
  if (include == includeSource_) return;
  includeSource_ = include;
  spawn(settle(container_.read(devicePreferencesProvider.notifier())->setQuoteIncludeSourcePath(include),
               "include-source preference write failed"),
        "quote source preference");
}

std::string QuoteSheetModel::block() const {
  return buildQuoteBlock(request_.selectedText, comment_, includeSource_ ? sourceReference_ : std::nullopt);
}

Task<std::optional<QuoteDestination>> QuoteSheetModel::send(std::optional<QuoteDestination> destination,
                                                            std::function<bool()> mounted) {
  if (!destination || !mounted()) co_return std::nullopt;
  auto quote = block();
  if (quote.empty()) co_return std::nullopt;
  if (*destination == QuoteDestination::currentSession) {
    container_.read(composerQuoteRequestProvider.notifier())->request(request_.target, quote);
    co_return destination;
  }
  if (!canAddToNewSession()) co_return std::nullopt;
  const bool sent = co_await sendToNewSession(std::move(quote), std::move(mounted));
  co_return sent ? destination : std::nullopt;
}

Task<bool> QuoteSheetModel::sendToNewSession(std::string block, std::function<bool()> mounted) {
  std::shared_ptr<ComposerDraftStore> drafts = container_.read(composerDraftStoreProvider);
  const std::string projectId = *request_.projectId;
  const std::string hostId = request_.target.hostId;
  const std::string key = composerDraftKeyForNewSession(hostId, projectId);
  const auto current = co_await drafts->load(key);
  if (!mounted()) co_return false;
  drafts->schedule(key, appendQuoteToComposer(current.value_or(""), block), hostId, projectId);
  container_.read(newSessionQuoteFocusProvider.notifier())->setState(std::optional<std::string>(key));
  co_await container_.read(tabsProvider.notifier())->deselect(projectId);
  co_await container_.read(activeNavigationWriterProvider)->recordNewSessionDraft(projectId);
  co_return true;
}

}  // namespace vessa
