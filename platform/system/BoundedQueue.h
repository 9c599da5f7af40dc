// A bounded blocking queue between one producer and several consumers: the
// producer waits while it is full, so a fast reader cannot run ahead of slow
// workers and memory stays bounded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace KTSystem {

/// A queue of at most `capacity` items; Push blocks while full (TryPush does
/// not), Pop while empty until Close.
template <class T> class KTBoundedQueue {
public:
  explicit KTBoundedQueue(std::size_t capacity) : capacity_(capacity) {}
  void Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [this] { return items_.size() < capacity_; });
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
  }
  /// Adds the item unless the queue is full; false, item untouched, when it is.
  bool TryPush(T& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.size() >= capacity_)
      return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }
  /// False once the queue is closed and empty.
  bool Pop(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !items_.empty() || closed_; });
    if (items_.empty())
      return false;
    item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return true;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
  }

private:
  std::size_t capacity_;
  std::deque<T> items_;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable notFull_, notEmpty_;
};

} // namespace KTSystem
