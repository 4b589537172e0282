#pragma once

// Live editing of a host's markdown file from several devices of one
// account. Each device that has the file open holds one shared document,
// exchanges its updates and carets with the sync service over a WebSocket,
// and only the device holding the write lease saves the shared text to the
// host, by compare-and-swap against the bytes it last knew there. Main loop
// only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "core/providers/providers.h"
#include "core/text/hashing.h"
#include "domain/keyboard/text_edits.h"
#include "domain/vessa_crdt/awareness.h"
#include "state/markdown_editor/markdown_source_model.h"

namespace vessa {

class HttpClient;
class VessaCrdtDoc;
class WebSocketChannel;
class ServiceEditorWriteLease;
struct HostConfig;

enum class MarkdownCollabConnectionState { connecting, online, offlineRetrying, degraded };

// "MarkdownCollabConnectionState." and the value's name.
std::string toString(MarkdownCollabConnectionState state);

struct MarkdownCollabConfig {
  // The sync service's document address: ws or wss, path "/doc".
  std::string syncBaseUrl;
  // The same for this host on every device of the account.
  std::string hostKey;
  std::string accessToken;
  // What the other devices call this one.
  std::string userLabel;

  bool operator==(const MarkdownCollabConfig&) const = default;
};

struct MarkdownCollabKey {
  std::string hostId;
  std::string path;

  bool operator==(const MarkdownCollabKey&) const = default;
  std::size_t hash() const { return hashValues(hostId, path); }
};

// None signed out, for a host that is not configured, or when the sync
// service's address may not be sent the access token.
extern const ProviderFamily<FutureProvider<std::optional<MarkdownCollabConfig>>, MarkdownCollabKey>
    markdownCollabConfigProvider;

// An account device's id when the host is one ("local", this computer, is
// this installation's id); otherwise user@address:port.
std::string stableHostKey(const HostConfig& host, bool isAccountHost, std::string_view installationId);

// What the session needs of the host file, given by the preview that owns
// the gateway.
struct MarkdownCollabFile {
  // Replaces the file when its SHA-256 is still the expected one.
  std::function<Task<MarkdownSaveResult>(Bytes bytes, std::string expectedSha256)> write;
  // The file's SHA-256 as the host has it now; none when it cannot be read.
  std::function<Task<std::optional<std::string>>()> currentSha256;
};

struct MarkdownCollabConnect {
  MarkdownCollabFile file;
  std::string hostKey;
  std::string path;
  // The file's bytes as the preview loaded them.
  std::string bytes;
  std::string accessToken;
  std::string userLabel;
  std::string syncBaseUrl;
  // Given for tests; the session makes its own otherwise. Either way the
  // session closes it when disposed.
  std::shared_ptr<HttpClient> http;
};

class MarkdownCollabSession : public std::enable_shared_from_this<MarkdownCollabSession> {
 public:
  // A started session (its socket may still be retrying). Fails with the
  // error that stopped it, after disposing what it built; the start is
  // bounded by 3 s.
  static Task<std::shared_ptr<MarkdownCollabSession>> connect(MarkdownCollabConnect request);

  ~MarkdownCollabSession();
  MarkdownCollabSession(const MarkdownCollabSession&) = delete;
  MarkdownCollabSession& operator=(const MarkdownCollabSession&) = delete;

  const std::string& docId() const { return docId_; }
  // The document's text, UTF-8 and UTF-16.
  std::string text() const;
  const std::u16string& textUtf16() const { return text_; }

  // One replacement made by the user, in UTF-16 units, as its own undo step.
  void applyLocalEdit(std::size_t start, std::size_t deleted, const std::u16string& inserted);
  // The user's selection, sent to the peers at most every 100 ms.
  void setLocalCursor(std::size_t anchor, std::size_t head);

  // An opaque mark that follows its character through every edit.
  Bytes stickyAt(std::size_t index) const;
  std::optional<std::size_t> resolveSticky(const Bytes& sticky) const;

  // Each gives the text change for the editor: empty or one edit.
  std::vector<RemoteTextEdit> undo();
  std::vector<RemoteTextEdit> redo();
  bool canUndo() const;
  bool canRedo() const;

  MarkdownCollabConnectionState connectionState() const { return state_; }
  // Broadcast: each remote update that changed the text, as one edit.
  Stream<std::vector<RemoteTextEdit>> remoteEdits() const { return remoteEdits_.stream(); }
  Stream<std::vector<RemotePeer>> peers() const { return peers_.stream(); }
  Stream<MarkdownCollabConnectionState> connectionStates() const { return states_.stream(); }
  // After each local edit that changed the text and each undo or redo that
  // did something.
  Stream<std::monostate> historyChanges() const { return history_.stream(); }

