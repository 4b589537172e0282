#include "core/async/task_context.h"

namespace vessa::detail {
namespace {
thread_local TaskContext current;
}

const TaskContext& currentTaskContext() { return current; }
void setCurrentTaskContext(TaskContext context) { current = std::move(context); }

}  // namespace vessa::detail
