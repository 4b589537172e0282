#include "ui/browser/web_link.h"

#include <utility>

#include "domain/browser/host_local_address.h"
#include "domain/browser/web_uri.h"
#include "l10n/gen/app_localizations.h"
#include "services/browser/system_browser.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/browser/web_link_shell.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

bool isWebAddress(const std::string& uri) {
  const auto parsed = parseWebUri(uri);
  return parsed && parsed->hasAuthority && (parsed->scheme == "http" || parsed->scheme == "https");
}

}  // namespace

void showWebLink(FrameContext& context, std::string uri, std::optional<std::string> hostId, bool remember) {
  if (!isHostLocalUrl(uri)) {
    spawn(openWebLinkExternally(context, std::move(uri)), "open a web link outside");
    return;
  }
  WebLinkShellParams params;
  params.initialUrl = std::move(uri);
  params.localHostId = hostId.value_or(std::string());
  params.remember = remember;
  params.homeHostId = hostId.value_or(std::string());
  presentWebLinkShell(context, std::move(params));
}

Task<void> openWebLinkExternally(FrameContext& context, std::string uri) {
  auto slot = context.container.read(snackBarSlotProvider);
  const auto texts = context.l10n.l10n();
  bool opened = false;
  if (isWebAddress(uri)) {
    auto opening = openInSystemBrowser(uri);
    opened = co_await std::move(opening);
  }
  if (!opened) AppSnackBars::showWarning(*slot, texts->previewCouldnTOpenTry(uri));
}

}  // namespace vessa::ui
