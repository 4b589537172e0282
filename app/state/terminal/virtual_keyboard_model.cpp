/*
 * Turns presses, drags and long presses on keys into text, named keys and changes of page, shift
 * and modifiers. Keys are not stored: keyById rebuilds the rows from state_ at each lookup, so a
 * gesture or popup holds just a key id, which may match nothing after the state changes. A gesture
 * begins with press, and the other gesture calls do nothing for an id that is not pressed. release
 * and chooseAccent end in the output methods, which clear the one-shot state through consumeSticky
 * and then call the host's handler last.
 */
#include "state/terminal/virtual_keyboard_model.h"

#include <algorithm>
#include <utility>

#include "core/text/utf8.h"

namespace vessa {
namespace {

bool contains(const std::vector<KbModifier>& set, KbModifier modifier) {
  return std::find(set.begin(), set.end(), modifier) != set.end();
}

void erase(std::vector<KbModifier>& set, KbModifier modifier) {
  set.erase(std::remove(set.begin(), set.end(), modifier), set.end());
}

}  // namespace

VirtualKeyboardModel::VirtualKeyboardModel(Handlers handlers, bool embedded, std::string swapKeyName)
    : handlers_(std::move(handlers)), embedded_(embedded) {
  // Tests the member, as the parameter has been moved from. Without a swap handler the name stays
  // empty and the keys state asks for no swap key.
  if (handlers_.onSwap) state_.swapKeyName = std::move(swapKeyName);
  state_.longPressAccents = settings_.longPressAccents;
}

std::vector<std::string> VirtualKeyboardModel::modifierNames() const {
  std::vector<std::string> names;
  names.reserve(state_.locked.size() + state_.oneShot.size() + 1);
  for (auto modifier : state_.locked) names.emplace_back(kbModifierName(modifier));
  for (auto modifier : state_.oneShot) {
    // Skips a modifier already named as locked. With ctrl locked, alt armed and shift on, the
    // result is "ctrl", "alt", "shift".
    if (!contains(state_.locked, modifier)) names.emplace_back(kbModifierName(modifier));
  }
  if (state_.shifted()) names.emplace_back("shift");
  return names;
}

void VirtualKeyboardModel::setSettings(const KbSettings& settings) {
  if (settings == settings_) return;
  settings_ = settings;
  state_.longPressAccents = settings.longPressAccents;
  // Comes before notify, so the redraw does not show a popup whose key has lost its accents.
  closeStalePopup();
  notify();
}

void VirtualKeyboardModel::setLanguageActive(bool active) {
  if (active == state_.languageActive) return;
  state_.languageActive = active;
  closeStalePopup();
  notify();
}

KbLayout VirtualKeyboardModel::layout(double width, double bottomInset) const {
  return layoutVirtualKeyboard(state_, width, embedded_, bottomInset);
}

void VirtualKeyboardModel::press(std::string_view keyId) {
  if (!keyById(keyId)) return;
  if (settings_.keySound && handlers_.onClick) handlers_.onClick();
  // A second press of a key that is still down starts its gesture afresh, dropping any drag
  // distance.
  gestures_.insert_or_assign(std::string(keyId), Gesture{});
  notify();
}

void VirtualKeyboardModel::startDrag(std::string_view keyId) {
  auto found = gestures_.find(keyId);
  if (found == gestures_.end()) return;
  const auto key = keyById(keyId);
  if (!key || !key->hasSwipe()) return;
  // Distance counts from here; movement reported before the drag started is not included.
  found->second = Gesture{.dragging = true, .distance = 0};
}

void VirtualKeyboardModel::updateDrag(std::string_view keyId, double dy) {
  auto found = gestures_.find(keyId);
  if (found != gestures_.end() && found->second.dragging) found->second.distance += dy;
}

void VirtualKeyboardModel::release(std::string_view keyId) {
  auto found = gestures_.find(keyId);
  if (found == gestures_.end()) return;
  // Copied because erasing the entry invalidates the iterator. The entry goes before the action
  // runs, so a second release of the same key does nothing.
  const auto gesture = found->second;
  gestures_.erase(found);
  notify();
  const auto key = keyById(keyId);
  if (!key) return;
  // Upward movement is negative. Updates of -10 and -8 sum to -18 and run the swipe; a sum of -17,
  // or any downward drag, runs the tap.
  run(gesture.dragging && gesture.distance <= kSwipeDistance ? key->swipe : key->tap);
}

void VirtualKeyboardModel::cancel(std::string_view keyId) {
  // The map's transparent comparison lets find take a string_view, but erase by key needs a
  // std::string here.
  if (gestures_.erase(std::string(keyId)) > 0) notify();
}

bool VirtualKeyboardModel::longPress(std::string_view keyId) {
  auto found = gestures_.find(keyId);
  if (found == gestures_.end() || found->second.dragging) return false;
  const auto key = keyById(keyId);
  if (!key || key->accents.empty() || (popup_ && popup_->keyId == keyId)) return false;
  // With the gesture gone, the release that follows finds nothing, so the key's own character is
  // not typed as well.
  gestures_.erase(found);
  popup_ = KbAccentPopup{key->id, key->shownAccents()};
  notify();
  return true;
}

bool VirtualKeyboardModel::isPressed(std::string_view keyId) const { return gestures_.find(keyId) != gestures_.end(); }

void VirtualKeyboardModel::chooseAccent(std::size_t index) {
  if (!popup_ || index >= popup_->accents.size()) return;
  // Copied because resetting the popup destroys the list it comes from.
  const auto accent = popup_->accents[index];
  popup_.reset();
  notify();
  onAccent(accent);
}

void VirtualKeyboardModel::closeAccents() {
  if (!popup_) return;
  popup_.reset();
  notify();
}

void VirtualKeyboardModel::run(const KbAction& action) {
  switch (action.kind) {
    case KbAction::Kind::none: return;
    case KbAction::Kind::typeChar: return tapChar(action.value);
    case KbAction::Kind::sendKey: return tapKey(action.value);
    case KbAction::Kind::toggleModifier: return toggleModifier(action.modifier);
    case KbAction::Kind::cycleShift:
      state_.shift = state_.shift == KbShift::off ? KbShift::on
                     : state_.shift == KbShift::on ? KbShift::lock
                                                   : KbShift::off;
      closeStalePopup();
      return notify();
    case KbAction::Kind::switchPage:
      state_.symbols = !state_.symbols;
      closeStalePopup();
      return notify();
    case KbAction::Kind::swap:
      // Swapping leaves shift and the armed modifiers as they are, unlike the outputs that go
      // through consumeSticky.
      if (handlers_.onSwap) handlers_.onSwap();
      return;
    // Whatever modifiers are active, these go out with ctrl alone.
    case KbAction::Kind::newLine: return sendKey("j", {"ctrl"});
    case KbAction::Kind::clearInput: return sendKey("u", {"ctrl"});
  }
}

std::optional<KbKey> VirtualKeyboardModel::keyById(std::string_view id) const {
  // The keys are the same in both layouts; only the space bar's place differs.
  for (auto& row : virtualKeyboardRows(state_, false)) {
    for (auto* part : {&row.left, &row.right}) {
      for (auto& key : *part) {
        // The rows are a temporary built for this call, so moving out of them is harmless and the
        // caller's key outlives later state changes.
        if (key.id == id) return std::move(key);
      }
    }
  }
  return std::nullopt;
}

// Each output below consumes the one-shot state before it is handed on: the
// host may take the keyboard away while it handles the output.
void VirtualKeyboardModel::tapChar(const std::string& character) {
  // With a modifier active the character goes out as a key, unchanged, and shift travels as a
  // name: ctrl armed, shift on and "c" give onKey("c", {"ctrl", "shift"}). With shift alone,
  // onText gets "C". The names and the text are both worked out before consumeSticky turns shift
  // off.
  if (modifiersActive()) return sendKey(character, modifierNames());
  const auto text = state_.shifted() ? upperCaseText(character) : character;
  consumeSticky();
  if (handlers_.onText) handlers_.onText(text);
}

void VirtualKeyboardModel::tapKey(const std::string& name) { sendKey(name, modifierNames()); }

void VirtualKeyboardModel::onAccent(const std::string& accent) {
  // Modifiers do not apply to an accent: it is always text.
  const auto text = state_.shifted() ? upperCaseText(accent) : accent;
  consumeSticky();
  if (handlers_.onText) handlers_.onText(text);
}

void VirtualKeyboardModel::sendKey(const std::string& key, const std::vector<std::string>& modifiers) {
  consumeSticky();
  if (handlers_.onKey) handlers_.onKey(key, modifiers);
}

// Each toggle moves a modifier one step: off, armed for one output, locked, off again. It is in at
// most one of the two lists.
void VirtualKeyboardModel::toggleModifier(KbModifier modifier) {
  if (contains(state_.locked, modifier)) {
    erase(state_.locked, modifier);
  } else if (contains(state_.oneShot, modifier)) {
    erase(state_.oneShot, modifier);
    state_.locked.push_back(modifier);
  } else {
    state_.oneShot.push_back(modifier);
  }
  notify();
}

// Returns early when there is nothing to use up, which spares a redraw for plain typing.
void VirtualKeyboardModel::consumeSticky() {
  // Locked modifiers and caps lock stay.
  if (state_.oneShot.empty() && state_.shift != KbShift::on) return;
  state_.oneShot.clear();
  if (state_.shift == KbShift::on) state_.shift = KbShift::off;
  closeStalePopup();
  notify();
}

// Leaves notifying to its callers, which do so right after it. A popup whose key still offers
// accents keeps the list it was opened with.
void VirtualKeyboardModel::closeStalePopup() {
  if (!popup_) return;
  const auto key = keyById(popup_->keyId);
  if (!key || key->accents.empty()) popup_.reset();
}

void VirtualKeyboardModel::notify() {
  if (handlers_.changed) handlers_.changed();
}

}  // namespace vessa
