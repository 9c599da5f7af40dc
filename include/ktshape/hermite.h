// Hermite expansions of shape: a molecule's atom-Gaussian density, a shape
// query or a scalar grid expanded in a finite basis of 3-D Hermite functions.
//
//   KTHermite ref;                       // order 4, lambdas optimised per molecule
//   ref.Setup(mol);                      // coefficients and self overlap (Angstrom^3)
//   KTHermiteShapeFunc f;                // a shape function scoring fits on ref's expansion
//   f.SetupRef(refMol); f.Setup(fitMol);
//
// The basis for maximum order N is phi_ijk(x, y, z) = h_i(lx*x) h_j(ly*y)
// h_k(lz*z), i + j + k <= N, with h_n(u) = H_n(u) exp(-u^2/2) (physicists'
// Hermite polynomials) and lx, ly, lz the axis scales ("lambdas", 1/Angstrom).
// Linear index order: i outermost, then j, then k. Inside the engine each scale
// is carried as L = lambda^2 / 2.
//
// Every atom is expanded as the same carbon-sized Gaussian 2.7 exp(-alpha r^2)
// with sqrt(2 alpha) = KTHermiteAtomScale, whatever its element.
#pragma once

#include "ktshape/shapefunc.h"
#include "platform/opt/MolFunc.h"

#include <vector>

namespace KTChem {
class KTMolBase;
}
namespace KTSystem {
class KTGaussianContainerBase;
class KTGaussianBase;
class KTScalarGrid;
} // namespace KTSystem

namespace KTShape {

class KTShapeQuery;

/// sqrt(2 alpha) of the atom Gaussian every atom is expanded as (1/Angstrom):
/// a carbon of radius 1.7 Angstrom and prefactor 2.7.
constexpr double KTHermiteAtomScale = 1.2736968265643123;
/// Prefactor of that atom Gaussian.
constexpr double KTHermiteAtomPrefactor = 2.7;
/// Highest order per axis the basis index table holds.
constexpr unsigned KTHermiteMaxOrder = 30;

/// Order and axis scales of an expansion. Plain value.
class KTHermiteOptions {
public:
  unsigned GetNPolyMax() const { return nPolyMax_; }
  /// Accepts 0 to 30 and returns true; a larger n is refused with a warning
  /// and the old value kept (false).
  bool SetNPolyMax(unsigned n);
  double GetLambdaX() const { return lambda_[0]; }
  double GetLambdaY() const { return lambda_[1]; }
  double GetLambdaZ() const { return lambda_[2]; }
  void SetLambdaX(double v) { lambda_[0] = v; }
  void SetLambdaY(double v) { lambda_[1] = v; }
  void SetLambdaZ(double v) { lambda_[2] = v; }
  /// When true (default), a molecule's Setup first chooses the lambdas that
  /// capture the most of its squared density (GetBestLambdas).
  bool GetUseOptimalLambdas() const { return useOptimalLambdas_; }
  void SetUseOptimalLambdas(bool v) { useOptimalLambdas_ = v; }

private:
  unsigned nPolyMax_ = 4;
  double lambda_[3] = {1.0, 1.0, 1.0};
  bool useOptimalLambdas_ = true;
};

// ---- One-dimensional building blocks -------------------------------------

/// Gamma(n) = (n-1)! for integer n by repeated multiplication; 1 for n <= 2.
double tgamma_i(int n);
/// 2^n n! sqrt(pi), the norm of H_n under the weight exp(-u^2).
double K(unsigned n);
/// The Gaussian moment integral u^n exp(-a u^2) du over the real line:
/// (n-1)!! sqrt(pi) 2^(-n/2) a^(-(n+1)/2) for even n, 0 for odd n.
double G(unsigned n, double a);
/// h_n(u) = H_n(u) exp(-u^2/2).
double KTHermiteFunc(unsigned n, double u);
/// F[0..N] with F_n(a, b) = integral of H_n(u) exp(-u^2/2) exp(-(a u + b)^2/2) du.
void GenerateFNumbers(unsigned N, double a, double b, double* F);
/// dF[n] = (F[n+1]/2 - n F[n-1]) / a and
/// d2F[n] = (n(n-1) F[n-2] - (n+1/2) F[n] + F[n+2]/4) / a^2 for n = 0..N;
/// F must hold orders up to N+2. Either output may be null.
void GenerateFDerivatives(unsigned N, double a, const double* F, double* dF, double* d2F);
/// The arrays the lambda derivatives are built from (F up to N+4), n = 0..N:
/// dF[n] = (-F[n]/2 + F[n+2]/4 - n(n-1) F[n-2]) / a,
/// d2F[n] = ((1/4 - n(n+1)/2) F[n] + n(n-1)(n-2)(n-3) F[n-4] + 2n(n-1) F[n-2]
///           - F[n+2]/2 + F[n+4]/16) / a^2. Either output may be null.
void GenerateFDerivatives_b(unsigned N, double a, const double* F, double* dF, double* d2F);
/// Row-major R = Rz(c) Ry(b) Rx(a) (angles in radians).
void CreateRMat(double a, double b, double c, double* R);
/// F[(i nj + j) nk + k].
inline double GetFunc3DCoords(const double* F, unsigned i, unsigned j, unsigned k, unsigned nj, unsigned nk) {
  return F[(i * nj + j) * nk + k];
}

// ---- Engine --------------------------------------------------------------

/// The basis tables: type 2 = Hermite functions (orthogonal), type 1 =
/// u^n exp(-L u^2) products (not orthogonal); the index of (i, j, k) and the
/// exponents of each index.
class KTPolyBasis {
public:
  KTPolyBasis() = default;
  /// Orders above KTHermiteMaxOrder are reported and give an empty basis.
  KTPolyBasis(unsigned type, unsigned N, double Lx, double Ly, double Lz);
  /// Rebuilds the index and exponent tables for the stored type and order.
  void InitBasis();

