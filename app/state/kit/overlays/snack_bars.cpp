/*
 * Holds the one bar on show and the rules for its looks, text, swiping and place. The AppSnackBars
 * functions fill a SnackBarData and hand it to SnackBarSlot::post, which replaces the current bar,
 * tells the hosts and starts the timer; the timer ends in dismiss, as a direct call does. Hosts
 * are kept as raw pointers, so each has to unregister before it is destroyed. Changes to the host
 * list are reported later, gathered into one call.
 */
#include "state/kit/overlays/snack_bars.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/async/event_loop.h"

namespace vessa {

SnackBarStyle snackBarStyle(SnackBarKind kind, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  const auto& status = theme.statusColors;
  switch (kind) {
    case SnackBarKind::info:
      // A colour of 0 counts as not set; the theme's ordinary surface pair, swapped, then stands
      // in.
      return {KitIcon::info, scheme.inverseSurface != 0 ? scheme.inverseSurface : scheme.onSurface,
              scheme.onInverseSurface != 0 ? scheme.onInverseSurface : scheme.surface, HapticLevel::none};
    case SnackBarKind::success:
      return {KitIcon::checkCircle, status.success, status.onSuccess, HapticLevel::light};
    case SnackBarKind::warning:
      return {KitIcon::warning, status.warning, status.onWarning, HapticLevel::medium};
    case SnackBarKind::error:
      return {KitIcon::error, scheme.error, scheme.onError, HapticLevel::heavy};
  }
  return {};
}

SnackBarSlot::SnackBarSlot(std::function<void(std::function<void()>)> afterFrame)
    : afterFrame_(std::move(afterFrame)) {
  if (!afterFrame_) {
    afterFrame_ = [](std::function<void()> callback) {
      EventLoop::current().postFromAnyThread([callback = std::move(callback)] { callback(); });
    };
  }
}

void SnackBarSlot::fireDismissed() {
  // Cleared first: a callback that posts or dismisses never sees itself
  // fired twice.
  auto callback = std::move(pendingDismissed_);
  pendingDismissed_ = nullptr;
  if (callback) callback();
}

void SnackBarSlot::post(SnackBarData bar) {
  // The outgoing bar's callback has to run before pendingDismissed_ is overwritten below, or it
  // would be lost.
  fireDismissed();
  // Otherwise a bar posted 5 s after the last one would be taken away by the old timer after 1 s.
  dismissTimer_.cancel();
  pendingDismissed_ = bar.onDismissed;
  // Read now, because `bar` is moved from on the next line.
  bool persistent = bar.persistent;
  current_ = std::make_shared<const SnackBarData>(std::move(bar));
  notifySlot();
  if (!persistent) dismissTimer_ = Timer::oneShot(autoDismissAfter, [this] { dismiss(); });
}

// On an empty slot this tells no host. The slot is emptied before the callback runs, so a bar
// posted from that callback stays.
void SnackBarSlot::dismiss() {
  dismissTimer_.cancel();
  if (current_) {
    current_.reset();
    notifySlot();
  }
  fireDismissed();
}

void SnackBarSlot::notifySlot() {
  // A host may register or unregister while being told, so the loop runs over a copy. The lookup
  // in the live list skips hosts that have left, whose pointers may no longer be valid.
  auto hosts = hosts_;
  for (auto* host : hosts) {
    if (std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end()) host->onSlotChanged();
  }
}

void SnackBarSlot::registerHost(SnackBarHost& host) {
  hosts_.push_back(&host);
  scheduleStackNotification();
}

void SnackBarSlot::unregisterHost(SnackBarHost& host) {
  std::erase(hosts_, &host);
  scheduleStackNotification();
}

void SnackBarSlot::scheduleStackNotification() {
  if (stackNotificationScheduled_) return;
  stackNotificationScheduled_ = true;
  // The slot may be gone by the time the frame is drawn, so the weak reference is checked before
  // any member is touched.
  afterFrame_([this, weak = weak_.weakRef()] {
    if (!weak) return;
    // Cleared before the hosts are called, so a host that registers or unregisters another one
    // during the calls schedules a new round.
    stackNotificationScheduled_ = false;
    auto hosts = hosts_;
    for (auto* host : hosts) {
      if (std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end()) host->onHostStackChanged();
    }
  });
}

void AppSnackBars::showInfo(SnackBarSlot& slot, std::string message, Options options) {
  // The fields are given by position and have to follow the order in SnackBarData.
  slot.post({SnackBarKind::info, std::move(message), options.persistent, std::move(options.actionLabel),
             std::move(options.onAction), std::move(options.onDismissed)});
}

void AppSnackBars::showSuccess(SnackBarSlot& slot, std::string message) {
  slot.post({SnackBarKind::success, std::move(message), false, std::nullopt, nullptr, nullptr});
}

void AppSnackBars::showWarning(SnackBarSlot& slot, std::string message, Options options) {
  slot.post({SnackBarKind::warning, std::move(message), options.persistent, std::move(options.actionLabel),
             std::move(options.onAction), nullptr});
}

void AppSnackBars::showError(SnackBarSlot& slot, std::string message, Options options) {
  slot.post({SnackBarKind::error, std::move(message), false, std::move(options.actionLabel),
             std::move(options.onAction), nullptr});
}

void AppSnackBars::showCopied(SnackBarSlot& slot, std::string_view label, std::string_view text, bool secret) {
  // For a secret the text is left out of the message entirely, not shortened.
  if (secret) {
    showInfo(slot, std::string(label));
    return;
  }
  showInfo(slot, std::string(label) + " " + quotedPreview(text));
}

std::string quotedPreview(std::string_view text) {
  std::string collapsed;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // A space is only remembered, and written when more text follows. Leading and trailing white
      // space therefore drops out: "  a \n b " becomes "a b".
      space = !collapsed.empty();
      continue;
    }
    if (space) collapsed += ' ';
    space = false;
    collapsed += c;
  }
  if (collapsed.empty()) return "\"\"";
  // Grapheme boundaries: where a cursor may stand.
  const int codePoints = static_cast<int>(g_utf8_strlen(collapsed.data(), static_cast<gssize>(collapsed.size())));
  // Pango wants one entry more than there are characters, for the position after the last.
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(codePoints) + 1);
  pango_get_log_attrs(collapsed.data(), static_cast<int>(collapsed.size()), -1, nullptr, attrs.data(),
                      static_cast<int>(attrs.size()));
  std::vector<std::size_t> boundaries;  // byte offsets of each grapheme's start, then the end
  const char* p = collapsed.data();
  for (int i = 0; i <= codePoints; ++i) {
    if (attrs[static_cast<std::size_t>(i)].is_cursor_position || i == codePoints) {
      boundaries.push_back(static_cast<std::size_t>(p - collapsed.data()));
    }
    if (i < codePoints) p = g_utf8_next_char(p);
  }
  // The list also holds the end of the text, hence one less.
  std::size_t graphemes = boundaries.size() - 1;
  if (graphemes <= 44) return "\"" + collapsed + "\"";
  // Cutting at grapheme starts never splits a character. Of 50 graphemes the first 20 and those
  // from index 30 on remain. The limit of 44 means that at least five are hidden whenever the "…"
  // appears.
  return "\"" + collapsed.substr(0, boundaries[20]) + "…" + collapsed.substr(boundaries[graphemes - 20]) + "\"";
}

