// The molecule model of the platform layer: atoms, bonds, conformers and
// molecules, each carrying generic data by tag (KTSystem::KTBase).
//
// Atoms and bonds have stable indices: deleting an atom leaves a gap in the
// index range until Sweep() renumbers. Coordinates live in conformers as 3
// floats per atom index, so GetMaxAtomIdx() sizes coordinate arrays. The atom
// order (the order of GetAtoms()) is separate from the indices and changes only
// through OrderAtoms() and Sweep().
//
// KTGraphMol is a molecule with one conformation; KTMol holds several
// conformers with one active conformer, which the single-conformation calls
// of KTMolBase read and write.
//
// Hydrogens are either atoms of their own or counted on their heavy atom
// (GetImplicitHCount); KTSuppressHydrogens and KTAddExplicitHydrogens move
// between the two.
#pragma once

#include "platform/system/Base.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KTChem {

class KTMolBase;
class KTMCMolBase;
class KTBondBase;
struct KTMolMirror; // toolkit view of a molecule, cached by the bridge

/// Hybridisation codes, as perceived by KTAssignHybridization.
namespace KTHybridization {
enum : unsigned { Unknown = 0, sp = 1, sp2 = 2, sp3 = 3, sp3d = 4, sp3d2 = 5 };
}

class KTAtomBase : public KTSystem::KTBase {
public:
  unsigned GetIdx() const { return idx_; }
  KTMolBase* GetParent() const { return parent_; }

  unsigned GetAtomicNum() const { return atomicNum_; }
  void SetAtomicNum(unsigned n);
  int GetFormalCharge() const { return formalCharge_; }
  void SetFormalCharge(int charge);
  /// Hydrogens counted on this atom rather than present as atoms.
  unsigned GetImplicitHCount() const { return implicitH_; }
  void SetImplicitHCount(unsigned n);
  unsigned GetIsotope() const { return isotope_; }
  void SetIsotope(unsigned isotope);
  bool IsAromatic() const { return aromatic_; }
  void SetAromatic(bool aromatic);
  /// One of the KTHybridization codes (Unknown until perceived).
  unsigned GetHyb() const { return hyb_; }
  void SetHyb(unsigned hyb) { hyb_ = hyb; }
  /// Radius in Angstrom (0 unless assigned).
  float GetRadius() const { return radius_; }
  void SetRadius(float r) { radius_ = r; }
  float GetPartialCharge() const { return partialCharge_; }
  void SetPartialCharge(float q) { partialCharge_ = q; }
  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int GetIntType() const { return intType_; }
  void SetIntType(int type) { intType_ = type; }

  const std::vector<KTBondBase*>& GetBonds() const { return bonds_; }
  /// Neighbouring atoms, in bond order.
  std::vector<KTAtomBase*> GetNbrs() const;
  /// Number of bonded atoms (explicit hydrogens included).
  unsigned GetDegree() const { return static_cast<unsigned>(bonds_.size()); }
  /// Number of bonded atoms that are not hydrogens.
  unsigned GetHvyDegree() const;
  /// Hydrogen atoms bonded to this atom.
  unsigned GetExplicitHCount() const;
  /// Explicit plus implicit hydrogens.
  unsigned GetTotalHCount() const { return GetExplicitHCount() + implicitH_; }

  bool IsHydrogen() const { return atomicNum_ == 1; }
  bool IsCarbon() const { return atomicNum_ == 6; }
  bool IsNitrogen() const { return atomicNum_ == 7; }
  bool IsOxygen() const { return atomicNum_ == 8; }
  bool IsSulfur() const { return atomicNum_ == 16; }
  bool IsHalogen() const;

private:
  friend class KTMolBase;
  KTAtomBase(KTMolBase* parent, unsigned idx, unsigned atomicNum)
      : parent_(parent), idx_(idx), atomicNum_(atomicNum) {}
  KTAtomBase(const KTAtomBase&) = default;
  void Touch();