  unsigned GetBasisType() const { return type_; }
  void SetBasisType(unsigned type) { type_ = type; }
  unsigned GetNMaxPower() const { return N_; }
  /// Stores N only; call InitBasis to rebuild the tables.
  void SetNMaxPower(unsigned N) { N_ = N; }
  /// Number of basis functions, (N+1)(N+2)(N+3)/6 (0 for an empty basis).
  unsigned GetM() const { return M_; }
  /// L = lambda^2/2 of axis 0, 1 or 2.
  double GetL(unsigned axis) const { return L_[axis]; }
  /// lambda = sqrt(2L) of axis 0, 1 or 2.
  double GetLambda(unsigned axis) const;
  /// Linear index of (i, j, k), i + j + k <= N.
  unsigned Index(unsigned i, unsigned j, unsigned k) const { return index_[(i * (N_ + 1) + j) * (N_ + 1) + k]; }
  /// The exponent of axis (0, 1, 2) of basis function b.
  int Exponent(unsigned b, unsigned axis) const { return exponents_[3 * b + axis]; }

private:
  unsigned type_ = 2;
  unsigned N_ = 0;
  unsigned M_ = 0;
  double L_[3] = {0.5, 0.5, 0.5};
  std::vector<unsigned> index_;  // (N+1)^3 entries, valid where i + j + k <= N
  std::vector<int> exponents_;   // M x 3
};

/// A regular grid of nx x ny x nz points of spacing s (Angstrom) centred on
/// the origin.
class KTSimpleGrid {
public:
  KTSimpleGrid() = default;
  KTSimpleGrid(double s, unsigned nx, unsigned ny, unsigned nz) { SetGridValues(s, nx, ny, nz); }
  /// Sets the corner from the counts and spacing.
  void InitGrid();
  /// (1 - n) s / 2, the first coordinate of an axis of n points centred on 0.
  static double MinXYZCalculator(unsigned n, double s) { return (1.0 - static_cast<double>(n)) * s / 2.0; }
  /// m s + corner[axis] for axis 0, 1, 2; 0.0 for any other axis.
  double GridElementCoord(unsigned axis, unsigned m) const;
  void SetGridValues(double s, unsigned nx, unsigned ny, unsigned nz);
  void GetGridValues(double& s, unsigned& nx, unsigned& ny, unsigned& nz) const;

private:
  unsigned n_[3] = {0, 0, 0};
  double s_ = 0.0;
  double min_[3] = {0.0, 0.0, 0.0};
};

/// The expansion workspace: basis, grid, coefficients and the overlap matrix
/// of the basis. Projects Gaussians or grid values and gives the self overlap.
class KTPrep {
public:
  KTPrep() = default;
  /// Basis of the given type and order, a grid of spacing s and nx, ny, nz
  /// points (all 0 for none), axis parameters L = lambda^2/2.
  KTPrep(unsigned type, unsigned N, double s, unsigned nx, unsigned ny, unsigned nz, double Lx, double Ly,
         double Lz);

