#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/base/log.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "domain/sync/downlink_round.h"
#include "state/auth/auth_providers.h"

namespace vessa {

// What an account feature's uplink knows of its rows.
template <class Row, class Key>
struct PendingRowsUplinkHooks {
  // The area of its log lines, and what its rows are called in them.
  std::string area;
  std::string rowsName;
  // The backend function each row goes up through.
  std::string rpc;
  std::function<Stream<std::vector<Row>>(std::string userId)> watchPending;
  std::function<Task<std::vector<Row>>(std::string userId)> readPending;
  std::function<Key(const Row&)> keyOf;
  std::function<Json(const Row&)> paramsOf;
  // Clears the waiting mark of exactly the copy that was sent.
  std::function<Task<void>(std::string userId, Row sent)> acknowledge;
  // After every acknowledged push, such as asking the downlink for a round.
  std::function<void()> acknowledged;
};

// Carries the signed-in user's rows that wait for the account up, one
// backend call per row. Pushes are single-flight per (user, key); a push
// repeats while its row changed under it, since the acknowledgement clears
// only the copy that was sent. Nothing is acknowledged for a user who is no
// longer the one followed, and a failed push leaves its row waiting for the
// next change, retry or round. Main loop only.
template <class Row, class Key>
class PendingRowsUplink : public std::enable_shared_from_this<PendingRowsUplink<Row, Key>> {
 public:
  using Hooks = PendingRowsUplinkHooks<Row, Key>;

  PendingRowsUplink(Hooks hooks, std::shared_ptr<SupabaseRuntime> backend)
      : hooks_(std::move(hooks)), backend_(std::move(backend)) {}
  PendingRowsUplink(const PendingRowsUplink&) = delete;
  PendingRowsUplink& operator=(const PendingRowsUplink&) = delete;

  // A user resumes; none, or the signed-out profile (whose rows stay on this
  // computer), suspends.
  void follow(const std::optional<std::string>& userId) {
    if (disposed_) return;
    if (!userId || *userId == "local") {
      suspend();
      return;
    }
    resume(*userId);
  }
  // Follows the signed-in user as `ref` sees it, from now on and as long as
  // the provider of `ref` lives.
  void followSignedInUser(const Ref& ref) {
    std::weak_ptr<PendingRowsUplink> weak = this->weak_from_this();
    ref.listen(
        authUserProvider,
        [weak](const std::optional<AsyncValue<std::optional<AuthUser>>>&,
               const AsyncValue<std::optional<AuthUser>>& next) {
          auto self = weak.lock();
          const auto* known = next.valueOrNull();
          // While the sign-in state loads or failed, the last known user counts.
          if (!self || known == nullptr) return;
          self->follow(*known ? std::optional<std::string>((*known)->id) : std::nullopt);
        },
        true);
  }
  // Follows the user: their waiting rows go up on every change of them.
  void resume(const std::string& userId) {
    if (disposed_) return;
    if (userId_ == userId && pending_.isListening()) {
      retryNow();
      return;
    }
    suspend();
    userId_ = userId;
    std::weak_ptr<PendingRowsUplink> weak = this->weak_from_this();
    const std::string failed = "watching the " + hooks_.rowsName + " waiting for the account failed";
    pending_ = hooks_.watchPending(userId).listen(
        [weak, userId](const std::vector<Row>& rows) {
          auto self = weak.lock();
          if (self && self->pushesFor(userId)) self->pushAll(userId, rows);
        },
        [area = hooks_.area, failed](std::exception_ptr error) {
          // The next retry or round reads the waiting rows again.
          logFailure(area, failed, error);
        });
  }
  void suspend() {
    userId_.reset();
    pending_.cancel();
  }
  // Final: nothing more is pushed or acknowledged.
  void dispose() {
    disposed_ = true;
    suspend();
  }
  // Pushes every waiting row of the followed user; returns at once.
  void retryNow() {
    if (!userId_ || disposed_) return;
    spawn(retryPending(*userId_), hooks_.area + " retry");
  }
  // The round's first step: every waiting row of its user pushed, one after
  // another. False at the first failure, or when the round ended meanwhile.
  Task<bool> flushForRound(DownlinkRound round) {
    auto self = this->shared_from_this();
    const std::string userId = round.profileId();
    bool flushed = true;
    try {
      const auto rows = co_await hooks_.readPending(userId);
      for (const auto& row : rows) {
        Future<bool> pushing = push(userId, hooks_.keyOf(row));
        if (!co_await pushing) {
          flushed = false;
          break;
        }
      }
    } catch (const std::exception&) {
      flushed = false;
      logFailure(hooks_.area, "reading the " + hooks_.rowsName + " waiting for the account failed",
                 std::current_exception());
    }
    co_return flushed && round.isCurrent() && !disposed_;
  }