  KTMolBase* parent_;
  unsigned idx_;
  unsigned atomicNum_;
  int formalCharge_ = 0;
  unsigned implicitH_ = 0;
  unsigned isotope_ = 0;
  bool aromatic_ = false;
  unsigned hyb_ = KTHybridization::Unknown;
  float radius_ = 0.0f;
  float partialCharge_ = 0.0f;
  std::string name_;
  int intType_ = 0;
  std::vector<KTBondBase*> bonds_;
};

class KTBondBase : public KTSystem::KTBase {
public:
  unsigned GetIdx() const { return idx_; }
  KTAtomBase* GetBgn() const { return bgn_; }
  KTAtomBase* GetEnd() const { return end_; }
  /// The other atom of the bond.
  KTAtomBase* GetNbr(const KTAtomBase* atom) const { return atom == bgn_ ? end_ : bgn_; }
  /// Kekulé bond order 1, 2 or 3.
  unsigned GetOrder() const { return order_; }
  void SetOrder(unsigned order);
  bool IsAromatic() const { return aromatic_; }
  void SetAromatic(bool aromatic);

private:
  friend class KTMolBase;
  KTBondBase(unsigned idx, KTAtomBase* bgn, KTAtomBase* end, unsigned order)
      : idx_(idx), bgn_(bgn), end_(end), order_(order) {}
  KTBondBase(const KTBondBase&) = default;

  unsigned idx_;
  KTAtomBase* bgn_;
  KTAtomBase* end_;
  unsigned order_;
  bool aromatic_ = false;
};

/// SD data: ordered (tag, value) text pairs as in the data section of an SD record.
using KTSDDataPairs = std::vector<std::pair<std::string, std::string>>;

/// One conformation: coordinates for every atom index, a title and SD data.
class KTConfBase : public KTSystem::KTBase {
public:
  unsigned GetIdx() const { return idx_; }
  KTMolBase* GetParent() const { return parent_; }
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  /// Coordinates of one atom of the parent molecule, in Angstrom.
  void GetCoords(const KTAtomBase* atom, float* xyz) const;
  void SetCoords(const KTAtomBase* atom, const float* xyz);
  /// All coordinates as 3 values per atom index (GetMaxAtomIdx() * 3 values;
  /// slots of deleted atoms hold whatever was last there).
  const float* GetCoords() const { return coords_.data(); }
  void GetCoords(double* xyz) const;
  void SetCoords(const float* xyz);
  void SetCoords(const double* xyz);

  KTSDDataPairs& GetSDData() { return sdData_; }
  const KTSDDataPairs& GetSDData() const { return sdData_; }

private:
  friend class KTMolBase;
  KTConfBase(KTMolBase* parent, unsigned idx, std::size_t slots)
      : parent_(parent), idx_(idx), coords_(3 * slots, 0.0f) {}
  KTConfBase(const KTConfBase&) = default;

  KTMolBase* parent_;
  unsigned idx_;
  std::string title_;
  std::vector<float> coords_;
  KTSDDataPairs sdData_;
};

/// A molecule: atoms, bonds, a title, generic data and at least one conformer.
/// Copies are deep. Not thread-safe.
class KTMolBase : public KTSystem::KTBase {
public:
  virtual ~KTMolBase();