  /// Builds the overlap matrix and its inverse; zeroes the coefficients.
  void PrepInit();
  /// Adds the projection of every Gaussian's centre (as the fixed atom
  /// Gaussian) to the coefficients; returns the last term added.
  double PrepCalcCoefficients(const KTSystem::KTGaussianContainerBase& gaussians);
  /// Least-squares coefficients of the grid values (grid taken as centred on
  /// the origin with this workspace's grid spacing and counts). False when the
  /// grid's counts differ from the workspace's.
  bool PrepCalcCoefficients(const KTSystem::KTScalarGrid& grid);
  /// The squared norm of the expansion, c^T S c (Angstrom^3); 0 for an empty
  /// basis or an unknown type.
  double PrepCalcSelfOverlap() const;
  /// Derivatives of the self overlap of the projection of gaussians with
  /// respect to the lambdas: out[1..3] first (x, y, z), out[4..9] second
  /// (xx, xy, yy, xz, yz, zz); out[0] is the self overlap.
  void PrepCalcLambdaDerivs(const KTSystem::KTGaussianContainerBase& gaussians, double* out);
  /// The coefficient of (i, j, k); 0.0 outside the basis.
  double PCElement(int i, int j, int k) const;

  const KTPolyBasis& GetBasis() const { return basis_; }
  const KTSimpleGrid& GetGrid() const { return grid_; }
  const std::vector<double>& GetCoefficients() const { return coefficients_; }
  /// Element (a, b) of the overlap matrix of the basis (Angstrom^3).
  double GetOverlapElement(unsigned a, unsigned b) const;

  /// Moves the expansion: rotation by CreateRMat(angles) about pivot (origin
  /// when null), then translation by shift (Angstrom), and projects the moved
  /// expansion back onto the basis. out receives nOut blocks of M doubles:
  /// block 0 the coefficients, blocks 1..6 their derivatives with respect to
  /// the three angles and the three shift components (nOut 1 or 7). Computed
  /// by Gauss-Hermite quadrature of the moved basis functions. False (after a
  /// KTThrow error) for a type other than 2 or nOut other than 1 or 7.
  bool RotateTranslatePrepGeneralMethod(unsigned nOut, const double* angles, const double* shift,
                                        const double* pivot, double* out);
  /// The same moved expansion for coefficients that came from gaussians:
  /// the Gaussians are moved and projected again; out receives 7 blocks of M
  /// doubles as above. The workspace's own coefficients are not changed.
  bool RotateTranslatePrepGaussianMethod(const KTSystem::KTGaussianContainerBase& gaussians,
                                         const double* angles, const double* shift, const double* pivot,
                                         double* out);
  /// The expansion on an n x n x n grid of the given spacing centred on the
  /// origin (single precision values).
  void CreateImageOfPrep(unsigned n, float spacing, KTSystem::KTScalarGrid& grid) const;

private:
  /// Fills fx_, fy_, fz_ with the F numbers up to order `order` of an atom
  /// Gaussian centred at (x, y, z).
  void FillFNumbers(double x, double y, double z, unsigned order);
  /// Adds weight * F_i F_j F_k / (K(i)K(j)K(k)) of fx_, fy_, fz_ to out.
  void AddProjection(double weight, double* out) const;
  /// Type 1: work_ := the moments of the atom Gaussian at (x, y, z) against
  /// the basis functions.
  void FillPolynomialMoments(double x, double y, double z);
  /// coefficients_ += S^-1 work_.
  void AddSolvedMoments();
  void InitOverlapMatrix();
  void InvertOverlapMatrix();

