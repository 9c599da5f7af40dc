/*
 * Holds explicit Gaussians in an owning, insertion-ordered container. Add copies the given
 * Gaussian through its virtual CreateCopy after checking its numbers are finite, Delete matches by
 * address and frees the element, and GetGaussians builds a new iterator over a snapshot of element
 * pointers. Copying a container clones every element, so copies share nothing.
 */
#include "platform/system/Gaussian.h"

#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>

namespace KTSystem {

namespace {

using Owned = std::vector<std::unique_ptr<KTGaussianBase>>;

// T is KTGaussianBase or const KTGaussianBase: one walk serves both iterators.
template <class T> KTIterBase<T>* MakeIter(const Owned& gaussians) {
  // The snapshot holds pointers to the owned elements, so later Adds do not affect the iterator,
  // while Delete or Clear destroys elements it still points to.
  std::vector<T*> items;
  items.reserve(gaussians.size());
  for (const auto& g : gaussians)
    items.push_back(g.get());
  return new KTPtrVectorIter<T>(std::move(items));
}

} // namespace

// Exact double comparison: values that differ only by rounding are unequal.
bool KTGaussianBase::operator==(const KTGaussianBase& other) const {
  return x_ == other.x_ && y_ == other.y_ && z_ == other.z_ && prefactor_ == other.prefactor_ &&
         width_ == other.width_ && colorType_ == other.colorType_;
}

KTGaussianContainer::KTGaussianContainer(const KTGaussianContainer& other) {
  gaussians_.reserve(other.gaussians_.size());
  for (const auto& g : other.gaussians_)
    gaussians_.emplace_back(g->CreateCopy());
}

KTGaussianContainer& KTGaussianContainer::operator=(const KTGaussianContainer& other) {
  // Copy-and-swap: if a clone throws, this container is unchanged; the old elements are freed when
  // copy goes out of scope.
  KTGaussianContainer copy(other);
  gaussians_.swap(copy.gaussians_);
  return *this;
}

bool KTGaussianContainer::Add(const KTGaussianBase& gaussian) {
  // A NaN or infinity here would poison every overlap sum it later enters.
  const double numbers[] = {gaussian.GetX(), gaussian.GetY(), gaussian.GetZ(), gaussian.GetPrefactor(),
                            gaussian.GetWidth()};
  if (!std::all_of(std::begin(numbers), std::end(numbers), [](double v) { return std::isfinite(v); })) {
    KTThrow::Error("KTGaussianContainer::Add: centre (%g, %g, %g), prefactor %g and width %g must all be "
                   "finite; the Gaussian is not added",
                   numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]);
    return false;
  }
  // CreateCopy is virtual, so a derived Gaussian keeps its class and generic data in the
  // container.
  gaussians_.emplace_back(gaussian.CreateCopy());
  return true;
}

bool KTGaussianContainer::Delete(KTGaussianBase* gaussian) {
  // Matched by address, not by operator==, so an equal Gaussian held elsewhere is not found.
  auto it = std::find_if(gaussians_.begin(), gaussians_.end(),
                         [gaussian](const auto& g) { return g.get() == gaussian; });
  if (it == gaussians_.end()) {
    KTThrow::Error("KTGaussianContainer::Delete: the Gaussian is not held by this container; pass an element "
                   "reached through its own iterators");
    return false;
  }
  gaussians_.erase(it);
  return true;
}

KTIterBase<const KTGaussianBase>* KTGaussianContainer::GetGaussians() const {
  return MakeIter<const KTGaussianBase>(gaussians_);
}

KTIterBase<KTGaussianBase>* KTGaussianContainer::GetGaussians() { return MakeIter<KTGaussianBase>(gaussians_); }

} // namespace KTSystem
