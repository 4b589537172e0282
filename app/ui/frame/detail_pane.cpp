#include "ui/frame/detail_pane.h"

#include "state/terminal/open_tabs.h"
#include "ui/chat/interim_chat_view.h"
#include "ui/timeline/restoring_session_pane.h"

namespace vessa::ui {

DetailPane::DetailPane(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                       bool terminalAutofocus)
    : container_(container), l10n_(l10n), theme_(std::move(theme)), terminalAutofocus_(terminalAutofocus) {}
DetailPane::~DetailPane() { *alive_ = false; }
void DetailPane::follow(std::optional<std::shared_ptr<const OpenTab>>) {}
void DetailPane::show() {}
void DetailPane::showTerminalStatus() {}
void DetailPane::scheduleAttach(const std::string&) {}

}  // namespace vessa::ui
