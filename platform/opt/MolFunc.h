// Functions of a molecule's coordinates: KTOpt functions whose variables are
// 3 doubles per atom index of a molecule that is set up first, with per-atom
// interaction reports.
#pragma once

#include "platform/opt/Func.h"
#include "platform/system/Predicates.h"

#include <memory>

#include <string>
#include <vector>

namespace KTChem {
class KTAtomBase;
class KTBondBase;
class KTConfBase;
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

/// Selection predicates kept by a molecular function: which atoms, atom
/// pairs, bonds and interactions it should consider. Copies take copies of
/// the predicates.
class KTMolFuncPredicates {
public:
  KTMolFuncPredicates() = default;
  KTMolFuncPredicates(const KTMolFuncPredicates& other);
  KTMolFuncPredicates& operator=(const KTMolFuncPredicates& other);
  ~KTMolFuncPredicates();

  std::unique_ptr<KTSystem::KTUnaryPredicate<KTChem::KTAtomBase>> atoms;
  std::unique_ptr<KTSystem::KTBinaryPredicate<KTChem::KTAtomBase>> atomPairs;
  std::unique_ptr<KTSystem::KTUnaryPredicate<KTChem::KTBondBase>> bonds;
  std::unique_ptr<KTSystem::KTUnaryPredicate<KTInteraction>> interactions;
};

/// A function of a molecule's coordinates (x[3i..3i+2] for atom index i).
///
/// Besides the molecule it is set up for, it keeps selection predicates and a
/// verbose flag. Functions made of per-atom or per-pair terms consult the
/// predicates; functions without such terms, like the overlap functions,
/// evaluate everything and leave them unread.
class KTMolFunc : public virtual KTOpt::KTFunc0 {
public:
  KTMolFunc() = default;
  // Copy only: a virtual base may be assigned more than once, which a move
  // would turn into the loss of the predicates.
  KTMolFunc(const KTMolFunc&) = default;
  KTMolFunc& operator=(const KTMolFunc&) = default;

  /// Prepares the function for this molecule; false when it cannot be used.
  virtual bool Setup(const KTChem::KTMolBase& mol) = 0;
  /// Prepares the function for one conformer: Setup with the conformer's
  /// molecule as it stands in that conformer. False for a conformer that
  /// belongs to no molecule.
  virtual bool SetupConf(const KTChem::KTConfBase& conf);
  /// The function's terms at x for mol (set up before), limited to the kinds
  /// in mask (0: all). The caller owns the iterator.
  virtual KTSystem::KTIterBase<KTInteraction>* GetInteractions(const KTChem::KTMolBase& mol, const double* x,
                                                               unsigned mask) const = 0;
  /// Drops the predicates and turns verbose reporting off.
  virtual void Clear();

  /// Keep a copy of a selection predicate, replacing the previous one of its
  /// kind.
  void Set(const KTSystem::KTUnaryPredicate<KTChem::KTAtomBase>& atoms);
  void Set(const KTSystem::KTBinaryPredicate<KTChem::KTAtomBase>& atomPairs);
  void Set(const KTSystem::KTUnaryPredicate<KTChem::KTBondBase>& bonds);
  void Set(const KTSystem::KTUnaryPredicate<KTInteraction>& interactions);
  void ClearPredicates();
  /// The kept predicates (null pointers where none was set).
  const KTMolFuncPredicates& GetPredicates() const { return predicates_; }

  void SetVerbose(bool verbose) { verbose_ = verbose; }
  bool GetVerbose() const { return verbose_; }

private:
  KTMolFuncPredicates predicates_;
  bool verbose_ = false;
};

/// A molecular function with a first derivative.
class KTMolFunc1 : public virtual KTMolFunc, public virtual KTOpt::KTFunc1 {
public:
  KTMolFunc1() = default;
  KTMolFunc1(const KTMolFunc1&) = default;
  KTMolFunc1& operator=(const KTMolFunc1&) = default;
  using KTOpt::KTFunc1::operator();
};

/// A molecular function with first and second derivatives.
class KTMolFunc2 : public virtual KTMolFunc1, public virtual KTOpt::KTFunc2 {
public:
  KTMolFunc2() = default;
  KTMolFunc2(const KTMolFunc2&) = default;
  KTMolFunc2& operator=(const KTMolFunc2&) = default;
  using KTOpt::KTFunc2::operator();
};

} // namespace KTMolPotential