  KTPolyBasis basis_;
  KTSimpleGrid grid_;
  std::vector<double> coefficients_;
  std::vector<double> fx_, fy_, fz_;     // F numbers per axis (order N+4)
  std::vector<double> dfx_, dfy_, dfz_;  // their derivative arrays
  std::vector<double> work_;             // M moments
  std::vector<double> invK_;             // 1/K(n), n = 0..N
  std::vector<double> S_;                // overlap matrix: M diagonal entries (type 2) or M x M row-major
  std::vector<double> Sinv_;             // its inverse, same layout
};

/// Values of the basis functions of one axis along a line of points:
/// table[q * count + m] for order q = 0..N at coordinate first + m * spacing
/// (Angstrom from the expansion centre); Hermite functions for type 2,
/// t^q exp(-L t^2) for type 1.
void KTHermiteAxisTable(unsigned type, unsigned N, double L, unsigned count, double first, double spacing,
                        std::vector<double>& table);
/// Evaluates the type-2 or type-1 expansion c on an n x n x n cube of the
/// given spacing whose mid point is centre (Angstrom).
void KTEvaluateExpansionOnCube(const KTPolyBasis& basis, const std::vector<double>& c, unsigned n, float spacing,
                               const double* centre, KTSystem::KTScalarGrid& grid);

/// One expansion: options (with the lambdas actually used), coefficients,
/// self overlap (Angstrom^3) and the edge of the cube the object occupies.
///
/// By default the expansion is about the origin. SetCentreOnObject(true) makes
/// molecule and query setups expand about the centroid of the atoms expanded,
/// which a truncated basis captures far better than an off-centre object; a
/// grid is always expanded about its own mid point.
class KTHermite {
public:
  KTHermite() = default;
  explicit KTHermite(const KTHermiteOptions& options) : options_(options) {}

  const KTHermiteOptions& GetOptions() const { return options_; }
  double GetSelfOverlap() const { return selfOverlap_; }
  /// Copies the coefficients into out; true.
  bool GetCoefficients(std::vector<double>& out) const;
  const std::vector<double>& GetCoefficientVector() const { return coefficients_; }
  /// Edge length (Angstrom) of the cube the expanded object occupies.
  double GetExtent() const { return extent_; }
  /// The point the expansion is about (Angstrom).
  const double* GetCentre() const { return centre_; }
  void SetCentreOnObject(bool v) { centreOnObject_ = v; }
  bool GetCentreOnObject() const { return centreOnObject_; }

