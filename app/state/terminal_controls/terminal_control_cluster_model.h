#pragma once

// The bar of round controls under the terminal of the current tab, apart
// from its drawing: which controls show and what they say, Esc, a Return
// that makes sure Codex took the prompt, Ctrl+J and Ctrl+U while something
// is typed, paste and upload into the host with the path typed in, live
// dictation that corrects itself, and the Claude terminal offset with its
// drag. Everything it types reaches the terminal as the emulator's paste or
// as encoded keys, and none of it is logged. Main loop only.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "services/files/clipboard_image.h"
#include "services/files/picked_file.h"
#include "state/composer/attachments/composer_attachment_strip_model.h"
#include "state/composer/attachments/composer_attachments.h"
#include "state/composer/attachments/composer_upload_queue.h"

namespace vessa {

class AppLocalizations;
class Ref;
class TerminalModel;
class TerminalSessionController;
class VoiceInputController;
struct DetailViewResolution;
struct OpenTab;

// Left to right, as the bar shows them.
enum class TerminalControlKind { esc, offset, inputAssist, paste, upload, newLine, clear, dictation, send };

struct TerminalControl {
  TerminalControlKind kind = TerminalControlKind::esc;
  // Also the control's accessible name.
  std::string tooltip;
  // Offset on, input assist showing, Send with something typed.
  bool active = false;
  // A paste or file pick runs: a spinner, and taps do nothing.
  bool busy = false;
  bool operator==(const TerminalControl&) const = default;
};

struct TerminalControlClusterLayout {
  // Nothing at all shows while false.
  bool visible = false;
  // The current tab's attachments still uploading or failed, for the band
  // above the bar.
  std::vector<ComposerAttachmentTile> pendingTiles;
  std::vector<TerminalControl> controls;
  // What the floating label over the offset control says, in pixels: the
  // drag's value while one runs, else the entry's.
  double offsetPx = 0;
  bool offsetLabelVisible = false;
  bool operator==(const TerminalControlClusterLayout&) const = default;
};

// The bar shows for a tab whose session has an attach command and whose
// detail view is the terminal, unless another pane covers it.
bool terminalControlBarVisible(bool suppressed, bool hasAttachCommand, const DetailViewResolution& resolution);
// The same for a provider's build: it watches the tab's detail view, and
// reads the attach command as it is now.
bool terminalControlBarVisible(Ref ref, const std::shared_ptr<const OpenTab>& tab, bool suppressed);

// The frame's side of the cluster.
struct TerminalControlClusterInputs {
  // None: nothing shows.
  std::shared_ptr<const OpenTab> tab;
  // Another pane covers the terminal.
  bool suppressed = false;
  // A keyboard covers the lower screen: the keyboard-up offset applies.
  bool keyboardUp = false;
  // The offset to show live while the user drags; none ends the preview.
  std::function<void(std::optional<double> px)> onSinkPreview;
  // Opens the input assist chooser.
  std::function<void()> onAssistMenu;
};

// What the cluster reaches outside itself; the view fills in the desktop's
// clipboard and file chooser. An unset upload goes to the tab's host.
struct TerminalControlClusterPlatform {
  std::function<Task<std::optional<ClipboardImage>>()> readClipboardImage;
  std::function<Task<std::optional<std::string>>()> readClipboardText;
  // The chooser; only the first file picked is uploaded.
  std::function<Task<std::vector<PickedFile>>()> pickFiles;
  std::function<AttachmentUpload(const OpenTab& tab)> upload;
};

class TerminalControlClusterModel {
 public:
  static constexpr Duration kProbeDelay = milliseconds(150);
  static constexpr Duration kOffsetLabelShownFor = seconds(3);

  // `container` outlives the model.
  TerminalControlClusterModel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                              TerminalControlClusterInputs inputs, TerminalControlClusterPlatform platform);
  ~TerminalControlClusterModel();
  TerminalControlClusterModel(const TerminalControlClusterModel&) = delete;
  TerminalControlClusterModel& operator=(const TerminalControlClusterModel&) = delete;

