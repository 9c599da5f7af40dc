// Questions about molecules and queries answered without an overlay: Gaussian
// volumes and shape multipoles, a multipole shape dissimilarity, the best
// scores two molecules could reach (theoretical maxima), a coordinate
// Tanimoto of two conformations, merging of nearby colour atoms, per-atom
// shape strength on query molecules, and queries made from molecules or from
// two queries.
#pragma once

#include "ktshape/color.h"
#include "ktshape/query.h"

#include <vector>

namespace KTChem {
class KTAtomBase;
class KTMolBase;
class KTMCMolBase;
} // namespace KTChem

namespace KTShape {

// ------------------------------------------------------------------ volumes and multipoles
/// Volume (Angstrom^3) of the union of the molecule's atom Gaussians (Bondi
/// radii unless the atoms carry radii; colour atoms left out), hydrogens
/// included or not. 0 for an empty molecule, and 0 after a warning for a
/// molecule of several atoms without coordinates.
float KTCalcVolume(const KTChem::KTMolBase& mol, bool withHydrogens = false);

/// Shape multipoles of the molecule's Gaussian density, 14 floats in out
/// (see the component list where they are computed); mode 2 takes bond
/// Gaussians into account, 3 both, any other value atoms only. False for an
/// empty molecule or when nothing could be computed.
bool KTCalcShapeMultipoles(const KTChem::KTMolBase& mol, float* out, unsigned mode = 1, bool withHydrogens = false);

/// A shape dissimilarity from multipoles: set the reference conformers once,
/// then Score fit molecules (lower is more similar; 0 for the same shape in
/// any position). Independent of rigid motion of either molecule.
class KTMultipole {
public:
  KTMultipole() = default;
  explicit KTMultipole(const KTChem::KTMCMolBase& ref);
  /// Replaces the reference rows: the transformed multipoles of every
  /// conformer of ref.
  void SetRefMol(const KTChem::KTMCMolBase& ref);
  /// The smallest L1 distance between the fit's first conformer and any
  /// reference conformer, over the sign patterns of the principal frame's
  /// turns. The largest float without reference or fit conformers.
  float Score(const KTChem::KTMCMolBase& fit) const;
  unsigned NumRefConfs() const { return numRefConfs_; }

private:
  unsigned numRefConfs_ = 0;
  std::vector<float> refMultipoles_; // 14 per reference conformer
  unsigned maxFitConfs_ = 1;
};

// ------------------------------------------------------------------ theoretical maxima
/// The best shape Tanimoto a fit could reach against a reference:
/// min(self overlaps) / max(self overlaps).
float KTGetMaxTheoreticalShapeTanimoto(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit);
/// The colour score of every reference and fit feature pair lying on top of
/// each other under the force field (negative for attractive weights); 0
/// when either has no colour atoms.
float KTGetMaxTheoreticalColorScore(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                    const KTColorForceField& cff);
/// The same divided by the reference's self colour (positive).
float KTGetMaxTheoreticalScaledColorScore(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                          const KTColorForceField& cff);
/// Maximum shape Tanimoto plus maximum scaled colour score.
float KTGetMaxTheoreticalComboScore(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                    const KTColorForceField& cff);
/// The colour Tanimoto both could reach with every feature lying on one
/// feature of the other: features paired one to one, most attractive first,
/// against the same-atom self colours of both prepared molecules. Within
/// [0, 1]; 1 for a molecule against itself, 0 when either has no colour atoms.
float KTGetMaxTheoreticalColorTanimoto(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                       const KTColorForceField& cff);
/// Maximum shape Tanimoto plus maximum colour Tanimoto.
float KTGetMaxTheoreticalTanimotoCombo(const KTChem::KTMCMolBase& ref, const KTChem::KTMCMolBase& fit,
                                       const KTColorForceField& cff);

// ------------------------------------------------------------------ molecule utilities
/// Tanimoto of two conformations' coordinates about a's box centre:
/// sum(u.v) / (sum(u.u) + sum(v.v) - sum(u.v)) over every atom index. 1 for
/// identical coordinates; -1 when the molecules' largest atom indices differ.
double RMSTanimoto(const KTChem::KTMolBase& a, const KTChem::KTMolBase& b);

/// Merges colour atoms of the same type (atom name) closer than cutoff
/// (Angstrom) into the first of them, placed at their mean and with their
/// parent lists joined by " + "; the others are deleted (the molecule is not
/// swept). True when at least one atom was merged.
bool KTMergeNeighborColorAtoms(KTChem::KTMolBase& mol, float cutoff);

/// How many identical Gaussians an atom of a query's molecule stands for in
/// the query's grids ("shape_strength"; 1 when not set).
unsigned KTGetShapeAtomStrength(const KTShapeQueryBase& query, const KTChem::KTAtomBase& atom);
/// Sets it; false, storing nothing, for a colour atom or an atom that is not
/// one of the query molecule's.
bool KTSetShapeAtomStrength(const KTShapeQueryBase& query, KTChem::KTAtomBase& atom, unsigned strength);

// ------------------------------------------------------------------ making queries
/// The query of one molecule, made by the simple query builder with the
/// force field (null: shape only). False when the molecule gives no query.
bool KTCreateQuery(KTShapeQuery& query, const KTChem::KTMolBase& mol, const KTColorForceField* cff);
/// The same with a built-in force field by number (KTColorFFType 1 or 2);
/// any other number makes a shape-only query.
bool KTCreateQuery(KTShapeQuery& query, const KTChem::KTMolBase& mol, unsigned cffType);
/// One query holding both: a's content, then b's molecule before a's atoms,
/// b's Gaussians after a's, and the sum of their shape grids. False, with
/// query unchanged, when both have force fields and these differ.
bool KTCreateQuery(KTShapeQuery& query, const KTShapeQueryBase& a, const KTShapeQueryBase& b);

} // namespace KTShape