  /// Expands the molecule's heavy atoms; false when the coefficient count
  /// does not match the order.
  bool Setup(const KTChem::KTMolBase& mol);
  /// Expands a carbon at each shape Gaussian centre of the query.
  bool Setup(const KTShapeQuery& query);
  /// Expands a carbon at each shape Gaussian centre of a prepared container.
  bool Setup(const KTShapeInquiry& inquiry);
  /// Least-squares expansion of the grid values about the grid's mid point;
  /// the lambdas are used as given.
  bool Setup(const KTSystem::KTScalarGrid& grid);
  /// Evaluates the expansion on a cube of n^3 points (5 <= n <= 300, warning
  /// when the cap applies) of the given spacing around the centre.
  void CreateGrid(KTSystem::KTScalarGrid& grid, float spacing) const;

private:
  /// Expands atoms at the given coordinates (3 per atom).
  bool SetupFromCoords(const std::vector<double>& xyz, const KTChem::KTMolBase* optimiseFor);
  /// Copies the workspace's coefficients and the self overlap when the count
  /// matches the order.
  bool TakeExpansion(const KTPrep& prep);

  KTHermiteOptions options_;
  std::vector<double> coefficients_;
  double selfOverlap_ = 0.0;
  double extent_ = 2.2250738585072014e-308;
  double centre_[3] = {0.0, 0.0, 0.0};
  bool centreOnObject_ = false;
};

/// Overlap of a reference expansion with single atom Gaussians: the term the
/// Hermite shape function sums over a fit molecule's atoms.
class KTHermiteOverlap {
public:
  KTHermiteOverlap() = default;
  void SetupRef(const KTHermite& ref);
  void SetupFit(const KTHermite& fit) { fit_ = fit; }
  double GetRefSelfOverlap() const { return ref_.GetSelfOverlap(); }
  double GetFitSelfOverlap() const { return fit_.GetSelfOverlap(); }
  const KTHermite& GetRef() const { return ref_; }
  const KTHermite& GetFit() const { return fit_; }
  /// Integral of the reference expansion times the atom Gaussian at g's
  /// centre (Angstrom^3); with grad, its derivative with respect to that
  /// centre in grad[0..2] (overwritten).
  double overlap(const KTShapeGaussian& g, double* grad);

private:
  KTHermite ref_;
  KTHermite fit_;
  std::vector<double> f_[3], df_[3];  // scratch per axis, order N+2
};

/// A shape function whose per-atom term is the overlap of a fit atom Gaussian
/// with the Hermite expansion of the reference. Reference and fit are both
/// expanded about their own centroids; the fit expansion serves only its
/// reported self overlap, which is never less than that of the fit projected
/// onto the reference's basis at the scored pose (so the reported Tanimoto
/// never exceeds 1). Accepts molecule, grid and query references.
class KTHermiteShapeFunc : public KTShapeFunc {
public:
  explicit KTHermiteShapeFunc(const KTShapeOptions& options = KTShapeOptions());
  KTHermiteShapeFunc(const KTHermiteOptions& ref, const KTHermiteOptions& fit);
  KTHermiteShapeFunc(const KTShapeOptions& options, const KTHermiteOptions& ref, const KTHermiteOptions& fit);
  /// Copies options only; the copy must be set up again.
  KTHermiteShapeFunc(const KTHermiteShapeFunc& other);
  KTHermiteShapeFunc& operator=(const KTHermiteShapeFunc& other);
  KTOverlapFuncBase* CreateCopy() const override { return new KTHermiteShapeFunc(*this); }

  const KTHermiteOptions& GetRefHermiteOptions() const { return refOptions_; }
  const KTHermiteOptions& GetFitHermiteOptions() const { return fitOptions_; }

  bool SetupRef(const KTChem::KTMolBase& ref) override;
  bool SetupRef(const KTSystem::KTScalarGrid& grid) override;
  bool SetupRef(const KTShapeQuery& query) override;
  bool SetupRef(const KTShapeInquiry& inquiry) override;
  bool Setup(const KTChem::KTMolBase& fit) override;
  /// Expansion self overlaps in refSelfOverlap and fitSelfOverlap, the
  /// overlap and the shape Tanimoto from them; colour fields untouched.
  bool Overlap(const double* x, KTOverlapResults& results) override;
  using KTShapeFunc::Overlap;
  using KTShapeFunc::Calculate;
  double Calculate(const KTShapeGaussian* fitGaussian, const double* xyz, double* grad) override;

