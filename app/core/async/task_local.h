#pragma once

#include <any>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/async/task_context.h"

namespace vessa {

// A value carried by the current asynchronous execution: set for a scope, it
// is seen by everything that scope runs and by every task, timer, listener
// or microtask started inside it, across all their awaits.
template <class T>
class TaskLocal {
 public:
  TaskLocal() = default;
  TaskLocal(const TaskLocal&) = delete;
  TaskLocal& operator=(const TaskLocal&) = delete;

  // The innermost value set for this key, if any.
  std::optional<T> get() const {
    for (const TaskContextNode* node = detail::currentTaskContext().get(); node != nullptr;
         node = node->parent.get()) {
      if (node->key == this) return std::any_cast<const T&>(node->value);
    }
    return std::nullopt;
  }

  // Calls `body` with `value` in force and returns what it returns. A Task
  // created by `body` keeps the value for its whole life.
  template <class Body>
  decltype(auto) run(T value, Body&& body) const {
    auto node = std::make_shared<TaskContextNode>();
    node->parent = detail::currentTaskContext();
    node->key = this;
    node->value = std::move(value);
    TaskContextScope scope(std::move(node));
    return std::forward<Body>(body)();
  }
};

}  // namespace vessa