// Steps add up with their sign: 20 then 10 makes 30 and dismisses downwards, while 20 then -10
// leaves 10 and nothing happens.
std::optional<DismissDirection> SnackBarDrag::update(double delta) {
  offset += delta;
  if (std::abs(offset) < 28) return std::nullopt;
  return offset > 0 ? DismissDirection::down : DismissDirection::up;
}

// Only the speed counts here, so a fast fling up dismisses upwards even if the bar was dragged
// down. A slower release puts the offset back to 0.
std::optional<DismissDirection> SnackBarDrag::end(double velocity) {
  if (velocity != 0 && std::abs(velocity) >= 500) return velocity > 0 ? DismissDirection::down : DismissDirection::up;
  offset = 0;
  return std::nullopt;
}

double snackBarTopLine(double hostTopPadding, double windowSafeTop, std::optional<double> hostTop) {
  if (!hostTop) return hostTopPadding;
  // With padding 4 and a safe top of 40, a host at 30 gets 10; a host at 100 is already clear of
  // it and keeps 4.
  return std::max(hostTopPadding, windowSafeTop - *hostTop);
}

bool snackBarHostMoved(std::optional<double> measured, std::optional<double> now) {
  // If either position is unknown the answer is no. From 10 to 10.4 is noise, from 10 to 10.5 is a
  // move.
  return measured && now && std::abs(*measured - *now) >= 0.5;
}

const Provider<SnackBarSlot> snackBarSlotProvider("snackBarSlot",
                                                         [](Ref) { return std::make_shared<SnackBarSlot>(); });

}  // namespace vessa
