// Explicit Gaussians of the platform layer and the containers that hold them.
//
// A KTGaussianBase is the function prefactor * exp(-width * r^2) around a
// centre (Å), with width the exponent (1/Å^2) and a colour type (0 for shape,
// any other number a colour feature type). It carries generic data like every
// KTBase (for example a bool tagged "molecular").
#pragma once

#include "platform/system/Base.h"
#include "platform/system/Iterators.h"

#include <memory>
#include <vector>

namespace KTSystem {

class KTGaussianBase : public KTBase {
public:
  KTGaussianBase() = default;
  KTGaussianBase(double x, double y, double z, double prefactor, double width, unsigned colorType = 0)
      : x_(x), y_(y), z_(z), prefactor_(prefactor), width_(width), colorType_(colorType) {}

  /// A new copy of the same class, generic data included; the caller owns it.
  virtual KTGaussianBase* CreateCopy() const { return new KTGaussianBase(*this); }

  double GetX() const { return x_; }
  double GetY() const { return y_; }
  double GetZ() const { return z_; }
  void SetCenter(double x, double y, double z) {
    x_ = x;
    y_ = y;
    z_ = z;
  }
  double GetPrefactor() const { return prefactor_; }
  void SetPrefactor(double prefactor) { prefactor_ = prefactor; }
  /// The exponent alpha of exp(-alpha * r^2), 1/Å^2.
  double GetWidth() const { return width_; }
  void SetWidth(double width) { width_ = width; }
  unsigned GetColorType() const { return colorType_; }
  void SetColorType(unsigned colorType) { colorType_ = colorType; }

  /// Equal centre, prefactor, width and colour type; generic data is not compared.
  bool operator==(const KTGaussianBase& other) const;
  bool operator!=(const KTGaussianBase& other) const { return !(*this == other); }

private:
  double x_ = 0.0, y_ = 0.0, z_ = 0.0;
  double prefactor_ = 0.0;
  double width_ = 0.0;
  unsigned colorType_ = 0;
};

/// A set of Gaussians kept in insertion order. The container owns what it
/// holds; callers hand in Gaussians to copy and get iterators over them.
class KTGaussianContainerBase {
public:
  virtual ~KTGaussianContainerBase() = default;
  /// Appends a copy made with CreateCopy. False (after a KTThrow error) for a
  /// Gaussian with a non-finite centre, prefactor or width; nothing is added.
  virtual bool Add(const KTGaussianBase& gaussian) = 0;
  /// Removes and deletes the element gaussian points to (an element reached
  /// through this container's iterators). False (after a KTThrow error) when
  /// it is not held here; nothing changes.
  virtual bool Delete(KTGaussianBase* gaussian) = 0;
  virtual void Clear() = 0;
  virtual unsigned NumGaussians() const = 0;
  /// Iterators in insertion order; the caller owns them. Adding keeps the
  /// elements where they are; a deleted element must not be reached through
  /// an iterator made before the Delete or Clear.
  virtual KTIterBase<const KTGaussianBase>* GetGaussians() const = 0;
  virtual KTIterBase<KTGaussianBase>* GetGaussians() = 0;
};

/// The plain container: copies are deep and independent.
class KTGaussianContainer : public KTGaussianContainerBase {
public:
  KTGaussianContainer() = default;
  KTGaussianContainer(const KTGaussianContainer& other);
  KTGaussianContainer& operator=(const KTGaussianContainer& other);
  KTGaussianContainer(KTGaussianContainer&&) noexcept = default;
  KTGaussianContainer& operator=(KTGaussianContainer&&) noexcept = default;

  bool Add(const KTGaussianBase& gaussian) override;
  bool Delete(KTGaussianBase* gaussian) override;
  void Clear() override { gaussians_.clear(); }
  unsigned NumGaussians() const override { return static_cast<unsigned>(gaussians_.size()); }
  KTIterBase<const KTGaussianBase>* GetGaussians() const override;
  KTIterBase<KTGaussianBase>* GetGaussians() override;

private:
  std::vector<std::unique_ptr<KTGaussianBase>> gaussians_;
};

} // namespace KTSystem
