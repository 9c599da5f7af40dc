// Scratch arrays that avoid the heap when they are small.
//
// KTMallocaPtr<T> keeps up to KTGetAllocaThreshold() bytes in a buffer inside
// the object itself, so a local KTMallocaPtr lives on the stack; larger arrays
// go to the heap. A real alloca would not do: its memory is gone when the
// function that called it returns, so no constructor could hand it out.
//   KTMallocaPtr<double> coords(3 * atoms);
//   coords[0] = x;  Fill(coords.get());
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace KTPlatform {

/// Largest scratch array, in bytes, that KTMallocaPtr keeps inline.
constexpr std::size_t KTGetAllocaThreshold() noexcept { return 4096; }

/// An array of n value-initialised (zero) elements of a trivial type T,
/// inline when n * sizeof(T) is at most KTGetAllocaThreshold(), on the heap
/// otherwise. Neither copyable nor movable: pointers from get() stay valid
/// for the object's lifetime. Too large a heap request raises the standard
/// allocation exception.
template <class T> class KTMallocaPtr {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "KTMallocaPtr holds scratch arrays of plain numbers and records");

public:
  explicit KTMallocaPtr(std::size_t n) : size_(n) {
    if (n <= KTGetAllocaThreshold() / sizeof(T)) {
      data_ = reinterpret_cast<T*>(inline_);
      std::uninitialized_value_construct_n(data_, n);
    } else {
      heap_ = std::make_unique<T[]>(n);
      data_ = heap_.get();
    }
  }
  KTMallocaPtr(const KTMallocaPtr&) = delete;
  KTMallocaPtr& operator=(const KTMallocaPtr&) = delete;

  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* get() { return data_; }
  const T* get() const { return data_; }
  std::size_t size() const { return size_; }

private:
  alignas(T) unsigned char inline_[KTGetAllocaThreshold()];
  std::unique_ptr<T[]> heap_;
  T* data_;
  std::size_t size_;
};

} // namespace KTPlatform
