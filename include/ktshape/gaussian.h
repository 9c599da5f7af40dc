// Spherical Gaussians p*exp(-alpha*|x - c|^2) as the overlap functions see
// them: shape Gaussians (one per heavy atom), colour Gaussians (one per
// colour atom) and grid Gaussians (one per occupied grid point), their pair
// overlaps, the owning container, and the tabulated exponential.
//
// Lengths are in Angstrom, overlaps in Angstrom^3.
#pragma once

#include <vector>

namespace KTShape {

/// Base record of every Gaussian. Plain public fields: the overlap loops read
/// them directly.
class KTGaussianPrivate {
public:
  KTGaussianPrivate() = default;
  KTGaussianPrivate(int index, double prefactor, double exponent, const double* center, unsigned colorType = 0,
                    double carbonVolume = 0.0);
  virtual ~KTGaussianPrivate() = default;
  /// A new copy of the most derived record; the caller owns it.
  virtual KTGaussianPrivate* CreateCopy() const { return new KTGaussianPrivate(*this); }

  int index = -1;                      ///< atom index, -1 for query and grid Gaussians
  double center[3] = {0.0, 0.0, 0.0};  ///< Angstrom
  double prefactor = 0.0;              ///< amplitude p
  double exponent = 0.0;               ///< alpha, 1/Angstrom^2
  unsigned colorType = 0;              ///< 0 for shape, else the colour type id
  double carbonVolume = 0.0;           ///< amplitude written into reference grids
  double spare = 0.0;
};

/// Overlap integral of two shape-like Gaussians (Angstrom^3): exactly 0 when
/// alpha_i*alpha_j/(alpha_i+alpha_j)*d^2 exceeds 23.026 (exp(-23.026) ~ 1e-10).
double KTShapePairOverlap(const KTGaussianPrivate& a, const KTGaussianPrivate& b);
/// The same; adds to grad[0..2] the derivative of minus the overlap with
/// respect to b's centre.
double KTShapePairOverlap(const KTGaussianPrivate& a, const KTGaussianPrivate& b, double* grad);

/// A shape Gaussian (colour type 0).
class KTShapeGaussian : public KTGaussianPrivate {
public:
  KTShapeGaussian(double prefactor, double exponent, const double* center);
  KTShapeGaussian(int index, double prefactor, double exponent, const double* center);
  KTGaussianPrivate* CreateCopy() const override { return new KTShapeGaussian(*this); }

  /// Overlap with other (Angstrom^3).
  double Intersection(const KTGaussianPrivate& other) const { return KTShapePairOverlap(*this, other); }
  /// The same; adds the derivative of minus the overlap with respect to
  /// other's centre to grad[0..2].
  double Intersection(double* grad, const KTGaussianPrivate& other) const {
    return KTShapePairOverlap(*this, other, grad);
  }
};

/// Colour pairs whose beta*d^2 exceeds this are exactly 0: exp(-12) ~ 6e-6 of
/// the pair's amplitude is left out.
constexpr double KTColorPairCutoff = 12.0;

/// A colour Gaussian. Its width comes from the interaction it is scored by,
/// not from the record (the exponent field is 1 and unused).
class KTColorGaussian : public KTGaussianPrivate {
public:
  /// A query Gaussian: prefactor = weight.
  KTColorGaussian(unsigned colorType, const double* center, double weight);
  /// A colour atom's Gaussian: prefactor 1.
  KTColorGaussian(int index, unsigned colorType, const double* center);
  KTGaussianPrivate* CreateCopy() const override { return new KTColorGaussian(*this); }

  /// p_other * w * p * exp(-beta*d^2); 0 when beta*d^2 > 12.
  double Intersection(const KTGaussianPrivate& other, double w, double beta) const;
  /// p * w * s * exp(-beta*|c - point|^2); 0 beyond the same cut-off.
  double Intersection(const double* point, double w, double beta, double s) const;
  /// The same; adds the derivative of the value with respect to point to
  /// grad[0..2].
  double Intersection(double* grad, const double* point, double w, double beta, double s) const;
};

/// A grid point of weight w standing for a carbon-like Gaussian of volume V.
class KTGridGaussian : public KTGaussianPrivate {
public:
  /// prefactor = base * w, exponent alpha, centre (x, y, z).
  KTGridGaussian(double w, double V, double x, double y, double z, double base, double alpha);
  KTGaussianPrivate* CreateCopy() const override { return new KTGridGaussian(*this); }
  double SelfOverlap() const { return gridWeight * gridWeight * gridVolume; }
  double GetVolume() const { return gridVolume; }

  double gridWeight;
  double gridVolume;
};

/// Owns Gaussian records (copies of what is added), in insertion order.
class KTGaussianCont {
public:
  KTGaussianCont() = default;
  KTGaussianCont(const KTGaussianCont& other);
  KTGaussianCont& operator=(const KTGaussianCont& other);
  ~KTGaussianCont();
  /// Appends a copy of the record.
  void AddGaussian(const KTGaussianPrivate& record);
  void Clear();
  /// The records, in insertion order. The container owns them; the pointers
  /// stay valid until Clear or destruction. Centres may be written (the fit
  /// containers move their Gaussians on every evaluation).
  const std::vector<KTGaussianPrivate*>& GetGaussians() const { return gaussians_; }
  std::size_t Size() const { return gaussians_.size(); }

private:
  std::vector<KTGaussianPrivate*> gaussians_;
};

/// exp(-t) for 0 <= t < 12 from a table of 12001 floats in steps of 0.001,
/// without interpolation: fast, accurate to about 1e-3 relative.
class KTExpTable {
public:
  static constexpr int resolution = 1000;
  static constexpr int range = 12;
  KTExpTable();
  double operator[](int i) const { return table_[i]; }
  /// exp(x) for -12 < x <= 0 by truncating lookup; 0 when |x| >= 12.
  double Exp(double x) const {
    if (!(x > -range && x < range))
      return 0.0;
    const int i = static_cast<int>(-x * resolution);
    return table_[i > 0 ? i : 0];
  }
  /// The process-wide table, built on first use.
  static const KTExpTable& Shared();

private:
  float table_[range * resolution + 1];
};

} // namespace KTShape
