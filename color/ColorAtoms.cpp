// Colour atoms on molecules: their data items, the identifiers that tie them
// to their parents, placement, perception and removal.
#include "ktshape/coloratoms.h"

#include "color/ColorAtomFrames.h"
#include "color/ColorForceFieldImpl.h"
#include "platform/chem/Elements.h"
#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

#include <type_traits>

namespace KTShape {

using KTChem::KTAtomBase;
using KTChem::KTConfBase;
using KTChem::KTMCMolBase;
using KTChem::KTMolBase;

// ------------------------------------------------------------------ tags
unsigned KTGetColorAtomTag() {
  // Each tag name is resolved once and kept in a function-local static. Later calls return the
  // same number without calling KTGetTag again.
  static const unsigned tag = KTSystem::KTGetTag("shape_color_atom");
  return tag;
}

unsigned KTGetColorParentTag() {
  static const unsigned tag = KTSystem::KTGetTag("color_match");
  return tag;
}

unsigned KTGetColorStringTag() {
  static const unsigned tag = KTSystem::KTGetTag("kt_color_string");
  return tag;
}

// Marks that perception ran on the molecule. KTHasColorAtoms reports the stored bool, not just
// whether the tag is present.
unsigned KTGetColorMolTag() {
  static const unsigned tag = KTSystem::KTGetTag("color_atoms_assigned");
  return tag;
}

// ------------------------------------------------------------------ frames
namespace {

// Mol's constness carries over to the cast target, so the const overload yields frames of const
// conformers and const holders.
template <class Frame, class Mol> std::vector<Frame> FramesOf(Mol& mol) {
  using MC = std::conditional_t<std::is_const_v<Mol>, const KTMCMolBase, KTMCMolBase>;
  auto* mc = dynamic_cast<MC*>(&mol);
  if (mc == nullptr)
    return {Frame{&mol.GetActive(), &mol}};
  std::vector<Frame> frames;
  for (KTConfBase* conf : mc->GetConfs())
    frames.push_back(Frame{conf, conf});
  return frames;
}

// Self colour that is read or stored through a molecule-level call lives on the active conformer
// of a multi-conformer molecule, and on the molecule itself otherwise.
template <class Holder, class Mol> Holder& ActiveHolderOf(Mol& mol) {
  using MC = std::conditional_t<std::is_const_v<Mol>, const KTMCMolBase, KTMCMolBase>;
  auto* mc = dynamic_cast<MC*>(&mol);
  if (mc == nullptr)
    return mol;
  return mc->GetActive();
}

} // namespace

std::vector<KTColorAtomFrame> KTGetColorAtomFrames(KTMolBase& mol) { return FramesOf<KTColorAtomFrame>(mol); }

std::vector<KTConstColorAtomFrame> KTGetColorAtomFrames(const KTMolBase& mol) {
  return FramesOf<KTConstColorAtomFrame>(mol);
}

const KTSystem::KTBase& KTActiveSelfColorHolder(const KTMolBase& mol) {
  return ActiveHolderOf<const KTSystem::KTBase>(mol);
}

KTSystem::KTBase& KTActiveSelfColorHolder(KTMolBase& mol) { return ActiveHolderOf<KTSystem::KTBase>(mol); }

// ------------------------------------------------------------------ identifiers
bool KTGetColorAtomID(const KTMolBase& mol, std::vector<std::string>& ids) {
  // Every atom below atomic number 119 gets its element symbol plus a running count, so carbon,
  // nitrogen, carbon become C1, N2, C3. Colour atoms count too, since their atomic number is 0.
  // Atoms at 119 or above keep an empty string. Identifiers depend on atom order, so callers
  // recompute them instead of storing them. Returns false when no atom got one.
  ids.assign(mol.GetMaxAtomIdx(), std::string());
  unsigned counter = 1;
  for (const KTAtomBase* atom : mol.GetAtoms())
    if (atom->GetAtomicNum() < 119)
      ids[atom->GetIdx()] = KTChem::KTGetAtomicSymbol(atom->GetAtomicNum()) + std::to_string(counter++);
  return counter > 1;
}

// ------------------------------------------------------------------ queries
bool KTIsColorAtom(const KTAtomBase* atom) { return atom != nullptr && KTIsColorAtom(*atom); }

// A colour atom is an atomic-number-0 atom that carries the colour-atom tag. Other dummy atoms do
// not count.
bool KTIsColorAtom(const KTAtomBase& atom) {
  return atom.GetAtomicNum() == 0 && atom.HasData(KTGetColorAtomTag());
}

unsigned KTGetColorType(const KTAtomBase* atom) { return atom == nullptr ? 0u : KTGetAtomColorType(*atom); }

// Reads the stored type without checking that the tag is present. KTGetColorType adds only a null
// check in front of it.
unsigned KTGetAtomColorType(const KTAtomBase& atom) { return atom.GetData<unsigned>(KTGetColorAtomTag()); }

namespace {

// Returns the colour atoms in atom order. Atom decides whether the pointers are const.
template <class Atom, class Mol> std::vector<Atom*> ColorAtomsOf(Mol& mol) {
  std::vector<Atom*> atoms;
  for (KTAtomBase* atom : mol.GetAtoms())
    if (KTIsColorAtom(atom))
      atoms.push_back(atom);
  return atoms;
}

} // namespace

// Returns a newly allocated iterator over the colour atoms found at the time of the call.
KTSystem::KTIterBase<KTAtomBase>* KTGetColorAtoms(KTMolBase& mol) {
  return new KTSystem::KTPtrVectorIter<KTAtomBase>(ColorAtomsOf<KTAtomBase>(mol));
}

KTSystem::KTIterBase<const KTAtomBase>* KTGetColorAtoms(const KTMolBase& mol) {
  return new KTSystem::KTPtrVectorIter<const KTAtomBase>(ColorAtomsOf<const KTAtomBase>(mol));
}

bool KTHasColorAtoms(const KTMolBase& mol) {
  // Once perception has set its flag, the flag answers without scanning, even if atoms were added
  // or deleted since. Without the flag, any tagged atom counts.
  if (mol.HasData(KTGetColorMolTag()))
    return mol.GetData<bool>(KTGetColorMolTag());
  for (const KTAtomBase* atom : mol.GetAtoms())
    if (KTIsColorAtom(atom))
      return true;
  return false;
}

unsigned KTCountColorAtoms(const KTMolBase& mol) {
  // A false perception flag gives 0 even when tagged atoms are present.
  return KTHasColorAtoms(mol) ? static_cast<unsigned>(ColorAtomsOf<const KTAtomBase>(mol).size()) : 0u;
}

bool KTHasPerceivedColorAtoms(const KTMolBase& mol) { return mol.HasData(KTGetColorMolTag()); }

bool KTHasCompressedColorAtoms(const KTMolBase& mol) { return mol.HasData(KTGetColorStringTag()); }

// ------------------------------------------------------------------ parents
namespace {

// The atoms named by the parent list, in atom order. False (after the
// warning) when an identifier names no atom: placing the colour atom on the
// parents that remain would put it somewhere it never was.
bool FindParents(const KTAtomBase& atom, std::vector<KTAtomBase*>& parents) {
  parents.clear();
  if (!atom.HasData(KTGetColorParentTag()))
    return true;
  // The list joins identifiers with '-', for example "C1-N2". Identifiers are recomputed here, so
  // they refer to the current atom order.
  const std::string list = atom.GetData<std::string>(KTGetColorParentTag());
  const std::vector<std::string> pieces = KTSystem::KTTokenize(list, "-");
  const KTMolBase& mol = *atom.GetParent();
  std::vector<std::string> ids;
  KTGetColorAtomID(mol, ids);
  // Parents come out in atom order, not list order. A piece that matches no atom leaves the count
  // short, which triggers the warning below.
  for (KTAtomBase* candidate : mol.GetAtoms())
    for (const std::string& piece : pieces)
      if (ids[candidate->GetIdx()] == piece)
        parents.push_back(candidate);
  if (parents.size() != pieces.size()) {
    KTSystem::KTThrow::Warning("Ambiguous color parent identifier %s.", list.c_str());
    return false;
  }
  return true;
}

// Joins the parents' identifiers with '-', so parents C1 and N2 give "C1-N2".
template <class Atoms> std::string ParentList(const Atoms& parents, const std::vector<std::string>& ids) {
  std::string list;
  for (const KTAtomBase* parent : parents)
    list += (list.empty() ? "" : "-") + ids[parent->GetIdx()];
  return list;
}

// Maps a type to one bit for SetIntType, with types above 31 wrapping: type 3 and type 35 both
// give 8.
int TypeBit(unsigned type) { return static_cast<int>(1u << (type % 32)); }

} // namespace

KTSystem::KTIterBase<KTAtomBase>* KTGetColorParents(KTAtomBase* atom) {
  std::vector<KTAtomBase*> parents;
  // The result of FindParents is ignored, so an incomplete list still yields the parents that were
  // found, after the warning.
  if (atom != nullptr)
    FindParents(*atom, parents);
  return new KTSystem::KTPtrVectorIter<KTAtomBase>(std::move(parents));
}

KTSystem::KTIterBase<const KTAtomBase>* KTGetColorParents(const KTAtomBase* atom) {
  std::vector<KTAtomBase*> parents;
  if (atom != nullptr)
    FindParents(*atom, parents);
  return new KTSystem::KTPtrVectorIter<const KTAtomBase>(
      std::vector<const KTAtomBase*>(parents.begin(), parents.end()));
}

// ------------------------------------------------------------------ modifiers
bool KTSetColorType(KTAtomBase* atom, unsigned type, const std::string& name) {
  // Null is reported and refused. Otherwise the type data, the atom's name and its type bit are
  // all overwritten.
  if (atom == nullptr) {
    KTSystem::KTThrow::Warning("KTSetColorType: no atom given (null); pass an atom of the molecule");
    return false;
  }
  atom->SetData(KTGetColorAtomTag(), type);
  atom->SetName(name);
  atom->SetIntType(TypeBit(type));
  return true;
}

bool KTSetColorParents(KTAtomBase* atom, const KTAtomBase** parents, unsigned n) {
  // n is checked before the pointers, so a null array with n == 0 reports zero parents.
  if (n == 0) {
    KTSystem::KTThrow::Warning("Setting zero color parents!");
    return false;
  }
  if (atom == nullptr || parents == nullptr) {
    KTSystem::KTThrow::Warning("KTSetColorParents: no atom or no parent array given (null); pass both");
    return false;
  }
  std::vector<const KTAtomBase*> members;
  for (unsigned i = 0; i < n; ++i) {
    // Each parent must be non-null and belong to the colour atom's molecule. The first one that
    // fails stops the call before anything is stored.
    if (parents[i] == nullptr || parents[i]->GetParent() != atom->GetParent()) {
      KTSystem::KTThrow::Warning("KTSetColorParents: parent %u is not an atom of the colour atom's molecule; "
                                 "pass atoms of the same molecule",
                                 i + 1);
      return false;
    }
    members.push_back(parents[i]);
  }
  std::vector<std::string> ids;
  KTGetColorAtomID(*atom->GetParent(), ids);
  const std::string list = ParentList(members, ids);
  atom->SetData(KTGetColorParentTag(), list);
  // Returns false when every parent's identifier is empty, which happens only for atoms at 119 or
  // above. The empty list is stored all the same.
  return !list.empty();
}

namespace {

// Writes the same point into every frame: each conformer of a multi-conformer molecule, or else
// the active conformer.
void SetCoordsInAllFrames(KTMolBase& mol, const KTAtomBase* atom, const float* xyz) {
  for (const KTColorAtomFrame& frame : KTGetColorAtomFrames(mol))
    frame.coords->SetCoords(atom, xyz);
}

// A null atom fails the colour-atom test and is reported as atom 0. Other atoms are reported by
// their 1-based index.
bool IsColorAtomOf(const KTMolBase& mol, const KTAtomBase* atom, const char* caller) {
  if (KTIsColorAtom(atom) && atom->GetParent() == &mol)
    return true;
  KTSystem::KTThrow::Warning("%s: atom %u is not a colour atom of %s; pass one of its colour atoms", caller,
                             atom ? atom->GetIdx() + 1 : 0u, mol.GetTitle().c_str());
  return false;
}

} // namespace

// Sets only the tag, type, name and optional parent list. The molecule's perception flag and all
// coordinates are left unchanged.
KTAtomBase* KTAddColorAtomWithoutCoords(KTMolBase& mol, unsigned type, const std::string& name,
                                        const std::string& parents) {
  KTAtomBase* atom = mol.NewAtom(0);
  KTSetColorType(atom, type, name);
  if (!parents.empty())
    atom->SetData(KTGetColorParentTag(), parents);
  return atom;
}

KTAtomBase* KTAddColorAtom(KTMolBase& mol, const float* xyz, unsigned type, const std::string& name,
                           const std::string& parents) {
  if (xyz == nullptr) {
    KTSystem::KTThrow::Warning(
        "KTAddColorAtom: no coordinates given (null) for a %s atom on %s; pass 3 floats", name.c_str(),
        mol.GetTitle().c_str());
    return nullptr;
  }
  KTAtomBase* atom = KTAddColorAtomWithoutCoords(mol, type, name, parents);
  // Setting the flag to true makes KTHasColorAtoms report the new atom at once.
  mol.SetData(KTGetColorMolTag(), true);
  SetCoordsInAllFrames(mol, atom, xyz);
  return atom;
}

namespace {
const float origin[3] = {0.0f, 0.0f, 0.0f};
}

KTAtomBase* KTAddColorAtom(KTMolBase& mol, unsigned type, const std::string& name,
                           const std::string& parents) {
  // The atom is placed at the origin first, then moved to its parents' centroid. With no parent
  // list, or one that does not resolve, it stays at the origin.
  KTAtomBase* atom = KTAddColorAtom(mol, origin, type, name, parents);
  KTSetCoordsFromColorParents(atom, mol);
  return atom;
}

KTAtomBase* KTAddColorAtom(KTMCMolBase& mol, unsigned type, const std::string& name,
                           const std::string& parents) {
  return KTAddColorAtom(static_cast<KTMolBase&>(mol), type, name, parents);
}

KTAtomBase* KTAddColorAtom(KTMolBase& mol, const KTAtomBase** parents, unsigned n, unsigned type,
                           const std::string& name) {
  // If KTSetColorParents refuses the parents, the atom is still returned, at the origin and
  // without a parent list.
  KTAtomBase* atom = KTAddColorAtom(mol, origin, type, name, std::string());
  if (KTSetColorParents(atom, parents, n))
    KTSetCoordsFromColorParents(atom, mol);
  return atom;
}

KTAtomBase* KTAddColorAtom(KTMCMolBase& mol, const KTAtomBase** parents, unsigned n, unsigned type,
                           const std::string& name) {
  return KTAddColorAtom(static_cast<KTMolBase&>(mol), parents, n, type, name);
}

bool KTAddCoordsToColorAtom(KTMolBase& mol, KTAtomBase* atom, const float* xyz) {
  if (!IsColorAtomOf(mol, atom, "KTAddCoordsToColorAtom"))
    return false;
  if (xyz == nullptr) {
    KTSystem::KTThrow::Warning("KTAddCoordsToColorAtom: no coordinates given (null); pass 3 floats");
    return false;
  }
  SetCoordsInAllFrames(mol, atom, xyz);
  return true;
}

// A colour atom without parents keeps its coordinates: it was placed by
// hand, and refreshing the others must not move it to the origin.
bool KTSetCoordsFromColorParents(KTAtomBase* atom, KTMolBase& mol) {
  if (!IsColorAtomOf(mol, atom, "KTSetCoordsFromColorParents"))
    return false;
  std::vector<KTAtomBase*> parents;
  if (!FindParents(*atom, parents) || parents.empty())
    return false;
  // Each frame gets its own centroid. Parents at x = 0 and x = 2 in one conformer put the colour
  // atom at x = 1 there, whatever the other conformers hold.
  const float scale = 1.0f / static_cast<float>(parents.size());
  for (const KTColorAtomFrame& frame : KTGetColorAtomFrames(mol)) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (const KTAtomBase* parent : parents) {
      float xyz[3];
      frame.coords->GetCoords(parent, xyz);
      for (int k = 0; k < 3; ++k)
        sum[k] += xyz[k];
    }
    for (float& c : sum)
      c *= scale;
    frame.coords->SetCoords(atom, sum);
  }
  return true;
}

