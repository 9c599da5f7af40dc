// Colour atoms: chemical features stored on a molecule as extra atoms of
// atomic number 0, with their parents, their compact string form, the cached
// self colour and constraint data.
//
// A colour atom carries its colour type id under "shape_color_atom", the type
// name as its atom name, the type bit (1 << (type % 32)) as its integer type
// and, usually, the identifiers of the atoms it stands for under
// "color_match" ("C3-C4-O7"). Because colour atoms are ordinary atoms they
// travel with the molecule through copies, conformers and file output.
//
// Every function that takes a KTMolBase& also serves multi-conformer
// molecules passed that way: coordinates are then read and written in every
// conformer and the cached self colour lives on the conformers, exactly as the
// KTMCMolBase& forms do.
//
// Problems are reported through KTSystem::KTThrow and answered with false, 0,
// an empty string or a null atom; the molecule keeps what was changed before.
#pragma once

#include "ktshape/color.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Iterators.h"
#include "platform/system/Predicates.h"

#include <string>
#include <vector>

namespace KTShape {

// ------------------------------------------------------------------ tags
/// Process-wide tag ids of the data items kept for colour atoms.
unsigned KTGetColorAtomTag();        ///< "shape_color_atom": colour type id on a colour atom
unsigned KTGetColorParentTag();      ///< "color_match": parent list of a colour atom
unsigned KTGetColorStringTag();      ///< "kt_color_string": compressed colour atoms of a molecule
unsigned KTGetColorMolTag();         ///< "color_atoms_assigned": whether perception found features
unsigned KTGetConstraintStringTag(); ///< "constraint_string": user text on a colour atom
unsigned KTGetConstraintRadiusTag(); ///< "constraint_radius": radius (Angstrom) on a colour atom

// ------------------------------------------------------------------ identifiers
/// Fills ids, indexed by atom index, with the identifiers parent lists use:
/// element symbol plus a running number over the atom order ("C1", "C2",
/// "O3", "H4", ...; colour atoms count as "*n"). Entries of unused indices stay
/// empty. False when the molecule has no atom.
bool KTGetColorAtomID(const KTChem::KTMolBase& mol, std::vector<std::string>& ids);

// ------------------------------------------------------------------ queries
/// Atomic number 0 and a colour type stored: plain dummy atoms are not colour
/// atoms. False for a null atom.
bool KTIsColorAtom(const KTChem::KTAtomBase* atom);
bool KTIsColorAtom(const KTChem::KTAtomBase& atom);

/// KTIsColorAtom as a copyable predicate. Hand it to code that filters atoms
/// through a KTSystem::KTUnaryPredicate; CreateCopy makes an independent copy.
class KTIsColorAtomPred : public KTSystem::KTUnaryPredicate<KTChem::KTAtomBase> {
public:
  bool operator()(const KTChem::KTAtomBase& atom) const override { return KTIsColorAtom(atom); }
  /// The caller owns the copy.
  KTIsColorAtomPred* CreateCopy() const override { return new KTIsColorAtomPred(*this); }
};

/// The stored colour type id; 0 when none is stored (or the atom is null).
unsigned KTGetColorType(const KTChem::KTAtomBase* atom);
unsigned KTGetAtomColorType(const KTChem::KTAtomBase& atom);

/// The colour atoms of the molecule, in atom order. The caller owns the
/// iterator; it holds pointers into the molecule, so deleting atoms
/// invalidates it.
KTSystem::KTIterBase<KTChem::KTAtomBase>* KTGetColorAtoms(KTChem::KTMolBase& mol);
KTSystem::KTIterBase<const KTChem::KTAtomBase>* KTGetColorAtoms(const KTChem::KTMolBase& mol);

/// Whether the molecule has colour atoms: the stored "color_atoms_assigned"
/// flag when there is one (so a molecule on which perception found nothing
/// reports false), otherwise whether any atom is a colour atom.
bool KTHasColorAtoms(const KTChem::KTMolBase& mol);
/// Number of colour atoms; 0 whenever KTHasColorAtoms is false.
unsigned KTCountColorAtoms(const KTChem::KTMolBase& mol);
/// True once perception or an added colour atom has set the flag, whatever
/// its value.
bool KTHasPerceivedColorAtoms(const KTChem::KTMolBase& mol);
/// True while the molecule holds compressed colour atoms.
bool KTHasCompressedColorAtoms(const KTChem::KTMolBase& mol);

/// The atoms of the colour atom's molecule named by its parent list, in atom
/// order. Empty without a parent list. Warns "Ambiguous color parent
/// identifier ..." when some identifier names no atom. The caller owns the
/// iterator.
KTSystem::KTIterBase<KTChem::KTAtomBase>* KTGetColorParents(KTChem::KTAtomBase* atom);
KTSystem::KTIterBase<const KTChem::KTAtomBase>* KTGetColorParents(const KTChem::KTAtomBase* atom);

// ------------------------------------------------------------------ modifiers
/// Makes the atom carry a colour type: the type id, name as atom name, and the
/// type bit as integer type. False only for a null atom.
bool KTSetColorType(KTChem::KTAtomBase* atom, unsigned type, const std::string& name);
/// Stores the identifiers of n parents (atoms of the same molecule, in the
/// order given) as the atom's parent list. False with a warning when n is 0 or
/// a parent is null or belongs to another molecule.
bool KTSetColorParents(KTChem::KTAtomBase* atom, const KTChem::KTAtomBase** parents, unsigned n);

/// Appends a colour atom with the parent list (none when empty) at the
/// origin, leaving the molecule's flag untouched. The molecule owns the atom.
KTChem::KTAtomBase* KTAddColorAtomWithoutCoords(KTChem::KTMolBase& mol, unsigned type,
                                                const std::string& name, const std::string& parents);
/// Appends a colour atom at xyz (Angstrom, 3 floats) in every conformer and
/// marks the molecule as having colour atoms. The molecule owns the atom.
KTChem::KTAtomBase* KTAddColorAtom(KTChem::KTMolBase& mol, const float* xyz, unsigned type,
                                   const std::string& name, const std::string& parents);
/// Appends a colour atom placed at the centroid of its parents (at the origin
/// when the list names none). The molecule owns the atom.
KTChem::KTAtomBase* KTAddColorAtom(KTChem::KTMolBase& mol, unsigned type, const std::string& name,
                                   const std::string& parents);
KTChem::KTAtomBase* KTAddColorAtom(KTChem::KTMCMolBase& mol, unsigned type, const std::string& name,
                                   const std::string& parents);
/// Appends a colour atom for n parent atoms of mol, at their centroid. With
/// n = 0 the atom is still added, at the origin, after the warning of
/// KTSetColorParents. The molecule owns the atom.
KTChem::KTAtomBase* KTAddColorAtom(KTChem::KTMolBase& mol, const KTChem::KTAtomBase** parents, unsigned n,
                                   unsigned type, const std::string& name);
KTChem::KTAtomBase* KTAddColorAtom(KTChem::KTMCMolBase& mol, const KTChem::KTAtomBase** parents, unsigned n,
                                   unsigned type, const std::string& name);

/// Moves a colour atom of mol to xyz (Angstrom) in every conformer. False for
/// an atom that is not a colour atom of mol.
bool KTAddCoordsToColorAtom(KTChem::KTMolBase& mol, KTChem::KTAtomBase* atom, const float* xyz);

/// Places a colour atom of mol at the centroid of its parents in every
/// conformer. False, with the atom left where it was, when it has no parent
/// list, when an identifier of the list names no atom, or (with a warning)
/// when the atom is not a colour atom of mol.
bool KTSetCoordsFromColorParents(KTChem::KTAtomBase* atom, KTChem::KTMolBase& mol);
bool KTSetCoordsFromColorParents(KTChem::KTAtomBase* atom, KTChem::KTMCMolBase& mol);
/// The same for every colour atom; true only when all of them succeeded.
bool KTSetCoordsFromColorParents(KTChem::KTMolBase& mol);
bool KTSetCoordsFromColorParents(KTChem::KTMCMolBase& mol);

/// Names every atom that is not a colour atom by its identifier ("C1", ...).
void KTAssignColorAtomID(KTChem::KTMolBase& mol);
/// Sets every atom's integer type to 0 and every colour atom's to its type
/// bit; returns the number of colour atoms.
unsigned KTFixColorAtomTypes(KTChem::KTMolBase& mol);

/// Deletes every colour atom (when KTHasColorAtoms holds), renumbers the atoms
/// (Sweep), forgets the perception flag and clears the cached self colour.
void KTRemoveColorAtoms(KTChem::KTMolBase& mol);
void KTRemoveColorAtoms(KTChem::KTMCMolBase& mol);

/// Perceives colour atoms: one per unique match of each pattern of the force
/// field, at the centroid of the matched atoms in every conformer, in pattern
/// order. With replace the old colour atoms go first; otherwise the new ones
/// are added after them. Returns the number added; 0 with a warning when the
/// force field is not ready.
unsigned KTAddColorAtoms(KTChem::KTMolBase& mol, const KTColorForceFieldImpl& cff, bool replace);
unsigned KTAddColorAtoms(KTChem::KTMCMolBase& mol, const KTColorForceFieldImpl& cff, bool replace);
/// Perceives colour atoms afresh (replacing old ones) and, with
/// cacheSelfColor, caches their self colour under this force field.
unsigned KTAddColorAtoms(KTChem::KTMolBase& mol, const KTColorForceField& cff, bool cacheSelfColor);
unsigned KTAddColorAtoms(KTChem::KTMCMolBase& mol, const KTColorForceField& cff, bool cacheSelfColor);

// ------------------------------------------------------------------ compressed form
/// Writes the colour atoms as "name;type;parents" pieces joined by ":"
/// ("donor;1;O5:rings;5;C1-C2-C3-C4-C6-C7"), followed by "|self|selfAll" for
/// each conformer when every conformer has a cached self colour. Returns the
/// number of colour atoms written (0 whenever KTHasColorAtoms is false).
unsigned KTGenerateColorString(const KTChem::KTMolBase& mol, std::string& text);
unsigned KTGenerateColorString(const KTChem::KTMCMolBase& mol, std::string& text);
/// Replaces the colour atoms by their string (stored under "kt_color_string",
/// empty when there were none); returns the number of colour atoms.
unsigned KTCompressColorAtoms(KTChem::KTMolBase& mol);
unsigned KTCompressColorAtoms(KTChem::KTMCMolBase& mol);
/// Rebuilds the colour atoms (placed from their parents) and the cached self
/// colour from "kt_color_string", then deletes it. Corrupted pieces are
/// reported and skipped. Returns the number restored; 0 with a warning when
/// there is no string or the parents no longer fit the molecule (the string
/// then stays).
unsigned KTUncompressColorAtoms(KTChem::KTMolBase& mol);
unsigned KTUncompressColorAtoms(KTChem::KTMCMolBase& mol);
/// Drops the compressed colour atoms; false when there were none.
bool KTDeleteCompressedColorAtoms(KTChem::KTMolBase& mol);

// ------------------------------------------------------------------ cached self colour
// Self colour of a molecule's colour atoms under a force field: "self" sums
// only each colour atom with itself, "selfAll" every pair. Attractive
// interactions make both negative. A single-conformer molecule keeps them
// itself; a multi-conformer molecule keeps them on each conformer, and the
// molecule-level calls use its active conformer.

/// Stores both values; true when both were stored.
bool KTSetCachedSelfColor(KTChem::KTMolBase& mol, float self, float selfAll);
bool KTSetCachedSelfColor(KTChem::KTConfBase& conf, float self, float selfAll);
/// Computes and stores the self colour of the colour atoms under cff (for
/// every conformer of a multi-conformer molecule). True when stored.
bool KTSetCachedSelfColor(KTChem::KTMolBase& mol, const KTColorForceField& cff);
bool KTSetCachedSelfColor(KTChem::KTMCMolBase& mol, const KTColorForceField& cff);
/// The cached selfAll (all = true) or self value; 0 when none is cached.
float KTGetCachedSelfColor(const KTChem::KTMolBase& mol, bool all);
float KTGetCachedSelfColor(const KTChem::KTConfBase& conf, bool all);
bool KTHasCachedSelfColor(const KTChem::KTMolBase& mol);
bool KTHasCachedSelfColor(const KTChem::KTMCMolBase& mol);
/// Forgets the cached values (of every conformer, and of the molecule itself).
void KTClearCachedSelfColor(KTChem::KTMolBase& mol);
void KTClearCachedSelfColor(KTChem::KTMCMolBase& mol);

// ------------------------------------------------------------------ constraints
/// A constraint atom is a colour atom with a constraint radius (Angstrom);
/// a user-defined constraint also carries a text.
bool KTIsConstraintAtom(const KTChem::KTAtomBase* atom);
bool KTIsUserDefinedConstraint(const KTChem::KTAtomBase* atom);
/// Removes radius and text.
void KTClearConstraintAtom(KTChem::KTAtomBase* atom);
/// False with a warning for an atom that is not a colour atom.
bool KTSetConstraintRadius(KTChem::KTAtomBase* atom, float radius);
bool KTSetConstraintString(KTChem::KTAtomBase* atom, const std::string& text);
/// Clears the old constraint, then sets the radius.
bool KTSetConstraintAtom(KTChem::KTAtomBase* atom, float radius);
/// Sets the radius and, when that succeeded, the text (nothing is cleared).
bool KTSetConstraintAtom(KTChem::KTAtomBase* atom, const std::string& text, float radius);
/// The radius; 0 with a warning for an atom that is not a constraint atom.
float KTGetConstraintRadius(const KTChem::KTAtomBase* atom);
/// The text; "" with a warning when there is none.
std::string KTGetConstraintString(const KTChem::KTAtomBase* atom);

} // namespace KTShape
