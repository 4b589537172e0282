/*
 * Maps object addresses to owned objects with a reference count, all under one mutex. adopt()
 * starts an entry at one, retain() and release() move the count, and the last release hands the
 * object back to the caller.
 */
#include "native_handles.h"

#include <utility>

namespace vessa::transport {

const char* handleTypeName(HandleType type) {
  switch (type) {
    case HandleType::endpoint:
      return "EndpointHandle";
    case HandleType::connection:
      return "ConnectionHandle";
    case HandleType::biStream:
      return "BiStreamHandle";
  }
  return "handle";
}

uint64_t HandleRegistry::adopt(std::shared_ptr<NativeObject> object) {
  // Read before the move below empties `object`.
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object.get()));
  std::lock_guard guard(mutex_);
  entries_[address] = Entry{std::move(object), 1};
  return address;
}

std::shared_ptr<NativeObject> HandleRegistry::find(HandleType type, uint64_t address) const {
  std::lock_guard guard(mutex_);
  const auto found = entries_.find(address);
  // A live address of another type is treated like an unknown one.
  if (found == entries_.end() || found->second.object->type() != type) return nullptr;
  // The returned copy keeps the object alive even if another thread releases the last reference
  // meanwhile.
  return found->second.object;
}

bool HandleRegistry::retain(HandleType type, uint64_t address) {
  std::lock_guard guard(mutex_);
  const auto found = entries_.find(address);
  if (found == entries_.end() || found->second.object->type() != type) return false;
  ++found->second.references;
  return true;
}

std::shared_ptr<NativeObject> HandleRegistry::release(HandleType type, uint64_t address) {
  std::lock_guard guard(mutex_);
  const auto found = entries_.find(address);
  if (found == entries_.end() || found->second.object->type() != type) return nullptr;
  if (--found->second.references > 0) return nullptr;
  // Moved out before the erase, so the object's destructor does not run under the mutex.
  std::shared_ptr<NativeObject> last = std::move(found->second.object);
  entries_.erase(found);
  return last;
}

std::vector<std::shared_ptr<NativeObject>> HandleRegistry::takeAll() {
  std::lock_guard guard(mutex_);
  std::vector<std::shared_ptr<NativeObject>> all;
  all.reserve(entries_.size());
  for (auto& [address, entry] : entries_) all.push_back(std::move(entry.object));
  // From here on the old addresses are unknown to find, retain and release.
  entries_.clear();
  return all;
}

}  // namespace vessa::transport