bool KTSetCoordsFromColorParents(KTAtomBase* atom, KTMCMolBase& mol) {
  return KTSetCoordsFromColorParents(atom, static_cast<KTMolBase&>(mol));
}

bool KTSetCoordsFromColorParents(KTMolBase& mol) {
  bool all = true;
  for (KTAtomBase* atom : ColorAtomsOf<KTAtomBase>(mol))
    all = KTSetCoordsFromColorParents(atom, mol) && all;
  return all;
}

bool KTSetCoordsFromColorParents(KTMCMolBase& mol) {
  return KTSetCoordsFromColorParents(static_cast<KTMolBase&>(mol));
}

void KTAssignColorAtomID(KTMolBase& mol) {
  std::vector<std::string> ids;
  KTGetColorAtomID(mol, ids);
  // Colour atoms keep their type names. Every other atom is renamed to its identifier from
  // KTGetColorAtomID.
  for (KTAtomBase* atom : mol.GetAtoms())
    if (!KTIsColorAtom(atom))
      atom->SetName(ids[atom->GetIdx()]);
}

unsigned KTFixColorAtomTypes(KTMolBase& mol) {
  unsigned count = 0;
  for (KTAtomBase* atom : mol.GetAtoms()) {
    const bool color = KTIsColorAtom(atom);
    // Every atom's int type is rewritten: the type bit for colour atoms and 0 for all others. The
    // count returned is the number of colour atoms.
    atom->SetIntType(color ? TypeBit(KTGetAtomColorType(*atom)) : 0);
    count += color;
  }
  return count;
}