  // Settles the pending saves; awaited when the user leaves.
  Task<void> flush();
  // Saves what is pending, gives up the lease and closes everything; a
  // second call does nothing.
  Task<void> dispose() { return runDispose(shared_from_this()); }
  bool disposed() const { return disposed_; }

  // For the write lease's own users and for tests.
  ServiceEditorWriteLease& lease() { return *lease_; }
  const std::string& baselineSha() const { return baselineSha_; }

 private:
  struct Private {};

 public:
  MarkdownCollabSession(Private, MarkdownCollabConnect request, std::shared_ptr<VessaCrdtDoc> document);

 private:
  struct SeedClaim {
    bool seed = false;
    bool seeded = false;
  };

  static Task<void> start(std::shared_ptr<MarkdownCollabSession> self);
  static Task<bool> shouldSeed(std::shared_ptr<MarkdownCollabSession> self);
  static Task<std::optional<SeedClaim>> claimSeed(std::shared_ptr<MarkdownCollabSession> self);
  static Task<void> runDispose(std::shared_ptr<MarkdownCollabSession> self);
  static Task<void> open(WeakRef<MarkdownCollabSession> weak);
  static Task<void> runSave(WeakRef<MarkdownCollabSession> weak);
  static Task<void> runFlush(WeakRef<MarkdownCollabSession> weak, bool disposeWhenSettled);
  static Task<void> adoptCommitted(WeakRef<MarkdownCollabSession> weak, std::string committed);

  std::vector<RemoteTextEdit> stepHistory(bool undo);
  void send(const Bytes& bytes);
  void sendAwareness();
  void onFrame(const WebSocketChannel* socket, const std::string& data);
  void onDisconnect(const WebSocketChannel* socket);
  void scheduleRetry();
  void applyRemoteUpdate(const Bytes& update);
  void markContentChange();
  void scheduleSave();
  void onLeaseChanged();
  void setState(MarkdownCollabConnectionState state);
  void publishPeers();
  void refreshText();

  MarkdownCollabFile file_;
  std::string docId_;
  std::string path_;
  std::string accessToken_;
  std::string syncBaseUrl_;
  std::string initialBytes_;
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<VessaCrdtDoc> document_;
  std::u16string text_;
  std::string baselineSha_;
  std::int64_t contentVersion_ = 0;
  std::int64_t savedVersion_ = 0;
  std::string sessionClientId_;
  std::string loadId_;
  std::uint64_t awarenessClientId_ = 0;
  AwarenessState localState_;
  std::unique_ptr<ServiceEditorWriteLease> lease_;
  Awareness awareness_;
  ListenerRegistration awarenessListener_;
  std::shared_ptr<WebSocketChannel> socket_;
  StreamSubscription socketSubscription_;
  // A socket's subscription is let go of outside its own callback.
  StreamSubscription endedSubscription_;
  StreamSubscription localUpdates_;
  Timer retry_;
  Timer heartbeat_;
  Timer cursor_;
  Timer save_;
  Timer sweep_;
  int retryAttempt_ = 0;
  bool disposed_ = false;
  bool disposing_ = false;
  bool saving_ = false;
  bool saveAgain_ = false;
  bool conflicted_ = false;
  // The committed digest whose host copy was checked once.
  std::optional<std::string> checkedCommitted_;
  // Saving waits while that check runs; it schedules the save after.
  bool adopting_ = false;
  std::uint64_t saveSerial_ = 0;
  std::optional<Completer<void>> saveInProgress_;
  MarkdownCollabConnectionState state_ = MarkdownCollabConnectionState::connecting;
  StreamController<std::vector<RemoteTextEdit>> remoteEdits_ = StreamController<std::vector<RemoteTextEdit>>::broadcast();
  StreamController<std::vector<RemotePeer>> peers_ = StreamController<std::vector<RemotePeer>>::broadcast();
  StreamController<MarkdownCollabConnectionState> states_ =
      StreamController<MarkdownCollabConnectionState>::broadcast();
  StreamController<std::monostate> history_ = StreamController<std::monostate>::broadcast();
  WeakRefFactory<MarkdownCollabSession> weak_{this};
};

}  // namespace vessa
