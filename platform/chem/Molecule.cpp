/*
 * Implements the molecule model: atom and bond setters, conformer coordinate access, copying,
 * swapping and editing of molecules, conformer management for multi-conformer molecules, and
 * helpers that compare connection tables and edit SD data. Each molecule owns its atoms and bonds
 * through slot vectors indexed by idx_, while separate order vectors hold raw pointers in atom and
 * bond order, so every edit must keep the two in step. Conformer coordinate arrays hold 3 floats
 * per slot, so NewAtom grows every conformer and Sweep compacts them together with the slots.
 * Structural and chemical changes drop the cached toolkit mirror through InvalidateMirror, and
 * GetMirror rebuilds it with KTBuildMirror on next use.
 */
#include "platform/chem/Molecule.h"

#include "platform/chem/RDKitBridge.h"

#include <algorithm>

namespace KTChem {

// ------------------------------------------------------------------ atoms
void KTAtomBase::Touch() {
  // Every chemical setter ends here so the parent's cached mirror cannot describe the old atom; an
  // atom without a parent has no mirror to drop.
  if (parent_)
    parent_->InvalidateMirror();
}

void KTAtomBase::SetAtomicNum(unsigned n) {
  atomicNum_ = n;
  Touch();
}

void KTAtomBase::SetFormalCharge(int charge) {
  formalCharge_ = charge;
  Touch();
}

void KTAtomBase::SetImplicitHCount(unsigned n) {
  implicitH_ = n;
  Touch();
}

void KTAtomBase::SetIsotope(unsigned isotope) {
  isotope_ = isotope;
  Touch();
}

void KTAtomBase::SetAromatic(bool aromatic) {
  aromatic_ = aromatic;
  Touch();
}

// One neighbour per bond, in the order of this atom's bond list.
std::vector<KTAtomBase*> KTAtomBase::GetNbrs() const {
  std::vector<KTAtomBase*> nbrs;
  nbrs.reserve(bonds_.size());
  for (const KTBondBase* b : bonds_)
    nbrs.push_back(b->GetNbr(this));
  return nbrs;
}

unsigned KTAtomBase::GetHvyDegree() const {
  unsigned n = 0;
  // Hydrogens are recognised by atomic number 1 only, so an isotope-labelled hydrogen still counts
  // as hydrogen.
  for (const KTBondBase* b : bonds_)
    n += b->GetNbr(this)->IsHydrogen() ? 0 : 1;
  return n;
}

unsigned KTAtomBase::GetExplicitHCount() const {
  // Derived from degree: an atom with 4 bonds, 1 of them to carbon, has 4 - 1 = 3 explicit
  // hydrogens.
  return GetDegree() - GetHvyDegree();
}

bool KTAtomBase::IsHalogen() const {
  return atomicNum_ == 9 || atomicNum_ == 17 || atomicNum_ == 35 || atomicNum_ == 53 ||
         atomicNum_ == 85;
}

// ------------------------------------------------------------------ bonds
void KTBondBase::SetOrder(unsigned order) {
  // Bonds keep no parent pointer, so the molecule is reached through the begin atom.
  order_ = order;
  if (bgn_->GetParent())
    bgn_->GetParent()->InvalidateMirror();
}

void KTBondBase::SetAromatic(bool aromatic) {
  aromatic_ = aromatic;
  if (bgn_->GetParent())
    bgn_->GetParent()->InvalidateMirror();
}

// ------------------------------------------------------------------ conformers
void KTConfBase::GetCoords(const KTAtomBase* atom, float* xyz) const {
  // Coordinates are addressed by atom index, not by atom order: the atom with index 2 uses floats
  // 6 to 8, so the index must be below the parent's GetMaxAtomIdx.
  const float* c = &coords_[3 * atom->GetIdx()];
  xyz[0] = c[0];
  xyz[1] = c[1];
  xyz[2] = c[2];
}

void KTConfBase::SetCoords(const KTAtomBase* atom, const float* xyz) {
  float* c = &coords_[3 * atom->GetIdx()];
  c[0] = xyz[0];
  c[1] = xyz[1];
  c[2] = xyz[2];
}

void KTConfBase::GetCoords(double* xyz) const {
  // Writes all 3 * GetMaxAtomIdx values, gaps of deleted atoms included; the caller's buffer must
  // hold that many.
  std::copy(coords_.begin(), coords_.end(), xyz);
}

void KTConfBase::SetCoords(const float* xyz) {
  // Reads exactly as many floats as the conformer stores, one triple per atom slot.
  std::copy(xyz, xyz + coords_.size(), coords_.begin());
}

void KTConfBase::SetCoords(const double* xyz) {
  // Doubles are narrowed to float, the storage type of every conformer.
  for (std::size_t i = 0; i < coords_.size(); ++i)
    coords_[i] = static_cast<float>(xyz[i]);
}

// ------------------------------------------------------------------ molecules
KTMolBase::KTMolBase() { AddConf(); }

KTMolBase::KTMolBase(const KTMolBase& other, bool allConfs) { CopyFrom(other, allConfs); }

KTMolBase::~KTMolBase() = default;

KTConfBase* KTMolBase::AddConf() {
  // The new conformer takes the next conformer number and zeroed coordinates for every atom slot;
  // numbers only grow until Clear or a copy resets them.
  confs_.emplace_back(new KTConfBase(this, nextConfIdx_++, atomSlots_.size()));
  return confs_.back().get();
}

void KTMolBase::Clear() {
  ClearData();
  title_.clear();
  dimension_ = 0;
  bondOrder_.clear();
  bondSlots_.clear();
  atomOrder_.clear();
  atomSlots_.clear();
  confs_.clear();
  active_ = 0;
  nextConfIdx_ = 0;
  // Clear always leaves one empty conformer, so GetActive stays valid; nextConfIdx_ was reset
  // first, so it gets number 0.
  AddConf();
  InvalidateMirror();
}

void KTMolBase::CopyFrom(const KTMolBase& other, bool allConfs) {
  if (this == &other)
    return;
  KTSystem::KTBase::operator=(other);
  title_ = other.title_;
  dimension_ = other.dimension_;
  atomSlots_.clear();
  atomOrder_.clear();
  bondSlots_.clear();
  bondOrder_.clear();
  // Slots keep the source's size and positions, so indices and gaps survive: a source with slots 0
  // and 2 in use gives a copy whose slot 1 is null.
  atomSlots_.resize(other.atomSlots_.size());
  for (const KTAtomBase* a : other.atomOrder_) {
    auto* copy = new KTAtomBase(*a);
    copy->parent_ = this;
    // The copied bond list still points into the source molecule, so it is emptied here and
    // rebuilt after the bonds exist.
    copy->bonds_.clear();
    atomSlots_[a->idx_].reset(copy);
    atomOrder_.push_back(copy);
  }
  bondSlots_.resize(other.bondSlots_.size());
  for (const KTBondBase* b : other.bondOrder_) {
    auto* copy = new KTBondBase(*b);
    // Bond ends are re-pointed to this molecule's atoms with the same indices.
    copy->bgn_ = atomSlots_[b->bgn_->idx_].get();
    copy->end_ = atomSlots_[b->end_->idx_].get();
    bondSlots_[b->idx_].reset(copy);
    bondOrder_.push_back(copy);
  }
  // Neighbour lists keep the source's bond order per atom.
  for (const KTAtomBase* a : other.atomOrder_)
    for (const KTBondBase* b : a->bonds_)
      atomSlots_[a->idx_]->bonds_.push_back(bondSlots_[b->idx_].get());

  confs_.clear();
  auto copyConf = [this](const KTConfBase& c) {
    confs_.emplace_back(new KTConfBase(c));
    confs_.back()->parent_ = this;
  };
  if (allConfs) {
    for (const auto& c : other.confs_)
      copyConf(*c);
    active_ = other.active_;
    nextConfIdx_ = other.nextConfIdx_;
  } else {
    // With allConfs false only the active conformation is taken, renumbered 0, and numbering
    // continues at 1.
    copyConf(other.GetActive());
    confs_.back()->idx_ = 0;
    active_ = 0;
    nextConfIdx_ = 1;
  }
  InvalidateMirror();
  // Must follow InvalidateMirror, which also resets the hydrogen-free mirror; the source's one is
  // shared, not copied.
  hydrogenFreeMirror_ = other.hydrogenFreeMirror_;
}

void KTMolBase::Assign(const KTMolBase& other) {
  // A multi-conformer target takes all conformers, a single-conformation one only the active
  // conformation.
  CopyFrom(other, dynamic_cast<const KTMCMolBase*>(this) != nullptr);
}

void KTMolBase::Swap(KTMolBase& other) {
  if (this == &other)
    return;
  // The generic data of the base are exchanged through a temporary copy, as the base has no swap
  // of its own.
  const KTSystem::KTBase data = *this;
  KTSystem::KTBase::operator=(other);
  static_cast<KTSystem::KTBase&>(other) = data;
  title_.swap(other.title_);
  std::swap(dimension_, other.dimension_);
  atomSlots_.swap(other.atomSlots_);
  atomOrder_.swap(other.atomOrder_);
  bondSlots_.swap(other.bondSlots_);
  bondOrder_.swap(other.bondOrder_);
  confs_.swap(other.confs_);
  std::swap(active_, other.active_);
  std::swap(nextConfIdx_, other.nextConfIdx_);
  mirror_.swap(other.mirror_);
  hydrogenFreeMirror_.swap(other.hydrogenFreeMirror_);
  // After the containers move, atoms and conformers still name their old molecule, so every one is
  // pointed at its new owner; bonds hold no parent.
  for (KTMolBase* mol : {this, &other}) {
    for (const auto& atom : mol->atomSlots_)
      if (atom)
        atom->parent_ = mol;
    for (const auto& conf : mol->confs_)
      conf->parent_ = mol;
  }
}

KTAtomBase* KTMolBase::NewAtom(unsigned atomicNum) {
  // New indices are the slot count, so an index freed by DeleteAtom is not handed out again before
  // Sweep.
  const unsigned idx = static_cast<unsigned>(atomSlots_.size());
  atomSlots_.emplace_back(new KTAtomBase(this, idx, atomicNum));
  atomOrder_.push_back(atomSlots_.back().get());
  // Every conformer grows to cover the new slot, with zero coordinates.
  for (auto& c : confs_)
    c->coords_.resize(3 * atomSlots_.size(), 0.0f);
  InvalidateMirror();
  return atomOrder_.back();
}

void KTMolBase::Append(const KTMolBase& other) {
  if (!other)
    return;
  // Copied first: other may be this molecule.
  const std::vector<KTAtomBase*> atoms = other.atomOrder_;
  const std::vector<KTBondBase*> bonds = other.bondOrder_;
  const std::vector<float> xyz(other.GetCoords(), other.GetCoords() + 3 * other.atomSlots_.size());
  std::vector<KTAtomBase*> copies(other.atomSlots_.size(), nullptr);
  for (const KTAtomBase* a : atoms) {
    // NewAtom creates the slot and grows the conformers; the assignment then copies all fields of
    // the source atom, so index, parent and bond list are restored afterwards.
    KTAtomBase* copy = NewAtom(a->atomicNum_);
    const unsigned idx = copy->idx_;
    *copy = *a;
    copy->parent_ = this;
    copy->idx_ = idx;
    copy->bonds_.clear();
    copies[a->idx_] = copy;
    // The source's active coordinates go into every conformer of this molecule.
    for (auto& conf : confs_)
      std::copy(&xyz[3 * a->idx_], &xyz[3 * a->idx_] + 3, &conf->coords_[3 * idx]);
  }
  for (const KTBondBase* b : bonds) {
    // NewBond links the copy into both atoms' bond lists; the assignment that follows overwrites
    // index and ends, which are therefore set again.
    KTBondBase* copy = NewBond(copies[b->bgn_->idx_], copies[b->end_->idx_], b->order_);
    const unsigned idx = copy->idx_;
    *copy = *b;
    copy->idx_ = idx;
    copy->bgn_ = copies[b->bgn_->idx_];
    copy->end_ = copies[b->end_->idx_];
  }
  InvalidateMirror();
}

void KTAddMols(KTMolBase& dst, const KTMolBase& src, const std::string& separator) {
  dst.Append(src);
  // Titles join as dst, separator, src: "A" and "B" give "A_B", an empty dst gives "B", and an
  // empty src leaves dst's title unchanged.
  if (!src.GetTitle().empty())
    dst.SetTitle(dst.GetTitle().empty() ? src.GetTitle() : dst.GetTitle() + separator + src.GetTitle());
}

KTMolBase& operator+=(KTMolBase& a, const KTMolBase& b) {
  a.Append(b);
  return a;
}

KTAtomBase* KTMolBase::GetAtom(unsigned idx) const {
  // Null both beyond the range and for the slot of a deleted atom.
  return idx < atomSlots_.size() ? atomSlots_[idx].get() : nullptr;
}

KTBondBase* KTMolBase::GetBond(const KTAtomBase* a, const KTAtomBase* b) const {
  // A linear scan of a's bond list, so cost grows with a's degree.
  for (KTBondBase* bond : a->bonds_)
    if (bond->GetNbr(a) == b)
      return bond;
  return nullptr;
}

KTBondBase* KTMolBase::NewBond(KTAtomBase* a, KTAtomBase* b, unsigned order) {
  // Self-bonds, atoms of another molecule and a second bond between the same pair are all refused
  // with nullptr.
  if (a == nullptr || b == nullptr || a == b || a->parent_ != this || b->parent_ != this ||
      GetBond(a, b) != nullptr)
    return nullptr;
  const unsigned idx = static_cast<unsigned>(bondSlots_.size());
  bondSlots_.emplace_back(new KTBondBase(idx, a, b, order));
  KTBondBase* bond = bondSlots_.back().get();
  bondOrder_.push_back(bond);
  a->bonds_.push_back(bond);
  b->bonds_.push_back(bond);
  InvalidateMirror();
  return bond;
}

bool KTMolBase::DeleteBond(KTBondBase* bond) {
  // The bond must sit in its own slot of this molecule; a pointer to a bond of another molecule
  // fails here.
  if (bond == nullptr || bond->idx_ >= bondSlots_.size() || bondSlots_[bond->idx_].get() != bond)
    return false;
  for (KTAtomBase* a : {bond->bgn_, bond->end_}) {
    auto& list = a->bonds_;
    list.erase(std::remove(list.begin(), list.end(), bond), list.end());
  }
  bondOrder_.erase(std::remove(bondOrder_.begin(), bondOrder_.end(), bond), bondOrder_.end());
  // Releasing the slot destroys the bond and leaves its index unused until Sweep.
  bondSlots_[bond->idx_].reset();
  InvalidateMirror();
  return true;
}

bool KTMolBase::DeleteAtom(KTAtomBase* atom) {
  if (atom == nullptr || atom->idx_ >= atomSlots_.size() || atomSlots_[atom->idx_].get() != atom)
    return false;
  // DeleteBond removes the bond from this atom's list, so taking the last one each time empties
  // the list.
  while (!atom->bonds_.empty())
    DeleteBond(atom->bonds_.back());
  atomOrder_.erase(std::remove(atomOrder_.begin(), atomOrder_.end(), atom), atomOrder_.end());
  atomSlots_[atom->idx_].reset();
  InvalidateMirror();
  return true;
}

// Renumbering changes no atom, bond or atom order: the mirror stays, with
// its atoms mapped to the new indices.
void KTMolBase::Sweep() {
  if (mirror_) {
    // The new index of an atom is its position in atom order: with order [index 3, index 0],
    // newIdx[3] = 0 and newIdx[0] = 1.
    std::vector<unsigned> newIdx(atomSlots_.size(), 0);
    for (std::size_t i = 0; i < atomOrder_.size(); ++i)
      newIdx[atomOrder_[i]->idx_] = static_cast<unsigned>(i);
    for (unsigned& idx : mirror_->atomIdx)
      idx = newIdx[idx];
  }
  std::vector<std::unique_ptr<KTAtomBase>> atoms;
  atoms.reserve(atomOrder_.size());
  // Coordinates are compacted before the indices change, because the copy reads each atom's old
  // idx_.
  for (auto& c : confs_) {
    std::vector<float> coords(3 * atomOrder_.size());
    for (std::size_t i = 0; i < atomOrder_.size(); ++i)
      std::copy_n(&c->coords_[3 * atomOrder_[i]->idx_], 3, &coords[3 * i]);
    c->coords_.swap(coords);
  }
  for (std::size_t i = 0; i < atomOrder_.size(); ++i) {
    KTAtomBase* a = atomOrder_[i];
    atoms.push_back(std::move(atomSlots_[a->idx_]));
    a->idx_ = static_cast<unsigned>(i);
  }
  atomSlots_.swap(atoms);

  std::vector<std::unique_ptr<KTBondBase>> bonds;
  bonds.reserve(bondOrder_.size());
  for (std::size_t i = 0; i < bondOrder_.size(); ++i) {
    KTBondBase* b = bondOrder_[i];
    bonds.push_back(std::move(bondSlots_[b->idx_]));
    b->idx_ = static_cast<unsigned>(i);
  }
  bondSlots_.swap(bonds);
  // The main mirror was remapped and kept, but the hydrogen-free one is dropped.
  hydrogenFreeMirror_.reset();
}

bool KTMolBase::OrderAtoms(const std::vector<KTAtomBase*>& order) {
  if (order.size() != atomOrder_.size())
    return false;
  // The size check plus no repeated index means every atom appears exactly once.
  std::vector<char> seen(atomSlots_.size(), 0);
  for (const KTAtomBase* a : order) {
    if (a == nullptr || a->parent_ != this || a->idx_ >= atomSlots_.size() ||
        atomSlots_[a->idx_].get() != a || seen[a->idx_])
      return false;
    seen[a->idx_] = 1;
  }
  // Only the order changes; indices and coordinates stay where they are.
  atomOrder_ = order;
  InvalidateMirror();
  return true;
}

KTMolMirror& KTMolBase::GetMirror() const {
  // Built on first request and kept until an edit invalidates it.
  if (!mirror_)
    mirror_ = KTBuildMirror(*this);
  return *mirror_;
}

void KTMolBase::InvalidateMirror() const {
  mirror_.reset();
  hydrogenFreeMirror_.reset();
}

void KTMolBase::SetMirror(const KTMolMirror& view) const { mirror_ = std::make_unique<KTMolMirror>(view); }

// ------------------------------------------------------------------ concrete molecules
KTGraphMol::KTGraphMol() = default;
KTGraphMol::KTGraphMol(const KTMolBase& other) : KTMolBase(other, false) {}
KTGraphMol::KTGraphMol(const KTGraphMol& other) : KTMolBase(other, false) {}

KTGraphMol& KTGraphMol::operator=(const KTMolBase& other) {
  CopyFrom(other, false);
  return *this;
}

KTGraphMol& KTGraphMol::operator=(const KTGraphMol& other) {
  CopyFrom(other, false);
  return *this;
}

KTMol::KTMol() = default;
KTMol::KTMol(const KTMolBase& other) : KTMCMolBase(other, true) {}
KTMol::KTMol(const KTMol& other) : KTMCMolBase(other, true) {}

KTMol& KTMol::operator=(const KTMolBase& other) {
  CopyFrom(other, true);
  return *this;
}

KTMol& KTMol::operator=(const KTMol& other) {
  CopyFrom(other, true);
  return *this;
}

std::vector<KTConfBase*> KTMCMolBase::GetConfs() const {
  std::vector<KTConfBase*> list;
  list.reserve(confs_.size());
  for (const auto& c : confs_)
    list.push_back(c.get());
  return list;
}

// Looks up the conformer number, which can differ from its position after deletions or reordering.
KTConfBase* KTMCMolBase::GetConf(unsigned idx) const {
  for (const auto& c : confs_)
    if (c->GetIdx() == idx)
      return c.get();
  return nullptr;
}

// active_ holds a position in confs_, found by pointer.
bool KTMCMolBase::SetActive(const KTConfBase* conf) {
  for (std::size_t i = 0; i < confs_.size(); ++i)
    if (confs_[i].get() == conf) {
      active_ = i;
      return true;
    }
  return false;
}

KTConfBase* KTMCMolBase::NewConf(const float* xyz) {
  const KTConfBase& source = GetActive();
  // xyz must hold 3 * GetMaxAtomIdx floats, laid out by atom index.
  std::vector<float> coords = xyz ? std::vector<float>(xyz, xyz + 3 * GetMaxAtomIdx())
                                  : std::vector<float>(source.GetCoords(),
                                                       source.GetCoords() + 3 * GetMaxAtomIdx());
  KTConfBase* conf = AddConf();
  conf->SetCoords(coords.data());
  return conf;
}

KTConfBase* KTMCMolBase::NewConf(const KTMolBase& sameGraph) {
  // Atoms are matched position by position in atom order; coordinates go to this molecule's
  // indices, so gaps in either index range do not matter.
  if (sameGraph.NumAtoms() != NumAtoms())
    return nullptr;
  std::vector<float> coords(3 * GetMaxAtomIdx(), 0.0f);
  const auto& mine = GetAtoms();
  const auto& theirs = sameGraph.GetAtoms();
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (mine[i]->GetAtomicNum() != theirs[i]->GetAtomicNum())
      return nullptr;
    sameGraph.GetCoords(theirs[i], &coords[3 * mine[i]->GetIdx()]);
  }
  KTConfBase* conf = NewConf(coords.data());
  conf->SetTitle(sameGraph.GetActive().GetTitle());
  conf->GetSDData() = sameGraph.GetActive().GetSDData();
  return conf;
}