  const KTHermiteOverlap& GetHermiteOverlap() const { return overlap_; }

private:
  template <class Ref> bool SetupHermiteRef(const Ref& ref);
  /// Self overlap of the fit atoms at x projected onto the reference's basis.
  double FitSelfOverlapInRefBasis(const double* x) const;

  KTHermiteOptions refOptions_;
  KTHermiteOptions fitOptions_;
  KTHermiteOverlap overlap_;
};

/// The lambdas (lx, ly, lz) that maximise the self overlap of mol's order-N
/// expansion, starting from the options' lambdas.
std::vector<double> GetBestLambdas(unsigned N, const KTHermiteOptions& options, const KTChem::KTMolBase& mol);

// ---- Lambda optimiser ----------------------------------------------------

/// The objective GetBestLambdas minimises: minus the self overlap (Angstrom^3)
/// of the order-N expansion of a molecule's heavy atoms, as a function of
/// x = (ln lx, ln ly, ln lz), so every point has positive lambdas. Construct it
/// with the order, Setup it with the molecule (its heavy-atom centres are
/// kept; the molecule is not), then minimise it with KTOpt::KTNewtonOpt: it
/// offers the value, the gradient and the packed Hessian (xx, yx, yy, zx, zy,
/// zz). Evaluations reuse the object's tables and allocate nothing. One
/// object serves one thread at a time.
class KTBestLambdasOptimizer : public KTMolPotential::KTMolFunc2 {
public:
  /// Orders above KTHermiteMaxOrder are reported and replaced by it.
  explicit KTBestLambdasOptimizer(unsigned N);
  KTBestLambdasOptimizer(const KTBestLambdasOptimizer&) = default;
  KTBestLambdasOptimizer& operator=(const KTBestLambdasOptimizer&) = default;
  /// A new copy; the caller owns it.
  virtual KTBestLambdasOptimizer* CreateCopy() const { return new KTBestLambdasOptimizer(*this); }

  unsigned GetOrder() const { return N_; }
  unsigned NumVar() const override { return 3; }
  /// Keeps the centres of mol's heavy atoms (active conformer); true.
  bool Setup(const KTChem::KTMolBase& mol) override;

  using KTMolPotential::KTMolFunc2::operator();
  /// f(x) = -S(exp(x)); exactly 0 when any lambda is below 1e-5.
  double operator()(const double* x) override;
  /// f(x) as above; the gradient -l_p dS/dl_p is added to g[0..2], with no
  /// cut-off below 1e-5.
  double operator()(const double* x, double* g) override;
  /// The gradient added to g[0..2] and the Hessian of f in x added to h[0..5];
  /// true.
  bool operator()(const double* x, double* g, double* h) override;
  /// Not offered: warns "This method has not been implemented yet." and
  /// returns null.
  KTSystem::KTIterBase<KTOpt::KTFComponent>* GetFComponents(const double* x) override;
  /// The objective has no per-atom terms: an empty iterator, owned by the
  /// caller.
  KTSystem::KTIterBase<KTMolPotential::KTInteraction>* GetInteractions(const KTChem::KTMolBase& mol,
                                                                       const double* x,
                                                                       unsigned mask) const override;

private:
  /// -S, or 0 when a lambda of the last evaluation is below 1e-5.
  double Value(double selfOverlap) const;
  /// S and its lambda derivatives at x into results_; the gradient added to g.
  void EvaluateDerivatives(const double* x, double* g);

  unsigned N_;
  std::vector<double> xyz_;     // heavy-atom centres, 3 per atom (Angstrom)
  std::vector<double> tables_;  // workspace of the self-overlap computation
  double lambda_[3] = {1.0, 1.0, 1.0};
  double results_[10] = {};     // S, dS/dl (3), d2S/dl2 (6)
};

} // namespace KTShape
