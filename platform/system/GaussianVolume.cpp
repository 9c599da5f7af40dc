#include "platform/system/GaussianVolume.h"

#include "platform/chem/Molecule.h"
#include "platform/system/GaussianGrid.h"
#include "platform/system/Throw.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <string>

namespace KTSystem {

namespace {

constexpr double pi = 3.14159265358979323846;
// Used when relativeCutoff is 0. Measured against a cut-off of 1e-9 on the
// drugs and CDK2 ligands of the tests, with and without hydrogens: 1e-5
// leaves out at most 2e-5 of the volume, 1e-4 up to 1.1e-4 in half the time,
// 1e-6 1.7e-6 in one and a half times the time.
constexpr double defaultRelativeCutoff = 1e-5;

// Integral of exp(logWeight - alpha |r - c|^2) over space.
inline double TermVolume(double logWeight, double alpha) {
  const double s = pi / alpha;
  return std::exp(logWeight) * s * std::sqrt(s);
}

} // namespace

void Gaussian::Flatten(const std::vector<KTGaussianSphere>& spheres) {
  const double kappa = KTGetKappa(prefactor);
  atoms_.clear();
  for (const KTGaussianSphere& s : spheres) {
    const double r = s.radius + probeRadius;
    if (r >= minRadius && r > 0.0)
      atoms_.push_back({s.x, s.y, s.z, KTGetWidth(kappa, r)});
  }
}

// Neighbour lists in compressed rows: the atoms j > i whose pair intersection
// with i reaches the cut-off, ascending. Atoms are swept in x order so that
// only pairs within the largest possible reach are looked at.
void Gaussian::FindNeighbours(double cutoff) {
  const unsigned n = static_cast<unsigned>(atoms_.size());
  double minAlpha = atoms_[0].alpha;
  for (const Atom& a : atoms_)
    minAlpha = std::min(minAlpha, a.alpha);
  // The widest pair, two of the softest atoms, reaches furthest.
  const double logP2 = 2.0 * std::log(static_cast<double>(prefactor));
  const double widest = TermVolume(logP2, 2.0 * minAlpha);
  const double reach2 = widest > cutoff ? std::log(widest / cutoff) / (0.5 * minAlpha) : 0.0;
  const double reach = std::sqrt(reach2);

  order_.resize(n);
  for (unsigned i = 0; i < n; ++i)
    order_[i] = i;
  std::sort(order_.begin(), order_.end(), [&](unsigned a, unsigned b) { return atoms_[a].x < atoms_[b].x; });

  neighbourStart_.assign(n + 1, 0);
  pairs_.clear();
  for (unsigned oi = 0; oi < n; ++oi) {
    const Atom& a = atoms_[order_[oi]];
    for (unsigned oj = oi + 1; oj < n && atoms_[order_[oj]].x - a.x <= reach; ++oj) {
      const Atom& b = atoms_[order_[oj]];
      const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      const double d2 = dx * dx + dy * dy + dz * dz;
      if (d2 > reach2)
        continue;
      const double alpha = a.alpha + b.alpha;
      if (TermVolume(logP2 - a.alpha * b.alpha / alpha * d2, alpha) < cutoff)
        continue;
      const unsigned low = std::min(order_[oi], order_[oj]), high = std::max(order_[oi], order_[oj]);
      pairs_.push_back(low);
      pairs_.push_back(high);
      ++neighbourStart_[low + 1];
    }
  }
  for (unsigned i = 0; i < n; ++i)
    neighbourStart_[i + 1] += neighbourStart_[i];
  neighbours_.resize(neighbourStart_[n]);
  order_.assign(neighbourStart_.begin(), neighbourStart_.end() - 1); // next free slot of each row
  for (std::size_t p = 0; p < pairs_.size(); p += 2)
    neighbours_[order_[pairs_[p]]++] = pairs_[p + 1];
  for (unsigned i = 0; i < n; ++i)
    std::sort(neighbours_.begin() + neighbourStart_[i], neighbours_.begin() + neighbourStart_[i + 1]);
}

// Inclusion-exclusion: sum over atom sets S of (-1)^(|S|+1) times the
// integral of prod_{i in S} g_i. The product of Gaussians is the Gaussian
// exp(logWeight - A |r - C|^2) with A the summed exponents, C their
// exponent-weighted centre and logWeight = |S| log p - K, where adding atom j
// to S raises K by A alpha_j / (A + alpha_j) |C - c_j|^2. Sets are visited
// depth first in ascending atom order; a set is extended only by atoms that
// overlap every member (its candidate list is cut down by each new member's
// neighbours), and a set whose term falls below the cut-off is dropped with
// its supersets. Returns the signed sum over the proper supersets of t's set
// built from candidates_[begin, end), with t's set counted positive.
double Gaussian::SumSupersets(const Term& t, unsigned order, std::size_t begin, std::size_t end, double cutoff) {
  double sum = 0.0;
  for (std::size_t c = begin; c < end; ++c) {
    const unsigned j = candidates_[c];
    const Atom& b = atoms_[j];
    const double dx = t.x - b.x, dy = t.y - b.y, dz = t.z - b.z;
    Term u;
    u.alpha = t.alpha + b.alpha;
    u.logWeight = t.logWeight + logPrefactor_ - t.alpha * b.alpha / u.alpha * (dx * dx + dy * dy + dz * dz);
    const double volume = TermVolume(u.logWeight, u.alpha);
    if (volume < cutoff)
      continue;
    sum -= volume;
    if (maxOrder != 0 && order + 1 >= maxOrder)
      continue;
    u.x = (t.alpha * t.x + b.alpha * b.x) / u.alpha;
    u.y = (t.alpha * t.y + b.alpha * b.y) / u.alpha;
    u.z = (t.alpha * t.z + b.alpha * b.z) / u.alpha;
    const std::size_t next = candidates_.size();
    AppendCommonNeighbours(c + 1, end, j);
    if (candidates_.size() > next)
      sum -= SumSupersets(u, order + 1, next, candidates_.size(), cutoff);
    candidates_.resize(next);
  }
  return sum;
}

// Appends the candidates in [begin, end) that are also neighbours of j; both
// lists ascend. Indices, not iterators: appending may move the storage.
void Gaussian::AppendCommonNeighbours(std::size_t begin, std::size_t end, unsigned j) {
  unsigned q = neighbourStart_[j];
  const unsigned qEnd = neighbourStart_[j + 1];
  for (std::size_t p = begin; p < end && q < qEnd;) {
    const unsigned a = candidates_[p], b = neighbours_[q];
    if (a < b)
      ++p;
    else if (b < a)
      ++q;
    else {
      candidates_.push_back(a);
      ++p;
      ++q;
    }
  }
}

double Gaussian::Volume(const std::vector<KTGaussianSphere>& spheres) {
  Flatten(spheres);
  if (atoms_.empty())
    return 0.0;
  logPrefactor_ = std::log(static_cast<double>(prefactor));
  double smallest = TermVolume(logPrefactor_, atoms_[0].alpha);
  for (const Atom& a : atoms_)
    smallest = std::min(smallest, TermVolume(logPrefactor_, a.alpha));
  const double cutoff = (relativeCutoff > 0.0f ? relativeCutoff : defaultRelativeCutoff) * smallest;
  FindNeighbours(cutoff);
  double total = 0.0;
  const unsigned n = static_cast<unsigned>(atoms_.size());
  for (unsigned i = 0; i < n; ++i) {
    const Atom& a = atoms_[i];
    const Term single{a.alpha, a.x, a.y, a.z, logPrefactor_};
    total += TermVolume(logPrefactor_, a.alpha);
    if (maxOrder == 1)
      continue;
    candidates_.assign(neighbours_.begin() + neighbourStart_[i], neighbours_.begin() + neighbourStart_[i + 1]);
    total += SumSupersets(single, 1, 0, candidates_.size(), cutoff);
  }
  return std::max(total, static_cast<double>(minVolume));
}

// Third moments are accumulated in this order; a component's powers of x, y
// and z decide how a turn of the frame changes its sign.
constexpr unsigned octupolePowers[10][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                                            {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};

bool Gaussian::Multipoles(const std::vector<KTGaussianSphere>& spheres, float out[14]) {
  Flatten(spheres);
  if (atoms_.empty())
    return false;
  const double logP = std::log(static_cast<double>(prefactor));
  // Each Gaussian is a normal distribution of mass w = p (pi/alpha)^(3/2)
  // and variance 1/(2 alpha) along every axis.
  double mass = 0.0, selfOverlap = 0.0;
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  for (const Atom& a : atoms_) {
    const double w = TermVolume(logP, a.alpha);
    mass += w;
    centroid += w * Eigen::Vector3d(a.x, a.y, a.z);
    for (const Atom& b : atoms_) {
      const double alpha = a.alpha + b.alpha;
      const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      selfOverlap += TermVolume(2.0 * logP - a.alpha * b.alpha / alpha * (dx * dx + dy * dy + dz * dz), alpha);
    }
  }
  centroid /= mass;
  Eigen::Matrix3d second = Eigen::Matrix3d::Zero();
  for (const Atom& a : atoms_) {
    const Eigen::Vector3d d = Eigen::Vector3d(a.x, a.y, a.z) - centroid;
    second += TermVolume(logP, a.alpha) * (d * d.transpose() + Eigen::Matrix3d::Identity() / (2.0 * a.alpha));
  }
  second /= mass;
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(second);
  // Largest moment first, and z = x cross y so that the frame is a rotation.
  Eigen::Matrix3d frame;
  frame.col(0) = solver.eigenvectors().col(2);
  frame.col(1) = solver.eigenvectors().col(1);
  frame.col(2) = frame.col(0).cross(frame.col(1));

  // E[(d + e)_a (d + e)_b (d + e)_c] of a normal variable e about d: the
  // product of the offsets plus the variance times the offsets along the
  // paired axes.
  double third[3][3][3] = {};
  for (const Atom& a : atoms_) {
    const Eigen::Vector3d d = frame.transpose() * (Eigen::Vector3d(a.x, a.y, a.z) - centroid);
    const double w = TermVolume(logP, a.alpha) / mass, variance = 1.0 / (2.0 * a.alpha);
    for (unsigned i = 0; i < 3; ++i)
      for (unsigned j = 0; j < 3; ++j)
        for (unsigned k = 0; k < 3; ++k)
          third[i][j][k] += w * (d[i] * d[j] * d[k] +
                                 variance * (d[i] * (j == k) + d[j] * (i == k) + d[k] * (i == j)));
  }
  if (irreducibleOctopoles) {
    // Less the traces: T_ijk - (delta_ij v_k + delta_ik v_j + delta_jk v_i) / 5
    // with v_i = T_imm, which leaves a tensor whose every trace is zero.
    double trace[3];
    for (unsigned i = 0; i < 3; ++i)
      trace[i] = third[i][0][0] + third[i][1][1] + third[i][2][2];
    for (unsigned i = 0; i < 3; ++i)
      for (unsigned j = 0; j < 3; ++j)
        for (unsigned k = 0; k < 3; ++k)
          third[i][j][k] -= ((i == j) * trace[k] + (i == k) * trace[j] + (j == k) * trace[i]) / 5.0;
  }
  double octupole[10];
  for (unsigned c = 0; c < 10; ++c) {
    unsigned axes[3], n = 0;
    for (unsigned axis = 0; axis < 3; ++axis)
      for (unsigned p = 0; p < octupolePowers[c][axis]; ++p)
        axes[n++] = axis;
    octupole[c] = third[axes[0]][axes[1]][axes[2]];
  }
  // Turn the frame (by 180 degrees about one axis, which flips the other two)
  // so that xxx and yyy are not negative.
  const double flipX = octupole[0] < 0.0 ? -1.0 : 1.0, flipY = octupole[1] < 0.0 ? -1.0 : 1.0;
  const double flip[3] = {flipX, flipY, flipX * flipY};
  out[0] = static_cast<float>(selfOverlap);
  for (unsigned axis = 0; axis < 3; ++axis)
    out[1 + axis] = static_cast<float>(solver.eigenvalues()[2 - axis]);
  for (unsigned c = 0; c < 10; ++c) {
    double sign = 1.0;
    for (unsigned axis = 0; axis < 3; ++axis)
      if (octupolePowers[c][axis] % 2 == 1)
        sign *= flip[axis];
    out[4 + c] = static_cast<float>(sign * octupole[c]);
  }
  return true;
}

// ------------------------------------------------------------------ molecules

namespace {

// The conformer the calculator reads: the active one, or the numbered
// conformer of a multi-conformer molecule. Null (after an error) when that
// conformer does not exist.
const KTChem::KTConfBase* ChosenConformer(const Gaussian& calc, const KTChem::KTMolBase& mol) {
  if (calc.conformer < 0)
    return &mol.GetActive();
  const auto* multi = dynamic_cast<const KTChem::KTMCMolBase*>(&mol);
  const KTChem::KTConfBase* conf = multi ? multi->GetConf(static_cast<unsigned>(calc.conformer)) : nullptr;
  if (!conf)
    KTThrow::Error("KTSystem::Gaussian: molecule has no conformer %d; set conformer to -1 for the active one",
                   calc.conformer);
  return conf;
}

bool Included(const KTChem::KTAtomBase* atom, bool withHydrogens) {
  return atom->GetAtomicNum() != 0 && (withHydrogens || !atom->IsHydrogen());
}

KTGaussianSphere AtomSphere(const KTChem::KTConfBase& conf, const KTChem::KTAtomBase* atom) {
  float xyz[3];
  conf.GetCoords(atom, xyz);
  return {xyz[0], xyz[1], xyz[2], atom->GetRadius()};
}

// Atom spheres and/or bond-midpoint spheres of the included atoms.
bool CollectSpheres(const Gaussian& calc, const KTChem::KTMolBase& mol, bool withHydrogens, bool atoms, bool bonds,
                    std::vector<KTGaussianSphere>& spheres) {
  const KTChem::KTConfBase* conf = ChosenConformer(calc, mol);
  if (!conf)
    return false;
  if (atoms)
    for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
      if (Included(atom, withHydrogens))
        spheres.push_back(AtomSphere(*conf, atom));
  if (bonds)
    for (const KTChem::KTBondBase* bond : mol.GetBonds()) {
      if (!Included(bond->GetBgn(), withHydrogens) || !Included(bond->GetEnd(), withHydrogens))
        continue;
      const KTGaussianSphere a = AtomSphere(*conf, bond->GetBgn()), b = AtomSphere(*conf, bond->GetEnd());
      spheres.push_back({0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z), 0.5 * (a.radius + b.radius)});
    }
  return true;
}

double MoleculeVolume(Gaussian& calc, const KTChem::KTMolBase& mol, bool withHydrogens) {
  std::vector<KTGaussianSphere> spheres;
  if (!CollectSpheres(calc, mol, withHydrogens, true, false, spheres))
    return 0.0;
  return calc.Volume(spheres);
}

int MoleculeMultipoles(Gaussian& calc, const KTChem::KTMolBase& mol, const char* mode, bool withHydrogens,
                       float* out) {
  const std::string word = mode ? mode : "";
  if (word != "atoms" && word != "bonds" && word != "full") {
    KTThrow::Error("KTSystem::Gaussian: unknown multipole mode \"%s\"; use atoms, bonds or full", word.c_str());
    return 0;
  }
  std::vector<KTGaussianSphere> spheres;
  if (!CollectSpheres(calc, mol, withHydrogens, word != "bonds", word != "atoms", spheres))
    return 0;
  return calc.Multipoles(spheres, out) ? 1 : 0;
}

} // namespace

double kt_calculate_volume_with_hydrogens(Gaussian& calc, const KTChem::KTMolBase& mol) {
  return MoleculeVolume(calc, mol, true);
}

double kt_calculate_volume_no_hydrogens(Gaussian& calc, const KTChem::KTMolBase& mol) {
  return MoleculeVolume(calc, mol, false);
}

int kt_calculate_shape_multipoles_with_hydrogens(Gaussian& calc, const KTChem::KTMolBase& mol, const char* mode,
                                                 float* out) {
  return MoleculeMultipoles(calc, mol, mode, true, out);
}

int kt_calculate_shape_multipoles(Gaussian& calc, const KTChem::KTMolBase& mol, const char* mode, float* out) {
  return MoleculeMultipoles(calc, mol, mode, false, out);
}

} // namespace KTSystem
