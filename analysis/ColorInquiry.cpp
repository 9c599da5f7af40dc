/*
 * Sorts colour Gaussians by colour type, one container per type, and sums the force field's
 * weighted overlaps between those containers into a self colour. The Gaussians come from a
 * molecule's colour atoms, or from a shape query's molecule plus its colour Gaussians. Each Setup
 * clears the containers, adds the Gaussians, then computes the self colour, which reads the filled
 * containers and so must come last. KTColorMol also stores, per type, each Gaussian's atom offset
 * into a flat xyz coordinate array.
 */
#include "ktshape/inquiry.h"

#include "color/ColorForceFieldImpl.h"
#include "ktshape/coloratoms.h"
#include "ktshape/query.h"
#include "platform/chem/Molecule.h"

#include <algorithm>

namespace KTShape {

namespace {

// One container per type id named by an interaction, plus the unused slot 0.
std::size_t ContainerCount(const KTColorForceField* cff) {
  // Starting from 0 gives a single slot-0 container when there is no force field; interactions
  // (1,1) and (2,3) give largest 3 and four containers.
  unsigned largest = 0;
  if (cff != nullptr)
    for (const KTColorInteraction& i : cff->GetImpl()->GetInteractions())
      largest = std::max({largest, i.type1, i.type2});
  return largest + 1u;
}

const std::vector<KTGaussianPrivate*>& NoGaussians() {
  static const std::vector<KTGaussianPrivate*> none;
  return none;
}

} // namespace

KTColorInquiry::KTColorInquiry(const KTColorForceField* cff) : byType_(ContainerCount(cff)), cff_(cff) {}

void KTColorInquiry::Clear() {
  for (KTGaussianCont& c : byType_)
    c.Clear();
}

// Only ever enlarges, so containers sized from the force field stay; type 7 with four containers
// resizes to eight.
void KTColorInquiry::Grow(unsigned type) {
  if (type >= byType_.size())
    byType_.resize(type + 1u);
}

bool KTColorInquiry::Setup(const KTChem::KTMolBase& mol) {
  Clear();
  Add(mol);
  selfColor_ = CalcSelfColor();
  return true;
}

bool KTColorInquiry::Setup(const KTShapeQuery& query) {
  Clear();
  if (query.HasMolecule())
    Add(query.GetMolecule());
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(query.GetColorGaussians());
  for (; it && it->IsValid(); it->Next()) {
    const KTSystem::KTGaussianBase& g = it->Current();
    const unsigned type = g.GetColorType();
    if (type == 0)
      continue; // not a colour Gaussian: no container may hold it
    // Query Gaussians may name types beyond the force field's interactions;
    // they get a container like molecule colour atoms do.
    Grow(type);
    const double center[3] = {g.GetX(), g.GetY(), g.GetZ()};
    byType_[type].AddGaussian(KTColorGaussian(type, center, g.GetPrefactor()));
  }
  selfColor_ = CalcSelfColor();
  return true;
}

void KTColorInquiry::Add(const KTChem::KTMolBase& mol) {
  const float* coords = mol.GetCoords();
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    const unsigned type = KTGetColorType(atom);
    if (type == 0)
      continue;
    Grow(type);
    const float* c = coords + 3 * atom->GetIdx();
    const double center[3] = {c[0], c[1], c[2]};
    byType_[type].AddGaussian(KTColorGaussian(static_cast<int>(atom->GetIdx()), type, center));
  }
}

const std::vector<KTGaussianPrivate*>& KTColorInquiry::GetGaussians(unsigned type) const {
  // Types with no container get the shared empty vector, so CalcSelfColor may ask for interaction
  // types that hold no Gaussians.
  return type < byType_.size() ? byType_[type].GetGaussians() : NoGaussians();
}

double KTColorInquiry::CalcSelfColor() const {
  if (cff_ == nullptr)
    return 0.0;
  double total = 0.0;
  // Every ordered pair (a from type1, b from type2) is summed, so when type1 equals type2 each
  // Gaussian meets itself and each distinct pair counts twice.
  for (const KTColorInteraction& i : cff_->GetImpl()->GetInteractions())
    for (const KTGaussianPrivate* a : GetGaussians(i.type1))
      for (const KTGaussianPrivate* b : GetGaussians(i.type2))
        total += static_cast<const KTColorGaussian*>(a)->Intersection(*b, i.weight, i.range);
  return total;
}

bool KTColorMol::Setup(const KTChem::KTMolBase& fit) {
  KTColorInquiry::Setup(fit);
  // Rebuilt on each Setup; 3 * atom index is where that atom's x sits in an xyz-triple coordinate
  // array.
  intc_.assign(GetNumColorTypes(), {});
  for (unsigned type = 0; type < GetNumColorTypes(); ++type)
    for (const KTGaussianPrivate* g : GetGaussians(type))
      intc_[type].push_back(3u * static_cast<unsigned>(g->index));
  maxAtomIdx_ = fit.GetMaxAtomIdx();
  return true;
}

const std::vector<unsigned>& KTColorMol::GetIntcVector(unsigned type) const {
  static const std::vector<unsigned> none;
  return type < intc_.size() ? intc_[type] : none;
}

} // namespace KTShape
