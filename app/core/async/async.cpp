/*
 * Builds waits from a shared Completer that several callbacks race to complete; the first wins,
 * and tryComplete lets the later ones pass without effect.
 */
#include "core/async/async.h"

namespace vessa {

Task<bool> sleep(Duration delay, CancellationToken stop) {
  if (stop.isCancelled()) co_return false;
  Completer<bool> done;
  // The timer and the registration are locals of the coroutine, so they last until the wait ends.
  auto timer = Timer::oneShot(delay, [done] { done.tryComplete(true); });
  auto registration = stop.onCancel([done] { done.tryComplete(false); });
  co_return co_await done.future();
}

Task<std::size_t> firstOf(std::vector<FutureBase> futures) {
  if (futures.empty()) throw ArgumentError("firstOf needs at least one future");
  Completer<std::size_t> winner;
  for (std::size_t i = 0; i < futures.size(); ++i) {
    futures[i].onCompleteWith([winner, i](const FutureBase& future) {
      (void)future.error();
      winner.tryComplete(i);
    });
  }
  co_return co_await winner.future();
}

std::string formatDuration(Duration duration) {
  // Truncates: 1999 microseconds give "1 ms".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return std::to_string(ms) + " ms";
}

}  // namespace vessa
