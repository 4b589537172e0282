/*
 * Builds the app bar's title, weight and strip form from plain inputs. The breadcrumb's parts are
 * picked first; appBarModel then decides whether a connection tag belongs beside the project and
 * has composeBreadcrumb join the text. State that lasts between calls is held in AppBarCollapse
 * alone: sync takes the current tab's id and answers with the flag that the collapsed input
 * expects.
 */
#include "state/frame_bars/app_bar_model.h"

#include <cmath>

#include "l10n/gen/app_localizations.h"
#include "state/settings/profile_sections.h"

namespace vessa {

BreadcrumbParts breadcrumbParts(const AppLocalizations& texts, const BreadcrumbInputs& inputs) {
  if (inputs.accountSurface) {
    const auto section = effectiveProfileSection(inputs.signedOut, inputs.profileSection);
    return {std::nullopt, texts.shellProfile(profileSectionFor(texts, section).title)};
  }
  // Without a project an open tab is ignored, and both parts stay empty.
  if (!inputs.projectName) return {};
  if (!inputs.tabOpen) return {inputs.projectName, std::nullopt};
  return {inputs.projectName, inputs.tabDisplayName ? *inputs.tabDisplayName : inputs.tabTitle};
}

std::string composeBreadcrumb(const AppLocalizations& texts, const BreadcrumbParts& parts, bool collapsed,
                              const std::optional<std::string>& tag) {
  // Without a project there is nothing to shorten to, so the full form stays. Project "api", tag
  // "Host" and tail "build" collapse to "> api [Host] > build".
  const bool collapsedForm = collapsed && parts.project.has_value();
  std::string text = collapsedForm ? std::string() : std::string(texts.commonVessaLink());
  if (parts.project) {
    text += collapsedForm ? "> " : " > ";
    text += *parts.project;
    if (tag) text += " [" + *tag + "]";
  }
  if (parts.tail) text += " > " + *parts.tail;
  return text;
}

std::string channelTag(const AppLocalizations& texts, ConnectionChannel channel) {
  if (channel == ConnectionChannel::thisMac) return std::string(texts.shellHost());
  return texts.shellVia(connectionChannelLabel(channel));
}

std::optional<std::string> connectionTag(const AppLocalizations& texts, std::optional<ConnectionChannel> channel,
                                         ConnPhase phase) {
  if (channel == ConnectionChannel::thisMac || phase == ConnPhase::connected) {
    // The channel can be missing here only when the phase is connected, as thisMac is itself a
    // channel.
    if (!channel) return std::nullopt;
    return channelTag(texts, *channel);
  }
  if (phase == ConnPhase::connecting) return std::string(texts.shellConnecting());
  return std::string(texts.shellDisconnected());
}

bool appBarCompact(double windowHeight) { return !std::isnan(windowHeight) && windowHeight < 500; }

AppBarModel appBarModel(const AppLocalizations& texts, const AppBarInputs& inputs) {
  std::optional<std::string> tag;
  if (inputs.parts.project) {
    // With no phase there is no link state to tell, so the channel alone gives the tag, and only
    // in the full form.
    if (!inputs.phase) {
      if (inputs.channel && !inputs.collapsed) tag = channelTag(texts, *inputs.channel);
    } else if (!inputs.collapsed) {
      tag = connectionTag(texts, inputs.channel, *inputs.phase);
    } else if (inputs.channel != ConnectionChannel::thisMac && inputs.phase != ConnPhase::connected) {
      // A link that is down stays visible in the short form.
      tag = connectionTag(texts, inputs.channel, *inputs.phase);
    }
  }
  return {composeBreadcrumb(texts, inputs.parts, inputs.collapsed, tag),
          inputs.tabOpen ? std::optional<int>(400) : std::nullopt, appBarCompact(inputs.windowHeight)};
}

bool AppBarCollapse::sync(const std::optional<std::string>& tabId) {
  // The same id again must not restart the delay, or frequent calls would keep the breadcrumb from
  // collapsing.
  if (tabId == tabId_) return collapsed_;
  tabId_ = tabId;
  timer_.cancel();
  collapsed_ = false;
  if (tabId) {
    timer_ = Timer::oneShot(kDelay, [this] {
      // Set before the callback, so that a listener asking collapsed() already gets true.
      collapsed_ = true;
      if (onCollapsed_) onCollapsed_();
    });
  }
  return false;
}

}  // namespace vessa