bool KTMCMolBase::DeleteConf(KTConfBase* conf) {
  if (confs_.size() <= 1)
    return false;
  for (std::size_t i = 0; i < confs_.size(); ++i)
    if (confs_[i].get() == conf) {
      confs_.erase(confs_.begin() + static_cast<std::ptrdiff_t>(i));
      // The active position follows its conformer: with 3 conformers and active 2, deleting
      // position 0 gives active 1; deleting the last while it is active steps back one.
      if (active_ > i || active_ >= confs_.size())
        active_ = active_ > 0 ? active_ - 1 : 0;
      return true;
    }
  return false;
}

bool KTMCMolBase::OrderConfs(const std::vector<KTConfBase*>& order) {
  if (order.size() != confs_.size())
    return false;
  std::vector<std::size_t> positions;
  for (const KTConfBase* c : order) {
    // Each pointer must be one of this molecule's conformers and not repeat a position already
    // taken.
    auto it = std::find_if(confs_.begin(), confs_.end(),
                           [c](const std::unique_ptr<KTConfBase>& p) { return p.get() == c; });
    const auto pos = static_cast<std::size_t>(it - confs_.begin());
    if (it == confs_.end() || std::find(positions.begin(), positions.end(), pos) != positions.end())
      return false;
    positions.push_back(pos);
  }
  // The active conformer is remembered by pointer so the same conformer stays active after
  // reordering.
  const KTConfBase* active = &GetActive();
  std::vector<std::unique_ptr<KTConfBase>> sorted;
  for (std::size_t pos : positions)
    sorted.push_back(std::move(confs_[pos]));
  confs_.swap(sorted);
  SetActive(active);
  return true;
}