  /// Removes atoms, bonds, data, SD data and all conformers but one (empty).
  virtual void Clear();
  /// Becomes a copy of other: with all its conformers when this molecule is
  /// multi-conformer, else with its active conformation.
  void Assign(const KTMolBase& other);
  /// Exchanges everything with other (atoms, bonds, conformers, title, data)
  /// without copying. A single-conformation molecule must not receive more
  /// than one conformer.
  void Swap(KTMolBase& other);
  /// True when there is at least one atom.
  explicit operator bool() const { return !atomOrder_.empty(); }

  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  KTAtomBase* NewAtom(unsigned atomicNum);
  /// Bonds a and b (atoms of this molecule, distinct, not yet bonded);
  /// nullptr otherwise.
  KTBondBase* NewBond(KTAtomBase* a, KTAtomBase* b, unsigned order = 1);
  /// Deletes the atom and its bonds. Its index stays unused until Sweep().
  bool DeleteAtom(KTAtomBase* atom);
  bool DeleteBond(KTBondBase* bond);
  /// Renumbers atoms and bonds 0..n-1 in their current order and compacts
  /// the conformer coordinates.
  void Sweep();
  /// Makes `order` the atom order. It must hold every atom exactly once;
  /// otherwise nothing changes and the result is false.
  bool OrderAtoms(const std::vector<KTAtomBase*>& order);
  /// Appends copies of other's atoms (with their data) and bonds after this
  /// molecule's own, placed where other's active conformation has them, in
  /// every conformer of this molecule. Title and molecule data stay this
  /// molecule's. Appending a molecule to itself appends a second copy.
  void Append(const KTMolBase& other);

  unsigned NumAtoms() const { return static_cast<unsigned>(atomOrder_.size()); }
  unsigned NumBonds() const { return static_cast<unsigned>(bondOrder_.size()); }
  /// Upper bound on atom indices (one past the largest ever handed out since
  /// the last Sweep()).
  unsigned GetMaxAtomIdx() const { return static_cast<unsigned>(atomSlots_.size()); }
  unsigned GetMaxBondIdx() const { return static_cast<unsigned>(bondSlots_.size()); }
  /// Atoms in atom order.
  const std::vector<KTAtomBase*>& GetAtoms() const { return atomOrder_; }
  const std::vector<KTBondBase*>& GetBonds() const { return bondOrder_; }
  /// The atom with that index, or nullptr.
  KTAtomBase* GetAtom(unsigned idx) const;
  KTBondBase* GetBond(const KTAtomBase* a, const KTAtomBase* b) const;

  /// Coordinates of the active conformer.
  KTConfBase& GetActive() { return *confs_[active_]; }
  const KTConfBase& GetActive() const { return *confs_[active_]; }
  void GetCoords(const KTAtomBase* atom, float* xyz) const { GetActive().GetCoords(atom, xyz); }
  void SetCoords(const KTAtomBase* atom, const float* xyz) { GetActive().SetCoords(atom, xyz); }
  const float* GetCoords() const { return GetActive().GetCoords(); }
  void GetCoords(double* xyz) const { GetActive().GetCoords(xyz); }
  void SetCoords(const float* xyz) { GetActive().SetCoords(xyz); }
  void SetCoords(const double* xyz) { GetActive().SetCoords(xyz); }

  /// Dimension the input file declared (0 unknown, 2 or 3).
  unsigned GetDimension() const { return dimension_; }
  void SetDimension(unsigned dim) { dimension_ = dim; }

  /// Toolkit view used for substructure search and perception; built on
  /// first use and dropped by every change of atoms, bonds, elements,
  /// charges or hydrogen counts. Internal to the platform layer.
  KTMolMirror& GetMirror() const;
  void InvalidateMirror() const;
  /// The mirror this molecule will have once its hydrogen atoms are
  /// suppressed, when a reader perceived it that way on the way; null once
  /// anything changes (InvalidateMirror drops it). Copies share it, and
  /// KTSuppressHydrogens makes it the mirror. Internal to the platform layer.
  const std::shared_ptr<const KTMolMirror>& GetHydrogenFreeMirror() const { return hydrogenFreeMirror_; }
  void SetHydrogenFreeMirror(std::shared_ptr<const KTMolMirror> mirror) { hydrogenFreeMirror_ = std::move(mirror); }
  /// Makes a copy of view (of this molecule's atoms in atom order) the mirror.
  void SetMirror(const KTMolMirror& view) const;

protected:
  KTMolBase();
  KTMolBase(const KTMolBase& other, bool allConfs);
  void CopyFrom(const KTMolBase& other, bool allConfs);

