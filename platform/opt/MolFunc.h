// Functions of a molecule's coordinates: KTOpt functions whose variables are
// 3 doubles per atom index of a molecule that is set up first, with per-atom
// interaction reports.
#pragma once

#include "platform/opt/Func.h"

#include <string>
#include <vector>

namespace KTChem {
class KTAtomBase;
class KTMolBase;
} // namespace KTChem

namespace KTMolPotential {

/// Interaction kinds, as bits of the mask that selects what GetInteractions
/// reports.
namespace KTInteractionType {
constexpr unsigned ShapeOverlap = 0x1000000u;
constexpr unsigned ColorOverlap = 0x2000000u;
} // namespace KTInteractionType

/// One term of a molecular function: which atoms, how much, and its gradient
/// with respect to the first atom's coordinates.
struct KTInteraction {
  std::string name;
  std::vector<const KTChem::KTAtomBase*> atoms;
  double value = 0.0;
  double grad[3] = {0.0, 0.0, 0.0};
};

/// A function of a molecule's coordinates (x[3i..3i+2] for atom index i).
class KTMolFunc : public virtual KTOpt::KTFunc0 {
public:
  /// Prepares the function for this molecule; false when it cannot be used.
  virtual bool Setup(const KTChem::KTMolBase& mol) = 0;
  /// The function's terms at x for mol (set up before), limited to the kinds
  /// in mask (0: all). The caller owns the iterator.
  virtual KTSystem::KTIterBase<KTInteraction>* GetInteractions(const KTChem::KTMolBase& mol, const double* x,
                                                               unsigned mask) const = 0;
};

/// A molecular function with a first derivative.
class KTMolFunc1 : public virtual KTMolFunc, public virtual KTOpt::KTFunc1 {
public:
  using KTOpt::KTFunc1::operator();
};

} // namespace KTMolPotential