// ------------------------------------------------------------------ helpers
bool KTSameConnectionTable(const KTMolBase& a, const KTMolBase& b) {
  // A position-by-position comparison in atom order, not a search for an isomorphism: the same
  // molecule with atoms listed differently is reported as different.
  if (a.NumAtoms() != b.NumAtoms() || a.NumBonds() != b.NumBonds())
    return false;
  const auto& atomsA = a.GetAtoms();
  const auto& atomsB = b.GetAtoms();
  std::vector<unsigned> position(a.GetMaxAtomIdx(), 0), positionB(b.GetMaxAtomIdx(), 0);
  for (std::size_t i = 0; i < atomsA.size(); ++i) {
    const KTAtomBase* x = atomsA[i];
    const KTAtomBase* y = atomsB[i];
    // Besides element, charge and isotope, implicit hydrogen counts and degrees must match too.
    if (x->GetAtomicNum() != y->GetAtomicNum() || x->GetFormalCharge() != y->GetFormalCharge() ||
        x->GetIsotope() != y->GetIsotope() || x->GetImplicitHCount() != y->GetImplicitHCount() ||
        x->GetDegree() != y->GetDegree())
      return false;
    position[x->GetIdx()] = static_cast<unsigned>(i);
    positionB[y->GetIdx()] = static_cast<unsigned>(i);
  }
  for (std::size_t i = 0; i < atomsA.size(); ++i)
    for (const KTBondBase* bond : atomsA[i]->GetBonds()) {
      // The neighbour's position in A's atom order picks the atom of B at that position, whose
      // bond to B's atom i must exist with the same order.
      const KTAtomBase* nbr = atomsB[position[bond->GetNbr(atomsA[i])->GetIdx()]];
      const KTBondBase* other = b.GetBond(atomsB[i], nbr);
      if (other == nullptr || other->GetOrder() != bond->GetOrder())
        return false;
    }
  return true;
}