  const std::optional<std::string>& currentUserId() const { return userId_; }
  bool isSubscribed() const { return pending_.isListening(); }
  std::size_t pushesInFlight() const { return inFlight_.size(); }
  bool disposed() const { return disposed_; }

 private:
  using PushKey = std::pair<std::string, Key>;

  bool pushesFor(const std::string& userId) const { return !disposed_ && userId_ == userId; }

  Task<void> retryPending(std::string userId) {
    auto self = this->shared_from_this();
    try {
      const auto rows = co_await hooks_.readPending(userId);
      if (pushesFor(userId)) pushAll(userId, rows);
    } catch (const std::exception&) {
      // Left to the next change, emission or round.
      logFailure(hooks_.area, "reading the " + hooks_.rowsName + " waiting for the account failed",
                 std::current_exception());
    }
  }

  void pushAll(const std::string& userId, const std::vector<Row>& rows) {
    for (const auto& row : rows) (void)push(userId, hooks_.keyOf(row));
  }

  Future<bool> push(std::string userId, Key key) {
    PushKey id{userId, key};
    if (const auto found = inFlight_.find(id); found != inFlight_.end()) {
      // A push that already answered, before its entry was removed, read the
      // row before the change that asks again: start another.
      if (!found->second.isCompleted()) return found->second;
      inFlight_.erase(found);
    }
    Future<bool> pushing = pushOnce(std::move(userId), std::move(key)).start();
    inFlight_.emplace(id, pushing);
    std::weak_ptr<PendingRowsUplink> weak = this->weak_from_this();
    pushing.onCompleteWith([weak, id](const Future<bool>& done) {
      auto self = weak.lock();
      if (!self) return;
      const auto found = self->inFlight_.find(id);
      if (found != self->inFlight_.end() && found->second == done) self->inFlight_.erase(found);
    });
    return pushing;
  }

  // True when nothing is left to push for the key, false on an error.
  Task<bool> pushOnce(std::string userId, Key key) {
    auto self = this->shared_from_this();
    // Nothing is logged: a device offline would fail every row.
    try {
      while (true) {
        if (!pushesFor(userId)) co_return true;
        const auto rows = co_await hooks_.readPending(userId);
        const Row* row = nullptr;
        for (const auto& candidate : rows) {
          if (hooks_.keyOf(candidate) == key) row = &candidate;
        }
        if (row == nullptr) co_return true;
        const Row sent = *row;
        std::shared_ptr<BackendClient> client = co_await backend_->ready();
        // A push made with another account's token would file this user's
        // row under that account.
        const auto session = client->currentSession();
        if (!pushesFor(userId) || !session || session->userId != userId) co_return true;
        Json params = hooks_.paramsOf(sent);
        co_await client->rpc(hooks_.rpc, std::move(params));
        // Signed out or switched meanwhile: the row stays waiting for its user.
        if (!pushesFor(userId)) co_return true;
        co_await hooks_.acknowledge(userId, sent);
        if (!pushesFor(userId)) co_return true;
        if (hooks_.acknowledged) hooks_.acknowledged();
      }
    } catch (const std::exception&) {
      co_return false;
    }
  }

  Hooks hooks_;
  std::shared_ptr<SupabaseRuntime> backend_;
  std::optional<std::string> userId_;
  StreamSubscription pending_;
  std::map<PushKey, Future<bool>> inFlight_;
  bool disposed_ = false;
};

}  // namespace vessa
