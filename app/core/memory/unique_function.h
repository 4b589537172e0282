/*
 * Hides a callable's type behind a heap-allocated object with a virtual call, so that one
 * move-only owner type can hold whatever matches the signature.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace vessa {

template <class Signature>
class UniqueFunction;

// A move-only std::function: callbacks that own their captures (completers,
// results handed back from workers) need not be copyable.
template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  UniqueFunction(std::nullptr_t) {}

  // Leaving out UniqueFunction itself keeps a move from wrapping one function inside another.
  // Callables are tested as F&, because the stored one is called as an lvalue and may change its
  // captures.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  UniqueFunction(F&& f) : callable_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

  UniqueFunction(UniqueFunction&&) noexcept = default;
  UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

  explicit operator bool() const { return callable_ != nullptr; }
  // Needs a callable: an empty or moved-from function holds null here, so check operator bool
  // first.
  R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Model final : Concept {
    explicit Model(F&& f) : fn(std::move(f)) {}
    explicit Model(const F& f) : fn(f) {}
    R call(Args... args) override { return fn(std::forward<Args>(args)...); }
    F fn;
  };
  std::unique_ptr<Concept> callable_;
};

}  // namespace vessa
