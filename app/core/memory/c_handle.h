#pragma once

#include <memory>

namespace vessa {

// The deleter of a `std::unique_ptr` that holds a C library's handle:
// `std::unique_ptr<GError, ReleaseWith<g_error_free>>`.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* handle) const noexcept {
    Release(handle);
  }
};

// Lets a C call hand a new handle out through a `T**` parameter straight into
// an owner: `g_uri_parse(text, flags, outPtr(error))`. The owner takes what
// the call left there (nothing included) once the whole expression is done,
// also when it ends by an exception.
template <typename Owner>
class OutPtr {
 public:
  using Pointer = typename Owner::pointer;

  explicit OutPtr(Owner& owner) : owner_(owner) {}
  ~OutPtr() { owner_.reset(handedOut_); }
  OutPtr(const OutPtr&) = delete;
  OutPtr& operator=(const OutPtr&) = delete;

  operator Pointer*() { return &handedOut_; }

 private:
  Owner& owner_;
  Pointer handedOut_ = nullptr;
};

template <typename Owner>
OutPtr<Owner> outPtr(Owner& owner) {
  return OutPtr<Owner>(owner);
}

}  // namespace vessa
