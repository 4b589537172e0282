#pragma once

#include <exception>
#include <utility>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa {

// `source` as a stream that starts listening only once `ready` completes, so
// a watch never reads tables the start-up steps are still repairing.
template <class T>
Stream<T> afterReady(Future<void> ready, Stream<T> source) {
  auto body = [ready, source](StreamEmitter<T> emitter) -> Task<void> {
    co_await ready;
    if (emitter.isStopped()) co_return;
    Completer<void> ended;
    auto subscription = source.listen([emitter](const T& value) { emitter.emit(value); },
                                      [emitter](std::exception_ptr error) { emitter.emitError(std::move(error)); },
                                      [ended] { ended.tryComplete(); });
    auto stopped = emitter.stop().onCancel([&subscription, ended] {
      subscription.cancel();
      ended.tryComplete();
    });
    co_await ended.future();
  };
  return Stream<T>::generate(std::move(body));
}

}  // namespace vessa
