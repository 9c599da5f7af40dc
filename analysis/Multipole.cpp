// KTMultipole: a shape dissimilarity from the multipoles of KTCalcShapeMultipoles.

#include "ktshape/analysis.h"

#include "platform/chem/Molecule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KTShape {

namespace {

constexpr unsigned numComponents = 14;

// Signs of components 4..13 (xxx, yyy, zzz, xxy, xxz, xyy, yyz, xzz, yzz,
// xyz in the principal frame) under the frame's identity and its three
// 180-degree turns (about z, x and y); the size and the second moments never
// change sign.
constexpr float signPatterns[4][10] = {
    {+1, +1, +1, +1, +1, +1, +1, +1, +1, +1},
    {-1, -1, +1, -1, +1, -1, +1, -1, -1, +1},
    {+1, -1, -1, -1, -1, +1, -1, +1, -1, +1},
    {-1, +1, -1, +1, -1, -1, -1, -1, +1, +1},
};

// The multipoles of one conformer, brought to comparable scales: the square
// root of the self-overlap (a length^(3/2) that grows with size like the
// moments do) and half the octupoles. False when they cannot be computed.
bool TransformedMultipoles(KTChem::KTMCMolBase& mol, KTChem::KTConfBase* conf, float* row) {
  mol.SetActive(conf);
  if (!KTCalcShapeMultipoles(mol, row, 1, false))
    return false;
  row[0] = std::sqrt(row[0]);
  for (unsigned i = 4; i < numComponents; ++i)
    row[i] *= 0.5f;
  return true;
}

float L1Distance(const float* fit, const float* ref, const float* signs) {
  float sum = 0.0f;
  for (unsigned i = 0; i < 4; ++i)
    sum += std::fabs(fit[i] - ref[i]);
  for (unsigned i = 4; i < numComponents; ++i)
    sum += std::fabs(signs[i - 4] * fit[i] - ref[i]);
  return sum;
}

} // namespace

KTMultipole::KTMultipole(const KTChem::KTMCMolBase& ref) { SetRefMol(ref); }

void KTMultipole::SetRefMol(const KTChem::KTMCMolBase& ref) {
  refMultipoles_.clear();
  numRefConfs_ = 0;
  KTChem::KTMol copy(ref);
  for (KTChem::KTConfBase* conf : copy.GetConfs()) {
    float row[numComponents] = {};
    if (!TransformedMultipoles(copy, conf, row))
      continue;
    refMultipoles_.insert(refMultipoles_.end(), row, row + numComponents);
    ++numRefConfs_;
  }
}

float KTMultipole::Score(const KTChem::KTMCMolBase& fit) const {
  float best = std::numeric_limits<float>::max();
  KTChem::KTMol copy(fit);
  unsigned looked = 0;
  for (KTChem::KTConfBase* conf : copy.GetConfs()) {
    if (looked++ == maxFitConfs_)
      break;
    float row[numComponents] = {};
    if (!TransformedMultipoles(copy, conf, row))
      continue;
    for (unsigned r = 0; r < numRefConfs_; ++r)
      for (const float* signs : signPatterns)
        best = std::min(best, L1Distance(row, &refMultipoles_[numComponents * r], signs));
  }
  return best;
}

} // namespace KTShape