  // Conformer storage shared by the single- and multi-conformer forms.
  std::vector<std::unique_ptr<KTConfBase>> confs_;
  std::size_t active_ = 0;
  unsigned nextConfIdx_ = 0;
  KTConfBase* AddConf();

private:
  std::string title_;
  unsigned dimension_ = 0;
  std::vector<std::unique_ptr<KTAtomBase>> atomSlots_; // by index; null when deleted
  std::vector<KTAtomBase*> atomOrder_;
  std::vector<std::unique_ptr<KTBondBase>> bondSlots_;
  std::vector<KTBondBase*> bondOrder_;
  mutable std::unique_ptr<KTMolMirror> mirror_;
  mutable std::shared_ptr<const KTMolMirror> hydrogenFreeMirror_;
};

/// A molecule with one conformation.
class KTGraphMol : public KTMolBase {
public:
  KTGraphMol();
  /// Copies atoms, bonds, data and the active conformation of any molecule.
  KTGraphMol(const KTMolBase& other);
  KTGraphMol(const KTGraphMol& other);
  KTGraphMol& operator=(const KTMolBase& other);
  KTGraphMol& operator=(const KTGraphMol& other);
};

/// Interface of molecules with several conformers.
class KTMCMolBase : public KTMolBase {
public:
  unsigned NumConfs() const { return static_cast<unsigned>(confs_.size()); }
  /// Conformers in conformer order.
  std::vector<KTConfBase*> GetConfs() const;
  KTConfBase* GetConf(unsigned idx) const;
  bool SetActive(const KTConfBase* conf);
  /// A new conformer with the given coordinates (3 per atom index), or a copy
  /// of the active one when xyz is null. It is appended and not made active.
  KTConfBase* NewConf(const float* xyz = nullptr);
  /// Appends the active conformation of another molecule with the same atoms
  /// (same count and element order); nullptr when they differ.
  KTConfBase* NewConf(const KTMolBase& sameGraph);
  /// Deletes a conformer; the last one cannot be deleted.
  bool DeleteConf(KTConfBase* conf);
  /// Reorders the conformers; `order` must hold each exactly once.
  bool OrderConfs(const std::vector<KTConfBase*>& order);

protected:
  KTMCMolBase() = default;
  KTMCMolBase(const KTMolBase& other, bool allConfs) : KTMolBase(other, allConfs) {}
};

/// A multi-conformer molecule.
class KTMol : public KTMCMolBase {
public:
  KTMol();
  /// Copies a molecule with all its conformers (one for a KTGraphMol).
  KTMol(const KTMolBase& other);
  KTMol(const KTMol& other);
  KTMol& operator=(const KTMolBase& other);
  KTMol& operator=(const KTMol& other);
};

/// Joins two molecules: appends src to dst (KTMolBase::Append) and, when
/// src has a title, sets dst's title to dst's, separator and src's (just
/// src's when dst has none). The separator joins titles of merged ligands,
/// "_" by convention.
void KTAddMols(KTMolBase& dst, const KTMolBase& src, const std::string& separator = "_");
/// Appends b to a (KTMolBase::Append); a keeps its title.
KTMolBase& operator+=(KTMolBase& a, const KTMolBase& b);

/// True when both molecules have the same atoms (elements, charges, isotopes
/// in atom order) and the same bonds: the test that groups consecutive file
/// records into conformers of one molecule.
bool KTSameConnectionTable(const KTMolBase& a, const KTMolBase& b);

/// SD data on the active conformer of a molecule (or on a conformer).
bool KTSetSDData(KTMolBase& mol, const std::string& tag, const std::string& value);
bool KTSetSDData(KTConfBase& conf, const std::string& tag, const std::string& value);
std::string KTGetSDData(const KTMolBase& mol, const std::string& tag);
bool KTHasSDData(const KTMolBase& mol, const std::string& tag);
bool KTDeleteSDData(KTMolBase& mol, const std::string& tag);
void KTClearSDData(KTMolBase& mol);

} // namespace KTChem