bool KTSetSDData(KTConfBase& conf, const std::string& tag, const std::string& value) {
  // Empty tags and tags with angle brackets or line breaks are refused, since they could not be
  // written on an SD data header line.
  if (tag.empty() || tag.find_first_of("<>\n\r") != std::string::npos)
    return false;
  // An existing tag keeps its place and gets the new value; a new tag goes last.
  for (auto& pair : conf.GetSDData())
    if (pair.first == tag) {
      pair.second = value;
      return true;
    }
  conf.GetSDData().emplace_back(tag, value);
  return true;
}

bool KTSetSDData(KTMolBase& mol, const std::string& tag, const std::string& value) {
  return KTSetSDData(mol.GetActive(), tag, value);
}

std::string KTGetSDData(const KTMolBase& mol, const std::string& tag) {
  // The first pair with the tag wins; an absent tag also gives an empty string, which only
  // KTHasSDData tells apart from an empty value.
  for (const auto& pair : mol.GetActive().GetSDData())
    if (pair.first == tag)
      return pair.second;
  return std::string();
}

bool KTHasSDData(const KTMolBase& mol, const std::string& tag) {
  for (const auto& pair : mol.GetActive().GetSDData())
    if (pair.first == tag)
      return true;
  return false;
}

bool KTDeleteSDData(KTMolBase& mol, const std::string& tag) {
  auto& list = mol.GetActive().GetSDData();
  const auto before = list.size();
  // Removes every pair with the tag, and reports true when at least one was removed.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&tag](const auto& pair) { return pair.first == tag; }),
             list.end());
  return list.size() != before;
}

void KTClearSDData(KTMolBase& mol) { mol.GetActive().GetSDData().clear(); }

} // namespace KTChem
