#include "platform/chem/RDKitBridge.h"

#include "platform/chem/V2000Table.h"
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
  std::unique_ptr<RDKit::RWMol> rd = BuildGraph(mol, mirror->atomIdx);
  mirror->perceived = Perceive(*rd);
  mirror->mol = std::move(rd);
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

// The Kekulé form of a perceived molecule, in which our molecules keep their
// bonds; null, with the reason in error, when the molecule has none we can
// keep or write.
std::unique_ptr<RDKit::RWMol> KekuleFormOf(const RDKit::ROMol& source, std::string& error) {
  auto kekule = std::make_unique<RDKit::RWMol>(source);
  try {
    RDKit::MolOps::Kekulize(*kekule, false);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  if (!HasOnlyOrderedBonds(*kekule, error) || !HasPossibleKekuleValences(*kekule, error) ||
      !HasFiniteCoordinates(*kekule, error))
    return nullptr;
  return kekule;
}

unsigned OrderOf(const RDKit::Bond& kekuleBond) {
  switch (kekuleBond.getBondType()) {
  case RDKit::Bond::DOUBLE: return 2;
  case RDKit::Bond::TRIPLE: return 3;
  case RDKit::Bond::QUADRUPLE: return 4;
  default: return 1;
  }
}

// Empties mol for new atoms; its title and data stay.
void ClearAtomsAndBonds(KTMolBase& mol) {
  const std::string title = mol.GetTitle();
  KTSystem::KTBase data = mol;
  mol.Clear();
  mol.SetTitle(title);
  static_cast<KTSystem::KTBase&>(mol) = data;
}

} // namespace