  // The inputs as the frame updates them.
  void setTab(std::shared_ptr<const OpenTab> tab);
  void setSuppressed(bool suppressed);
  void setKeyboardUp(bool keyboardUp);
  void setOnSinkPreview(std::function<void(std::optional<double> px)> onSinkPreview);
  void setOnAssistMenu(std::function<void()> onAssistMenu);

  // Told after every change of the layout.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
  const TerminalControlClusterLayout& layout() const { return layout_; }
  bool shown() const { return layout_.visible; }
  bool composerHasInput() const { return composerHasInput_; }
  bool sending() const { return sending_; }
  bool busy() const { return busy_; }
  // Drives the dictation button; a Return waits for it to stop.
  const std::shared_ptr<VoiceInputController>& voice() const { return voice_; }

  // A tap on a control. Dictation is the voice button's own.
  void tap(TerminalControlKind kind);
  // The long press of the input assist control.
  void holdInputAssist();

  // The offset control: its tap, and the long press that drags it (`dy`
  // from the press, downward positive).
  Future<void> toggleSink();
  void startSinkDrag();
  void updateSinkDrag(double dy);
  Future<void> endSinkDrag();

  Future<void> sendReturn();
  Future<void> paste();
  Future<void> pickFile();

  // Every transcript the live dictation reports, and its start and end.
  void syncTranscript(const std::string& text);
  void dictationActiveChanged(bool active);

  // The band's remove button.
  void removeAttachment(const std::string& id);
  // The tab's list, none before its first use.
  ComposerAttachments* attachmentsOf(const std::string& tabId) const;

 private:
  class TabAttachments;

  void followTab();
  void watchTerminal();
  void scheduleProbe();
  void probeComposer();
  void refresh();
  TerminalControlClusterLayout buildLayout() const;
  bool shownOn(const std::shared_ptr<TerminalSessionController>& session) const;
  void write(const std::string& bytes);
  void inject(const OpenTab& tab, const std::string& text, bool pad);
  ComposerAttachments& attachmentsFor(const std::string& tabId);
  ComposerUploadQueue queueFor(const std::shared_ptr<const OpenTab>& tab);
  void flashSinkLabel();
  void showSinkLabel();
  void hideSinkLabel();
  void warn(std::string message);

  static Task<void> runSendReturn(WeakRef<TerminalControlClusterModel> self);
  static Task<void> runBusy(WeakRef<TerminalControlClusterModel> self, Task<void> action);
  static Task<void> runPaste(WeakRef<TerminalControlClusterModel> self, std::shared_ptr<const OpenTab> tab);
  static Task<void> runPickFile(WeakRef<TerminalControlClusterModel> self, std::shared_ptr<const OpenTab> tab);
  static Task<void> runEndSinkDrag(WeakRef<TerminalControlClusterModel> self);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  TerminalControlClusterInputs inputs_;
  TerminalControlClusterPlatform platform_;
  std::function<void()> onChanged_;
  TerminalControlClusterLayout layout_;
  std::vector<ProviderSubscription> watching_;
  ProviderSubscription resolutionWatch_;
  ListenerRegistration attachCommandWatch_;

  std::shared_ptr<VoiceInputController> voice_;
  std::string transcriptSynced_;
  // The session the running dictation types into; reports for another one
  // are dropped, so its DELs never reach text it did not type.
  std::shared_ptr<TerminalSessionController> dictationSession_;
  bool busy_ = false;
  bool sending_ = false;

  std::optional<double> dragStartPx_;
  std::optional<double> dragPx_;
  bool dragMoved_ = false;
  long lastTick_ = 0;
  bool labelVisible_ = false;
  Timer labelTimer_;

  bool composerHasInput_ = true;
  Timer probeTimer_;
  std::shared_ptr<TerminalSessionController> watchedSession_;
  ListenerRegistration terminalWatch_;

  std::map<std::string, std::unique_ptr<TabAttachments>> attachments_;
  bool disposed_ = false;
  WeakRefFactory<TerminalControlClusterModel> weak_{this};
};

}  // namespace vessa