void KTRemoveColorAtoms(KTMolBase& mol) {
  if (!KTHasColorAtoms(mol))
    return;
  // All colour atoms are collected before any is deleted, and Sweep follows the whole loop. The
  // flag and the cached self colour are then removed, since both described the deleted atoms.
  for (KTAtomBase* atom : ColorAtomsOf<KTAtomBase>(mol))
    mol.DeleteAtom(atom);
  mol.Sweep();
  mol.DeleteData(KTGetColorMolTag());
  KTClearCachedSelfColor(mol);
}

void KTRemoveColorAtoms(KTMCMolBase& mol) { KTRemoveColorAtoms(static_cast<KTMolBase&>(mol)); }

// ------------------------------------------------------------------ perception
namespace {

// Takes the plain mean of the members' coordinates in one conformer, so members at z = 1, 2 and 3
// give z = 2.
void SetCentroid(KTConfBase& conf, const KTAtomBase* atom, const KTChem::KTMatch& members) {
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (const KTAtomBase* member : members) {
    float xyz[3];
    conf.GetCoords(member, xyz);
    for (int k = 0; k < 3; ++k)
      sum[k] += xyz[k];
  }
  for (float& c : sum)
    c /= static_cast<float>(members.size());
  conf.SetCoords(atom, sum);
}

} // namespace