bool KTFromRDKit(const RDKit::ROMol& source, KTMolBase& mol, std::string& error) {
  const std::unique_ptr<RDKit::RWMol> converted = KekuleFormOf(source, error);
  if (!converted)
    return false;
  const RDKit::RWMol& kekule = *converted;
  ClearAtomsAndBonds(mol);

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
    KTBondBase* bond = mol.NewBond(atoms[b->getBeginAtomIdx()], atoms[b->getEndAtomIdx()], OrderOf(*b));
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

namespace {

// A valence field that says the atom's bonds are all its valence (no implicit
// hydrogens), or none. The parser then marks the atom as having no implicit
// hydrogens; other values would add hydrogens by rules we do not repeat.
bool HasPlainValence(const KTV2000Atom& atom, unsigned bondOrders) {
  return atom.valence == 0 || atom.valence == bondOrders;
}

// Atom position -> position in the hydrogen-free graph (-1 for a hydrogen
// counted on its neighbour), the hydrogens counted on each atom and the
// number of bonds of each atom. False when some hydrogen atom cannot be
// counted that way or a valence field is not plain.
bool CountPlainHydrogens(const KTV2000Table& table, std::vector<int>& heavyIndex, std::vector<unsigned>& hydrogens,
                         std::vector<unsigned>& degree) {
  const std::size_t n = table.atoms.size();
  heavyIndex.assign(n, -1);
  hydrogens.assign(n, 0);
  degree.assign(n, 0);
  int heavy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const KTV2000Atom& a = table.atoms[i];
    if (a.atomicNum != 1)
      heavyIndex[i] = heavy++;
    else if (a.charge != 0 || a.isotope != 0)
      return false;
  }
  std::vector<unsigned> bondOrders(n, 0);
  for (const KTV2000Bond& b : table.bonds) {
    for (const unsigned atom : {b.bgn, b.end}) {
      ++degree[atom];
      bondOrders[atom] += b.order;
    }
    const bool hBgn = heavyIndex[b.bgn] < 0, hEnd = heavyIndex[b.end] < 0;
    if (!hBgn && !hEnd)
      continue;
    if (hBgn == hEnd || b.order != 1)
      return false;
    ++hydrogens[hBgn ? b.end : b.bgn];
  }
  for (std::size_t i = 0; i < n; ++i)
    if ((heavyIndex[i] < 0 && degree[i] != 1) || !HasPlainValence(table.atoms[i], bondOrders[i]))
      return false;
  return true;
}

// The record's parser perceives stereo before sanitising: in 3-D from the
// coordinates, in 2-D from wedges. Non-tetrahedral stereo (square planar,
// trigonal bipyramidal, octahedral), which RDKit finds on atoms beyond the
// second period with three or more neighbours, changes the hybridisation
// that sanitising gives such an atom; tetrahedral stereo changes nothing we
// keep. So in 3-D those atoms are perceived here too, which gives what the
// record's parser gives when all their neighbours are in the hydrogen-free
// graph; NeedsStereo is then true. False when the perception here could
// differ: such an atom with a hydrogen atom as neighbour, or wedges in 2-D.
bool PerceivableStereo(const KTV2000Table& table, const std::vector<int>& heavyIndex,
                       const std::vector<unsigned>& hydrogens, const std::vector<unsigned>& degree,
                       bool& needsStereo) {
  constexpr unsigned neon = 10;
  needsStereo = false;
  if (!table.is3D)
    return !table.wedges;
  for (std::size_t i = 0; i < table.atoms.size(); ++i) {
    if (heavyIndex[i] < 0 || table.atoms[i].atomicNum <= neon || degree[i] < 3)
      continue;
    if (hydrogens[i] > 0)
      return false;
    needsStereo = true;
  }
  return true;
}

// Stereo from the coordinates of the heavy atoms, as the record's parser
// perceives it before sanitising.
void PerceiveStereoFrom3D(RDKit::RWMol& rd, const KTV2000Table& table, const std::vector<int>& heavyIndex) {
  auto* conf = new RDKit::Conformer(rd.getNumAtoms());
  for (std::size_t i = 0; i < table.atoms.size(); ++i)
    if (heavyIndex[i] >= 0) {
      const float* p = table.atoms[i].xyz;
      conf->setAtomPos(static_cast<unsigned>(heavyIndex[i]), RDGeom::Point3D(p[0], p[1], p[2]));
    }
  conf->set3D(true);
  const int id = static_cast<int>(rd.addConformer(conf, true));
  rd.updatePropertyCache(false);
  RDKit::MolOps::assignChiralTypesFrom3D(rd, id, true);
}

// The hydrogen-free graph as the record's parser would leave it before
// sanitising, but for the hydrogen atoms of the record, which are counted as
// explicit hydrogens of their atom: the sum of explicit and implicit
// hydrogens, all that perception reads, is the same. Null when a bond is
// repeated.
std::unique_ptr<RDKit::RWMol> HydrogenFreeGraph(const KTV2000Table& table, const std::vector<int>& heavyIndex,
                                                const std::vector<unsigned>& hydrogens) {
  auto rd = std::make_unique<RDKit::RWMol>();
  for (std::size_t i = 0; i < table.atoms.size(); ++i) {
    if (heavyIndex[i] < 0)
      continue;
    const KTV2000Atom& a = table.atoms[i];
    auto* atom = new RDKit::Atom(static_cast<int>(a.atomicNum));
    atom->setFormalCharge(a.charge);
    atom->setIsotope(a.isotope);
    atom->setNumExplicitHs(hydrogens[i]);
    atom->setNoImplicit(a.valence != 0);
    rd->addAtom(atom, true, true);
  }
  for (const KTV2000Bond& b : table.bonds) {
    const int i = heavyIndex[b.bgn], j = heavyIndex[b.end];
    if (i < 0 || j < 0)
      continue;
    if (rd->getBondBetweenAtoms(static_cast<unsigned>(i), static_cast<unsigned>(j)) != nullptr)
      return nullptr;
    rd->addBond(static_cast<unsigned>(i), static_cast<unsigned>(j), ToRDKitOrder(b.order));
  }
  return rd;
}

// The Kekulé form kept the record's own bond orders. The mirror of the
// molecule is built from the orders kept, and perceives aromaticity from
// them; only when they are the record's is the graph perceived here the same.
bool HasFileBondOrders(const KTV2000Table& table, const std::vector<int>& heavyIndex,
                       const std::vector<unsigned>& orders) {
  unsigned heavyBond = 0;
  for (const KTV2000Bond& b : table.bonds)
    if (heavyIndex[b.bgn] >= 0 && heavyIndex[b.end] >= 0 && orders[heavyBond++] != b.order)
      return false;
  return true;
}

// The bond orders of RDKit's Kekulé form of the perceived graph, as
// KTFromRDKit keeps them; false where KTFromRDKit refuses that form. The
// form is taken in place, without a copy, and undone: aromatic bonds get
// their aromatic type back, and Kekulize touches nothing else. asFiled says
// whether the orders are the record's own. Such a form passed the valence
// check of sanitising, where the only later change, adjustHs, turns implicit
// hydrogens into explicit ones without changing any total: the check of
// HasPossibleKekuleValences is needed only for other forms.
bool ReadKekuleOrders(RDKit::RWMol& rd, const KTV2000Table& table, const std::vector<int>& heavyIndex,
                      std::vector<unsigned>& orders, bool& asFiled) {
  try {
    RDKit::MolOps::Kekulize(rd, false);
  } catch (const std::exception&) {
    return false;
  }
  std::string error;
  bool usable = HasOnlyOrderedBonds(rd, error);
  if (usable) {
    orders.clear();
    for (const RDKit::Bond* b : rd.bonds())
      orders.push_back(OrderOf(*b));
    asFiled = HasFileBondOrders(table, heavyIndex, orders);
    usable = asFiled || HasPossibleKekuleValences(rd, error);
  }
  for (RDKit::Bond* b : rd.bonds())
    if (b->getIsAromatic())
      b->setBondType(RDKit::Bond::AROMATIC);
  return usable;
}

// The perceived hydrogen-free graph as KTBuildMirror builds it for the
// molecule once its hydrogens are suppressed: every hydrogen counted as an
// explicit one of its atom, no implicit ones to be found, and no stereo (the
// hybridisation that stereo changed goes with it).
std::shared_ptr<const KTMolMirror> MirrorOfHydrogenFreeGraph(std::unique_ptr<RDKit::RWMol> rd, const KTMolBase& mol,
                                                             const std::vector<int>& heavyIndex) {
  for (RDKit::Atom* a : rd->atoms()) {
    const unsigned hydrogens = a->getTotalNumHs(false);
    a->setNumExplicitHs(hydrogens);
    a->setNoImplicit(true);
  }
  rd->updatePropertyCache(false);
  if (rd->getNumConformers() > 0) {
    rd->clearConformers();
    for (RDKit::Atom* a : rd->atoms())
      a->setChiralTag(RDKit::Atom::CHI_UNSPECIFIED);
    RDKit::MolOps::setHybridization(*rd);
  }
  auto mirror = std::make_shared<KTMolMirror>();
  for (std::size_t i = 0; i < heavyIndex.size(); ++i)
    if (heavyIndex[i] >= 0)
      mirror->atomIdx.push_back(mol.GetAtoms()[i]->GetIdx());
  mirror->mol = std::move(rd);
  mirror->perceived = true;
  return mirror;
}

} // namespace

