#include "platform/opt/QuatAdaptor.h"

#include "platform/chem/Molecule.h"
#include "platform/opt/RigidKernels.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>

namespace KTMolPotential {

namespace {

const double kIdentity[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

/// |q|^2 when q is a usable rotation (non-zero and finite), else 0.
double UsableSquaredNorm(const double q[4]) {
  const double s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  return s > 0.0 && std::isfinite(s) ? s : 0.0;
}

/// Row-major rotation of q / |q|: the quadratic form of q divided by
/// s = |q|^2, which equals normalising first without a square root. The
/// identity, and false, for an unusable quaternion.
bool RotationMatrix(const double q[4], double R[9]) {
  const double s = UsableSquaredNorm(q);
  if (s == 0.0) {
    std::copy(kIdentity, kIdentity + 9, R);
    return false;
  }
  const double k = 2.0 / s;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  R[0] = 1.0 - k * (y * y + z * z);
  R[1] = k * (x * y - w * z);
  R[2] = k * (x * z + w * y);
  R[3] = k * (x * y + w * z);
  R[4] = 1.0 - k * (x * x + z * z);
  R[5] = k * (y * z - w * x);
  R[6] = k * (x * z - w * y);
  R[7] = k * (y * z + w * x);
  R[8] = 1.0 - k * (x * x + y * y);
  return true;
}

/// Adds dF/dq to grad[0..3], given G = dF/dR (G_ab = sum over points of
/// g_a p_b, g the Cartesian gradient and p the centred point).
///
/// R = M(q) / s with M the homogeneous quadratic form of the quaternion and
/// s = |q|^2. Summing G against dM/dq_k gives 2 (K q)_k, K the symmetric 4 x 4
/// matrix below, and G : M = q^T K q by Euler's theorem on homogeneous
/// functions. Hence
///   dF/dq = (2 / s) (K q - q (q^T K q) / s),
/// which is orthogonal to q, as it must be for a function of q / |q|.
void AddQuaternionGradient(const double q[4], const double G[9], double* grad) {
  const double K[4][4] = {
      {G[0] + G[4] + G[8], G[7] - G[5], G[2] - G[6], G[3] - G[1]},
      {G[7] - G[5], G[0] - G[4] - G[8], G[1] + G[3], G[2] + G[6]},
      {G[2] - G[6], G[1] + G[3], -G[0] + G[4] - G[8], G[5] + G[7]},
      {G[3] - G[1], G[2] + G[6], G[5] + G[7], -G[0] - G[4] + G[8]},
  };
  const double s = UsableSquaredNorm(q);
  double Kq[4];
  double qKq = 0.0;
  for (int i = 0; i < 4; ++i) {
    Kq[i] = K[i][0] * q[0] + K[i][1] * q[1] + K[i][2] * q[2] + K[i][3] * q[3];
    qKq += q[i] * Kq[i];
  }
  const double ratio = qKq / s;
  for (int i = 0; i < 4; ++i)
    grad[i] += 2.0 / s * (Kq[i] - q[i] * ratio);
}

} // namespace

KTQuatAdaptor::KTQuatAdaptor(KTMolFunc1* func, bool ownsFunction, bool setupFunction)
    : func_(func), ownsFunction_(ownsFunction), setupFunction_(setupFunction) {
  if (func_ == nullptr)
    KTSystem::KTThrow::Error("KTQuatAdaptor: no function given; pass the Cartesian function to adapt");
}

KTQuatAdaptor::~KTQuatAdaptor() {
  if (ownsFunction_)
    delete func_;
}

void KTQuatAdaptor::SetTranslateRefToGC(bool on) {
  if (on == translateToGC_)
    return;
  translateToGC_ = on;
  Recentre();
}

bool KTQuatAdaptor::Setup(const KTChem::KTMolBase& fit) {
  if (func_ == nullptr) {
    KTSystem::KTThrow::Warning("KTQuatAdaptor::Setup: no function to set up; construct the adaptor with one");
    return false;
  }
  if (setupFunction_ && !func_->Setup(fit)) {
    KTSystem::KTThrow::Warning("KTQuatAdaptor::Setup: the function refused molecule '%s'", fit.GetTitle().c_str());
    return false;
  }
  const std::size_t n = 3 * static_cast<std::size_t>(fit.GetMaxAtomIdx());
  if (func_->NumVar() != n) {
    KTSystem::KTThrow::Warning("KTQuatAdaptor::Setup: the function has %u variables but molecule '%s' needs %zu; "
                               "set the function up with this molecule",
                               func_->NumVar(), fit.GetTitle().c_str(), n);
    return false;
  }
  atoms_.clear();
  for (const KTChem::KTAtomBase* atom : fit.GetAtoms())
    atoms_.push_back(atom->GetIdx());
  FindRuns();
  coords_.resize(n);
  moved_.resize(n);
  cartGrad_.resize(n);
  fit.GetCoords(coords_.data());
  std::fill(centre_, centre_ + 3, 0.0);
  Recentre();
  return true;
}

bool KTQuatAdaptor::SetCoords(const double* xyz) {
  if (xyz == nullptr) {
    KTSystem::KTThrow::Error("KTQuatAdaptor::SetCoords: null coordinates; pass 3 doubles per atom index");
    return false;
  }
  if (coords_.empty()) {
    KTSystem::KTThrow::Warning("KTQuatAdaptor::SetCoords: no fit molecule; call Setup first");
    return false;
  }
  std::copy(xyz, xyz + coords_.size(), coords_.begin());
  std::fill(centre_, centre_ + 3, 0.0);
  Recentre();
  return true;
}

void KTQuatAdaptor::Recentre() {
  double c[3] = {0.0, 0.0, 0.0};
  if (translateToGC_ && !atoms_.empty()) {
    for (unsigned i : atoms_)
      for (int k = 0; k < 3; ++k)
        c[k] += coords_[3 * i + k] + centre_[k];
    for (double& v : c)
      v /= static_cast<double>(atoms_.size());
  }
  // Held points are stored relative to the centre, so moving the centre
  // shifts every point by the difference.
  for (std::size_t i = 0; i < coords_.size(); i += 3)
    for (int k = 0; k < 3; ++k)
      coords_[i + k] += centre_[k] - c[k];
  std::copy(c, c + 3, centre_);
  points_.resize(coords_.size() / 3 * 4);
  for (std::size_t i = 0, j = 0; i < coords_.size(); i += 3, j += 4) {
    std::copy(&coords_[i], &coords_[i] + 3, &points_[j]);
    points_[j + 3] = 1.0;
  }
  blocks_.clear();
  for (const auto& [first, count] : runs_)
    for (std::size_t k = first; k + 4 <= first + count; k += 4)
      for (int axis = 0; axis < 3; ++axis)
        for (std::size_t l = k; l < k + 4; ++l)
          blocks_.push_back(coords_[3 * l + axis]);
}

void KTQuatAdaptor::FindRuns() {
  runs_.clear();
  std::vector<unsigned> sorted(atoms_);
  std::sort(sorted.begin(), sorted.end());
  for (unsigned i : sorted) {
    if (!runs_.empty() && runs_.back().first + runs_.back().second == i)
      ++runs_.back().second;
    else
      runs_.emplace_back(i, 1u);
  }
}

void KTQuatAdaptor::Move(const double R[9], const double t[3], double* xyz) const {
  const double shift[3] = {centre_[0] + t[0], centre_[1] + t[1], centre_[2] + t[2]};
  KTMovePoints(KTPlatform::KTGetSimdLevel(), R, shift, points_.data(), coords_.size() / 3, xyz);
}

void KTQuatAdaptor::MoveAtoms(const double R[9], const double t[3], double* xyz) const {
  const double shift[3] = {centre_[0] + t[0], centre_[1] + t[1], centre_[2] + t[2]};
  const KTPlatform::KTSimdLevel level = KTPlatform::KTGetSimdLevel();
  if (level == KTPlatform::KTSimdLevel::Scalar) {
    for (const auto& [first, count] : runs_)
      KTMovePoints(level, R, shift, &points_[4 * static_cast<std::size_t>(first)], count, xyz + 3 * first);
    return;
  }
  const double* block = blocks_.data();
  for (const auto& [first, count] : runs_) {
    const unsigned whole = count / 4;
    KTMoveBlocks(R, shift, block, whole, xyz + 3 * first);
    block += 12 * whole;
    const unsigned rest = first + 4 * whole;
    KTMovePoints(level, R, shift, &points_[4 * static_cast<std::size_t>(rest)], count % 4, xyz + 3 * rest);
  }
}

bool KTQuatAdaptor::TransformCoords(const double* vars, double* xyz) const {
  if (vars == nullptr || xyz == nullptr) {
    KTSystem::KTThrow::Error("KTQuatAdaptor::TransformCoords: null array; pass 7 variables and room for %u "
                             "coordinates",
                             NumCoords());
    return false;
  }
  double R[9];
  const bool rotation = RotationMatrix(vars, R);
  Move(R, vars + 4, xyz);
  if (!rotation)
    KTSystem::KTThrow::Warning("KTQuatAdaptor::TransformCoords: quaternion (%g, %g, %g, %g) is no rotation; "
                               "coordinates left unrotated",
                               vars[0], vars[1], vars[2], vars[3]);
  return rotation;
}

double KTQuatAdaptor::operator()(const double* x) { return (*this)(x, nullptr); }

double KTQuatAdaptor::operator()(const double* x, double* grad) {
  if (func_ == nullptr)
    return 0.0;
  double R[9];
  const bool rotation = RotationMatrix(x, R);
  MoveAtoms(R, x + 4, moved_.data());
  if (grad == nullptr)
    return (*func_)(moved_.data());

  std::fill(cartGrad_.begin(), cartGrad_.end(), 0.0);
  const double value = (*func_)(moved_.data(), cartGrad_.data());
  // x' = R p + c + t: dF/dt is the summed Cartesian gradient, dF/dR the sum
  // of g p^T over the points.
  double G[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double gt[3] = {0.0, 0.0, 0.0};
  // Deleted atoms' entries hold a zero gradient, which would add nothing.
  const KTPlatform::KTSimdLevel level = KTPlatform::KTGetSimdLevel();
  for (const auto& [first, count] : runs_) {
    KTAddRigidGradient(level, &cartGrad_[3 * static_cast<std::size_t>(first)],
                       &points_[4 * static_cast<std::size_t>(first)], count, G, gt);
  }
  for (int a = 0; a < 3; ++a)
    grad[4 + a] += gt[a];
  if (rotation)
    AddQuaternionGradient(x, G, grad);
  return value;
}

bool KTQuatAdaptor::CheckVariablesValidity(const double* x) {
  if (x == nullptr || !std::all_of(x, x + 7, [](double v) { return std::isfinite(v); }))
    return false;
  return UsableSquaredNorm(x) > 0.0;
}

KTSystem::KTIterBase<KTOpt::KTFComponent>* KTQuatAdaptor::GetFComponents(const double* x) {
  if (func_ == nullptr || x == nullptr)
    return KTSystem::KTMakeIter(std::vector<KTOpt::KTFComponent>());
  TransformCoords(x, moved_.data());
  return func_->GetFComponents(moved_.data());
}

KTSystem::KTIterBase<KTInteraction>* KTQuatAdaptor::GetInteractions(const KTChem::KTMolBase& mol, const double* x,
                                                                    unsigned mask) const {
  if (func_ == nullptr || x == nullptr)
    return KTSystem::KTMakeIter(std::vector<KTInteraction>());
  std::vector<double> moved(coords_.size());
  TransformCoords(x, moved.data());
  return func_->GetInteractions(mol, moved.data(), mask);
}

} // namespace KTMolPotential