unsigned KTAddColorAtoms(KTMolBase& mol, const KTColorForceFieldImpl& cff, bool replace) {
  // An unready force field adds nothing and leaves the molecule, its flag and its cache untouched.
  if (!cff.Ready()) {
    KTSystem::KTThrow::Warning("CFF passed to KTAddColorAtoms not initialized");
    return 0;
  }
  const bool hadColorAtoms = KTHasColorAtoms(mol);
  if (replace && hadColorAtoms)
    KTRemoveColorAtoms(mol);
  // Colour atoms kept from before (replace off) keep their type bits.
  KTFixColorAtomTypes(mol);
  // With replace on, the old colour atoms are already gone when the patterns are matched. With it
  // off, kept colour atoms are present during matching.
  const std::vector<KTColorMatch> matches = cff.MatchColorers(mol);
  // New colour atoms go after every existing atom, so the identifiers of
  // the matched atoms stay what they are now.
  std::vector<std::string> ids;
  KTGetColorAtomID(mol, ids);
  // Frames are taken once, before any atom is added. Each new atom then gets a centroid in every
  // one of those conformers.
  const std::vector<KTColorAtomFrame> frames = KTGetColorAtomFrames(mol);
  for (const KTColorMatch& match : matches) {
    // Each match gets one new atom, so overlapping matches produce several colour atoms. Its
    // parent list uses the identifiers taken before any atom was added.
    KTAtomBase* atom = mol.NewAtom(0);
    KTSetColorType(atom, match.type, cff.GetTypeName(match.type));
    atom->SetData(KTGetColorParentTag(), ParentList(match.atoms, ids));
    for (const KTColorAtomFrame& frame : frames)
      SetCentroid(*frame.coords, atom, match.atoms);
  }
  const unsigned added = static_cast<unsigned>(matches.size());
  // A cached self colour describes the colour atoms it was computed from.
  if (added > 0)
    KTClearCachedSelfColor(mol);
  // Colour atoms kept from before must stay visible even when this run found
  // nothing new.
  mol.SetData(KTGetColorMolTag(), added > 0 || (!replace && hadColorAtoms));
  return added;
}

unsigned KTAddColorAtoms(KTMCMolBase& mol, const KTColorForceFieldImpl& cff, bool replace) {
  return KTAddColorAtoms(static_cast<KTMolBase&>(mol), cff, replace);
}

unsigned KTAddColorAtoms(KTMolBase& mol, const KTColorForceField& cff, bool cacheSelfColor) {
  // Earlier colour atoms are always replaced. The bool here chooses caching, not replacement.
  const unsigned added = KTAddColorAtoms(mol, *cff.GetImpl(), true);
  // An unready force field perceived nothing and must not overwrite a cache
  // that still describes the molecule's colour atoms.
  if (cacheSelfColor && cff.Ready())
    KTSetCachedSelfColor(mol, cff);
  return added;
}

unsigned KTAddColorAtoms(KTMCMolBase& mol, const KTColorForceField& cff, bool cacheSelfColor) {
  return KTAddColorAtoms(static_cast<KTMolBase&>(mol), cff, cacheSelfColor);
}

} // namespace KTShape
