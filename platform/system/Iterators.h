// Iterators handed out by the library. The receiver owns a KTIterBase and
// deletes it (or wraps it in a KTIter, which does). The vector-backed
// iterator owns a snapshot of the sequence it walks, so it stays valid when the
// container it was made from changes.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace KTSystem {

template <class T> class KTIterBase {
public:
  virtual ~KTIterBase() = default;
  /// True while the iterator points at an element.
  virtual bool IsValid() const = 0;
  virtual T& Current() = 0;
  virtual void Next() = 0;
  /// A new iterator at the same position; the caller owns it.
  virtual KTIterBase* CreateCopy() const = 0;
  /// Number of elements in the whole sequence.
  virtual std::size_t Size() const = 0;
  /// Back to the first element.
  virtual void ToFirst() = 0;
};

/// Iterator over a vector of values that it owns.
template <class T> class KTVectorIter : public KTIterBase<T> {
public:
  KTVectorIter() = default;
  explicit KTVectorIter(std::vector<T> items) : items_(std::move(items)) {}
  bool IsValid() const override { return pos_ < items_.size(); }
  T& Current() override { return items_[pos_]; }
  void Next() override { ++pos_; }
  KTIterBase<T>* CreateCopy() const override { return new KTVectorIter(*this); }
  std::size_t Size() const override { return items_.size(); }
  void ToFirst() override { pos_ = 0; }

private:
  std::vector<T> items_;
  std::size_t pos_ = 0;
};

/// Iterator over elements owned elsewhere, through a snapshot of pointers to
/// them: the order stays fixed while the owner grows, but an element the owner
/// deletes must not be reached through an iterator made before.
template <class T> class KTPtrVectorIter : public KTIterBase<T> {
public:
  explicit KTPtrVectorIter(std::vector<T*> items) : items_(std::move(items)) {}
  bool IsValid() const override { return pos_ < items_.size(); }
  T& Current() override { return *items_[pos_]; }
  void Next() override { ++pos_; }
  KTIterBase<T>* CreateCopy() const override { return new KTPtrVectorIter(*this); }
  std::size_t Size() const override { return items_.size(); }
  void ToFirst() override { pos_ = 0; }

private:
  std::vector<T*> items_;
  std::size_t pos_ = 0;
};

/// Owning handle over a KTIterBase, usable in loops:
///   for (KTIter<T> it = f(); it; ++it) use(*it);
/// An empty handle is an empty sequence.
template <class T> class KTIter {
public:
  KTIter() = default;
  /// Takes ownership of iter.
  KTIter(KTIterBase<T>* iter) : iter_(iter) {}
  KTIter(const KTIter& other) : iter_(other.iter_ ? other.iter_->CreateCopy() : nullptr) {}
  KTIter(KTIter&&) noexcept = default;
  KTIter& operator=(KTIter other) {
    iter_ = std::move(other.iter_);
    return *this;
  }
  explicit operator bool() const { return iter_ && iter_->IsValid(); }
  T& operator*() const { return iter_->Current(); }
  T* operator->() const { return &iter_->Current(); }
  KTIter& operator++() {
    iter_->Next();
    return *this;
  }
  std::size_t Size() const { return iter_ ? iter_->Size() : 0; }
  void ToFirst() {
    if (iter_)
      iter_->ToFirst();
  }

private:
  std::unique_ptr<KTIterBase<T>> iter_;
};

/// Convenience: an owned iterator over a copy of items.
template <class T> KTIterBase<T>* KTMakeIter(std::vector<T> items) {
  return new KTVectorIter<T>(std::move(items));
}

} // namespace KTSystem
