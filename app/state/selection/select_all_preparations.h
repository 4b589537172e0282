#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa {

// The checks a document runs before it selects everything: each may build
// or load what is not there yet, and answers whether select-all may go on.
class SelectAllPreparations {
 public:
  using Preparation = std::function<Future<bool>()>;

  SelectAllPreparations();
  ~SelectAllPreparations();
  SelectAllPreparations(const SelectAllPreparations&) = delete;
  SelectAllPreparations& operator=(const SelectAllPreparations&) = delete;

  // Returns the callback that takes it out again; harmless once this is gone.
  std::function<void()> add(Preparation preparation);
  int size() const;

  // Runs the preparations one after another in the order they were added,
  // waiting for each, and answers false at the first that answers anything
  // but true (a failure included). Added or removed ones do not join a run
  // already under way.
  Task<bool> run() const;

 private:
  struct Entry {
    int id = 0;
    Preparation preparation;
  };
  struct State {
    int nextId = 0;
    std::vector<Entry> entries;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vessa
