#include "platform/chem/RDKitBridge.h"

#include "platform/system/Throw.h"

#include <GraphMol/Conformer.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SanitException.h>
#include <RDGeneral/RDLog.h>

#include <cmath>
#include <mutex>

namespace KTChem {

namespace {

RDKit::Bond::BondType ToRDKitOrder(unsigned order) {
  switch (order) {
  case 2: return RDKit::Bond::DOUBLE;
  case 3: return RDKit::Bond::TRIPLE;
  case 4: return RDKit::Bond::QUADRUPLE;
  default: return RDKit::Bond::SINGLE;
  }
}

} // namespace

unsigned KTFromRDKitHybridization(RDKit::Atom::HybridizationType h) {
  switch (h) {
  case RDKit::Atom::SP: return KTHybridization::sp;
  case RDKit::Atom::SP2: return KTHybridization::sp2;
  case RDKit::Atom::SP3: return KTHybridization::sp3;
  case RDKit::Atom::SP3D: return KTHybridization::sp3d;
  case RDKit::Atom::SP3D2: return KTHybridization::sp3d2;
  default: return KTHybridization::Unknown;
  }
}

namespace {

// Atoms carry their hydrogen count explicitly (noImplicit), so RDKit never
// second-guesses how many hydrogens an atom has: the count read from the file
// or left by hydrogen suppression is the one SMARTS sees.
std::unique_ptr<RDKit::RWMol> BuildGraph(const KTMolBase& mol, std::vector<unsigned>& atomIdx) {
  auto rd = std::make_unique<RDKit::RWMol>();
  std::vector<int> rdIndex(mol.GetMaxAtomIdx(), -1);
  atomIdx.clear();
  for (const KTAtomBase* a : mol.GetAtoms()) {
    RDKit::Atom atom(static_cast<int>(a->GetAtomicNum()));
    atom.setFormalCharge(a->GetFormalCharge());
    atom.setIsotope(a->GetIsotope());
    atom.setNoImplicit(true);
    atom.setNumExplicitHs(a->GetImplicitHCount());
    rdIndex[a->GetIdx()] = static_cast<int>(rd->addAtom(&atom, true, false));
    atomIdx.push_back(a->GetIdx());
  }
  for (const KTBondBase* b : mol.GetBonds())
    rd->addBond(static_cast<unsigned>(rdIndex[b->GetBgn()->GetIdx()]),
                static_cast<unsigned>(rdIndex[b->GetEnd()->GetIdx()]), ToRDKitOrder(b->GetOrder()));
  return rd;
}

// Full sanitisation perceives aromaticity, rings and hybridisation. A
// molecule RDKit refuses (odd valences, say) still gets rings and
// hybridisation so that ring and element patterns keep working.
bool Perceive(RDKit::RWMol& rd) {
  try {
    unsigned failed = 0;
    RDKit::MolOps::sanitizeMol(rd, failed, RDKit::MolOps::SANITIZE_ALL);
    return true;
  } catch (const std::exception&) {
  }
  try {
    rd.updatePropertyCache(false);
    RDKit::MolOps::findSSSR(rd);
    RDKit::MolOps::setHybridization(rd);
  } catch (const std::exception&) {
  }
  return false;
}

void AddConformer(RDKit::RWMol& rd, const KTMolBase& mol, const KTConfBase& conf) {
  auto* c = new RDKit::Conformer(rd.getNumAtoms());
  const float* xyz = conf.GetCoords();
  unsigned i = 0;
  for (const KTAtomBase* a : mol.GetAtoms()) {
    const float* p = xyz + 3 * a->GetIdx();
    c->setAtomPos(i++, RDGeom::Point3D(p[0], p[1], p[2]));
  }
  c->set3D(mol.GetDimension() != 2);
  rd.addConformer(c, true);
}

} // namespace

void KTQuietRDKit() {
  static std::once_flag once;
  std::call_once(once, [] { boost::logging::disable_logs("rdApp.*"); });
}

std::unique_ptr<KTMolMirror> KTBuildMirror(const KTMolBase& mol) {
  KTQuietRDKit();
  auto mirror = std::make_unique<KTMolMirror>();
  mirror->mol = BuildGraph(mol, mirror->atomIdx);
  mirror->perceived = Perceive(*mirror->mol);
  if (!mirror->perceived)
    KTSystem::KTThrow::Warning("KTChem: could not perceive aromaticity and valences of %s; "
                               "ring and element patterns still apply",
                               mol.GetTitle().empty() ? "an untitled molecule" : mol.GetTitle().c_str());
  return mirror;
}

std::unique_ptr<RDKit::RWMol> KTToRDKit(const KTMolBase& mol, bool allConfs,
                                        std::vector<unsigned>& atomIdx) {
  KTQuietRDKit();
  auto rd = BuildGraph(mol, atomIdx);
  Perceive(*rd);
  const auto* mc = dynamic_cast<const KTMCMolBase*>(&mol);
  if (allConfs && mc != nullptr) {
    for (const KTConfBase* conf : mc->GetConfs())
      AddConformer(*rd, mol, *conf);
  } else {
    AddConformer(*rd, mol, mol.GetActive());
  }
  return rd;
}

namespace {

// Our bonds have an order of 1 to 4. Query bonds of a file ("single or
// double", "any"), dative bonds and aromatic bonds that Kekulize leaves (out
// of rings) have none: taken as single bonds they would change the valences
// that the molecule is written with, and it would not read back.
bool HasOnlyOrderedBonds(const RDKit::ROMol& kekule, std::string& error) {
  for (const RDKit::Bond* b : kekule.bonds()) {
    switch (b->getBondType()) {
    case RDKit::Bond::SINGLE:
    case RDKit::Bond::DOUBLE:
    case RDKit::Bond::TRIPLE:
    case RDKit::Bond::QUADRUPLE: continue;
    default:
      error = "the bond between atoms " + std::to_string(b->getBeginAtomIdx() + 1) + " and " +
              std::to_string(b->getEndAtomIdx() + 1) +
              " has no bond order (a query, dative or non-ring aromatic bond)";
      return false;
    }
  }
  return true;
}

// RDKit accepts some aromatic bonds that hide a valence error of the Kekulé
// form (a carbon with four single bonds and an aromatic one). The molecule
// is kept, and written, in Kekulé form, where the error shows and the record
// no longer reads: check that form as a reader will.
bool HasPossibleKekuleValences(const RDKit::ROMol& kekule, std::string& error) {
  RDKit::RWMol check(kekule);
  for (RDKit::Atom* a : check.atoms())
    a->setIsAromatic(false);
  for (RDKit::Bond* b : check.bonds())
    b->setIsAromatic(false);
  try {
    check.updatePropertyCache(true);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

// The MOL2 parser takes "nan" or "inf" for a coordinate; no geometry can be
// computed from it.
bool HasFiniteCoordinates(const RDKit::ROMol& rd, std::string& error) {
  if (rd.getNumConformers() == 0)
    return true;
  const RDKit::Conformer& conf = rd.getConformer();
  for (unsigned i = 0; i < rd.getNumAtoms(); ++i) {
    const RDGeom::Point3D& p = conf.getAtomPos(i);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      error = "atom " + std::to_string(i + 1) + " has a coordinate that is not a finite number";
      return false;
    }
  }
  return true;
}

} // namespace

bool KTFromRDKit(const RDKit::ROMol& source, KTMolBase& mol, std::string& error) {
  RDKit::RWMol kekule(source);
  try {
    RDKit::MolOps::Kekulize(kekule, false);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (!HasOnlyOrderedBonds(kekule, error) || !HasPossibleKekuleValences(kekule, error) ||
      !HasFiniteCoordinates(kekule, error))
    return false;
  const std::string title = mol.GetTitle();
  KTSystem::KTBase data = mol;
  mol.Clear();
  mol.SetTitle(title);
  static_cast<KTSystem::KTBase&>(mol) = data;

  std::vector<KTAtomBase*> atoms;
  atoms.reserve(kekule.getNumAtoms());
  for (const RDKit::Atom* a : kekule.atoms()) {
    KTAtomBase* atom = mol.NewAtom(static_cast<unsigned>(a->getAtomicNum()));
    atom->SetFormalCharge(a->getFormalCharge());
    atom->SetIsotope(a->getIsotope());
    atom->SetImplicitHCount(a->getTotalNumHs(false));
    atom->SetAromatic(source.getAtomWithIdx(a->getIdx())->getIsAromatic());
    atom->SetHyb(KTFromRDKitHybridization(a->getHybridization()));
    std::string name;
    if (a->getPropIfPresent("_TriposAtomName", name))
      atom->SetName(name);
    double charge = 0.0;
    if (a->getPropIfPresent("_TriposPartialCharge", charge))
      atom->SetPartialCharge(static_cast<float>(charge));
    atoms.push_back(atom);
  }
  for (const RDKit::Bond* b : kekule.bonds()) {
    unsigned order = 1;
    switch (b->getBondType()) {
    case RDKit::Bond::DOUBLE: order = 2; break;
    case RDKit::Bond::TRIPLE: order = 3; break;
    case RDKit::Bond::QUADRUPLE: order = 4; break;
    default: break;
    }
    KTBondBase* bond = mol.NewBond(atoms[b->getBeginAtomIdx()], atoms[b->getEndAtomIdx()], order);
    if (bond)
      bond->SetAromatic(source.getBondWithIdx(b->getIdx())->getIsAromatic());
  }
  if (kekule.getNumConformers() > 0) {
    const RDKit::Conformer& conf = kekule.getConformer();
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const RDGeom::Point3D& p = conf.getAtomPos(static_cast<unsigned>(i));
      const float xyz[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
      mol.SetCoords(atoms[i], xyz);
    }
    mol.SetDimension(conf.is3D() ? 3 : 2);
  } else {
    mol.SetDimension(0);
  }
  return true;
}

} // namespace KTChem
