#include "state/markdown_editor/markdown_collab.h"

#include "core/base/errors.h"
#include "core/providers/provider_container.h"

namespace vessa {
namespace {

Task<std::optional<MarkdownCollabConfig>> noCollabConfig(Ref, const MarkdownCollabKey&) {
  co_return std::nullopt;
}

}  // namespace

const ProviderFamily<FutureProvider<std::optional<MarkdownCollabConfig>>, MarkdownCollabKey>
    markdownCollabConfigProvider("markdownCollabConfig", noCollabConfig, {.autoDispose = true, .retry = noRetryPolicy});

Task<std::shared_ptr<MarkdownCollabSession>> MarkdownCollabSession::connect(std::shared_ptr<EditorFileGateway>,
                                                                            MarkdownCollabConnect request) {
  throw UnsupportedError("No sync service for live editing of " + request.path);
  co_return nullptr;
}

void MarkdownCollabSession::dispose() { disposed_ = true; }

}  // namespace vessa
