#pragma once

#include <any>
#include <memory>
#include <utility>

namespace vessa {

// The task-local values in force: an immutable chain, so that a task can keep
// the values of the scope it was started in while other scopes change theirs.
struct TaskContextNode {
  std::shared_ptr<const TaskContextNode> parent;
  const void* key = nullptr;
  std::any value;
};
using TaskContext = std::shared_ptr<const TaskContextNode>;

namespace detail {
const TaskContext& currentTaskContext();
void setCurrentTaskContext(TaskContext context);
}  // namespace detail

// Installs a context for the lifetime of the object and puts back the one
// that was current before.
class TaskContextScope {
 public:
  explicit TaskContextScope(TaskContext context)
      : saved_(detail::currentTaskContext()) {
    detail::setCurrentTaskContext(std::move(context));
  }
  ~TaskContextScope() { detail::setCurrentTaskContext(std::move(saved_)); }
  TaskContextScope(const TaskContextScope&) = delete;
  TaskContextScope& operator=(const TaskContextScope&) = delete;

 private:
  TaskContext saved_;
};

}  // namespace vessa
