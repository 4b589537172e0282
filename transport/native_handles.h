#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// The native objects the application holds handles to, each counted by the
// references the application owns. A handle is the object's address, but an
// address is only ever used after the registry has vouched for it, so a
// stale or made-up address from the other side cannot reach freed memory.
namespace vessa::transport {

// The order is the order of the retain and release entry points' types.
enum class HandleType { endpoint, connection, biStream };

const char* handleTypeName(HandleType type);

class NativeObject {
 public:
  explicit NativeObject(HandleType type) : type_(type) {}
  virtual ~NativeObject() = default;
  NativeObject(const NativeObject&) = delete;
  NativeObject& operator=(const NativeObject&) = delete;

  HandleType type() const { return type_; }
  // What the handle keeps alive, for the application to judge how urgently
  // to let go of handles nobody uses.
  virtual int32_t sizeEstimate() const = 0;

 private:
  HandleType type_;
};

class HandleRegistry {
 public:
  // Registers `object` with the one reference a reply hands out; returns
  // the address that reply carries.
  uint64_t adopt(std::shared_ptr<NativeObject> object);
  // Null for an address that is not a live object of that type.
  std::shared_ptr<NativeObject> find(HandleType type, uint64_t address) const;
  // False for an unknown address, which is then left alone.
  bool retain(HandleType type, uint64_t address);
  // The object when this was its last reference: it leaves the registry and
  // the caller closes it.
  std::shared_ptr<NativeObject> release(HandleType type, uint64_t address);
  std::vector<std::shared_ptr<NativeObject>> takeAll();

 private:
  struct Entry {
    std::shared_ptr<NativeObject> object;
    int64_t references;
  };
  mutable std::mutex mutex_;
  std::unordered_map<uint64_t, Entry> entries_;
};

}  // namespace vessa::transport