bool KTFromV2000Table(const KTV2000Table& table, KTMolBase& mol) {
  KTQuietRDKit();
  std::vector<int> heavyIndex;
  std::vector<unsigned> hydrogens, degree;
  bool needsStereo = false;
  if (!CountPlainHydrogens(table, heavyIndex, hydrogens, degree) ||
      !PerceivableStereo(table, heavyIndex, hydrogens, degree, needsStereo))
    return false;
  std::unique_ptr<RDKit::RWMol> rd = HydrogenFreeGraph(table, heavyIndex, hydrogens);
  if (!rd)
    return false;
  try {
    if (needsStereo)
      PerceiveStereoFrom3D(*rd, table, heavyIndex);
    RDKit::MolOps::sanitizeMol(*rd);
  } catch (const std::exception&) {
    return false;
  }
  std::vector<unsigned> orders;
  bool asFiled = false;
  if (!ReadKekuleOrders(*rd, table, heavyIndex, orders, asFiled))
    return false;
  ClearAtomsAndBonds(mol);

  std::vector<KTAtomBase*> atoms;
  atoms.reserve(table.atoms.size());
  for (std::size_t i = 0; i < table.atoms.size(); ++i) {
    KTAtomBase* atom = mol.NewAtom(table.atoms[i].atomicNum);
    if (heavyIndex[i] >= 0) {
      const RDKit::Atom* a = rd->getAtomWithIdx(static_cast<unsigned>(heavyIndex[i]));
      atom->SetFormalCharge(a->getFormalCharge());
      atom->SetIsotope(a->getIsotope());
      atom->SetImplicitHCount(a->getTotalNumHs(false) - hydrogens[i]);
      atom->SetAromatic(a->getIsAromatic());
      atom->SetHyb(KTFromRDKitHybridization(a->getHybridization()));
    }
    mol.SetCoords(atom, table.atoms[i].xyz);
    atoms.push_back(atom);
  }
  unsigned heavyBond = 0;
  for (const KTV2000Bond& b : table.bonds) {
    if (heavyIndex[b.bgn] < 0 || heavyIndex[b.end] < 0) {
      mol.NewBond(atoms[b.bgn], atoms[b.end], 1);
      continue;
    }
    KTBondBase* bond = mol.NewBond(atoms[b.bgn], atoms[b.end], orders[heavyBond]);
    bond->SetAromatic(rd->getBondWithIdx(heavyBond)->getIsAromatic());
    ++heavyBond;
  }
  mol.SetDimension(table.is3D ? 3 : 2);
  if (asFiled)
    mol.SetHydrogenFreeMirror(MirrorOfHydrogenFreeGraph(std::move(rd), mol, heavyIndex));
  return true;
}

} // namespace KTChem
