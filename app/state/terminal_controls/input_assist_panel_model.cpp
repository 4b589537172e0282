/*
 * Decides which input tool stands under the terminal and routes its keys to the current tab's
 * session. A provider gathers the mode, tab, session and resolved view into one target. The panel
 * model copies that target on each change and derives from it the smaller content that the view
 * draws, reporting only when this content differs. Writes go to the session in the latest target,
 * either directly or as a spawned sequence of spaced strokes.
 */
#include "state/terminal_controls/input_assist_panel_model.h"

#include "core/async/async.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"

namespace vessa {

InputAssistTool inputAssistToolFor(bool visible, bool hasTab, InputAssistMode mode,
                                   std::optional<DetailViewMode> tabView) {
  // An empty tabView also compares unequal to the terminal view, so an unresolved view shows no
  // tool.
  if (!visible || !hasTab || tabView != DetailViewMode::terminal) return InputAssistTool::none;
  switch (mode) {
    case InputAssistMode::hidden: return InputAssistTool::none;
    case InputAssistMode::keys: return InputAssistTool::keys;
    case InputAssistMode::actions: return InputAssistTool::actions;
    case InputAssistMode::keyboard: return InputAssistTool::keyboard;
  }
  return InputAssistTool::none;
}

std::shared_ptr<const InputAssistTarget> buildInputAssistTarget(Ref ref) {
  InputAssistTarget target;
  // Selecting the one field keeps other preference changes from rebuilding the target.
  target.mode = ref.watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->inputAssistMode; }));
  const auto current = ref.watch(currentTabProvider);
  if (*current) {
    const OpenTab& tab = ***current;
    target.tabId = tab.id;
    target.session = tab.controller;
    if (tab.agentSession) target.agent = tab.agentSession->agent;
    target.tabView = watchDetailViewResolution(ref, tab).mode;
  }
  return std::make_shared<const InputAssistTarget>(std::move(target));
}

const Provider<const InputAssistTarget> inputAssistTargetProvider("inputAssistTarget", buildInputAssistTarget,
                                                                  {.autoDispose = true});

// The session is held weakly, so strokes still waiting do not keep a closed tab's session alive;
// the lock taken for a write is released before the next wait.
Task<void> sendStrokes(std::weak_ptr<TerminalSessionController> session, std::vector<KeyStroke> strokes) {
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    // No wait before the first stroke: three strokes are due at about 0, 120 and 240 ms.
    if (i > 0) co_await sleep(kStrokeGap);
    const auto& stroke = strokes[i];
    auto bytes = stroke.isText() ? stroke.key : encodeVt(stroke);
    // Looked up after every wait: the tab may have closed or lost its channel.
    auto live = session.lock();
    if (!bytes.empty() && live && live->hasChannel()) live->write(std::move(bytes));
  }
}

InputAssistPanelModel::InputAssistPanelModel(ProviderContainer& container, std::function<void()> changed)
    : container_(container), changed_(std::move(changed)) {
  targetChanged_ = container_.listen(inputAssistTargetProvider, [this](const auto&, const auto&) { refresh(); });
  // Computes the first content. If it differs from the empty default, `changed` already runs
  // inside the constructor, so the callback must be ready for that.
  refresh();
}

void InputAssistPanelModel::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  refresh();
}

void InputAssistPanelModel::refresh() {
  // Copied even when the content turns out equal, because the write methods use target_.session: a
  // replaced session must be picked up although nothing is redrawn.
  target_ = *container_.read(inputAssistTargetProvider);
  InputAssistContent next;
  next.tool = inputAssistToolFor(visible_, target_.tabId.has_value(), target_.mode, target_.tabView);
  // The tab and agent are filled in just where the tool depends on them. A changed agent therefore
  // rebuilds the actions but not the quick keys.
  if (next.tool != InputAssistTool::none) next.tabId = target_.tabId;
  if (next.tool == InputAssistTool::actions) next.agent = target_.agent;
  if (next == content_) return;
  // Stored before the callback, which may read content().
  content_ = std::move(next);
  if (changed_) changed_();
}

void InputAssistPanelModel::writeText(const std::string& text) {
  if (target_.session) target_.session->write(text);
}

void InputAssistPanelModel::sendStroke(KeyStroke stroke) {
  // Goes through sendStrokes for its encoding and channel check; a single stroke meets no gap.
  spawn(sendStrokes(target_.session, {std::move(stroke)}), "input assist key");
}

void InputAssistPanelModel::sendAction(const SemanticAction& action) {
  spawn(sendStrokes(target_.session, action.strokes), "input assist action");
}

Future<void> InputAssistPanelModel::swap() { return container_.read(devicePreferencesProvider.notifier())->swapInputAssist(); }

QuickKeysModel::Handlers InputAssistPanelModel::quickKeysHandlers() {
  // The callbacks capture this model and must not be called after it is gone. They look up target_
  // when called, so they need no renewal when the tab changes.
  return {
      .onSwap = [this] { (void)swap(); },
      .onText = [this](const std::string& text) { writeText(text); },
      .onKey = [this](const std::string& key,
                      const std::vector<std::string>& modifiers) { sendStroke(KeyStroke{key, modifiers}); },
  };
}

InputAssistPanelModel::KeyboardHandlers InputAssistPanelModel::keyboardHandlers() {
  return {
      .onText = [this](const std::string& text) { writeText(text); },
      .onKey =
          [this](const std::string& key, const std::vector<std::string>& modifiers) {
            // A key that has no encoding with these modifiers yields no bytes and is dropped.
            // Unlike a quick key, it is written at once, without a spawned task.
            if (auto bytes = encodeVt(key, modifiers); !bytes.empty()) writeText(bytes);
          },
      .onSwap = [this] { (void)swap(); },
  };
}

}  // namespace vessa
