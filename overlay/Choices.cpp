/*
 * Turns option names into shape, colour and overlap functions, start generators and rankings. Each
 * maker compares the name against a fixed set of strings and builds the matching object with
 * default options. An unknown name gives nullptr, or false for rankings, so the caller can report
 * it. KTMakeOverlapFunc builds on the shape and colour makers, pairing the two functions unless
 * colour is "none".
 */
#include "ktshape/choices.h"

#include "ktshape/analytic.h"
#include "ktshape/colorfunc.h"
#include "ktshape/grid.h"
#include "ktshape/hermite.h"
#include "ktshape/overlapfunc.h"
#include "platform/chem/Molecule.h"

namespace KTShape {

namespace {

// Atomic number above 1, so hydrogens and atomic-number-0 atoms are never used as start positions.
class IsHeavyAtom : public KTSystem::KTUnaryPredicate<KTChem::KTAtomBase> {
public:
  bool operator()(const KTChem::KTAtomBase& atom) const override { return atom.GetAtomicNum() > 1; }
  IsHeavyAtom* CreateCopy() const override { return new IsHeavyAtom(*this); }
};

// Strictly greater, so equal shape Tanimotos are not better than each other.
class HighestShapeTanimoto : public KTSystem::KTBinaryPredicate<KTBestOverlayScore> {
public:
  bool operator()(const KTBestOverlayScore& a, const KTBestOverlayScore& b) const override {
    return a.GetShapeTanimoto() > b.GetShapeTanimoto();
  }
  HighestShapeTanimoto* CreateCopy() const override { return new HighestShapeTanimoto(*this); }
};

} // namespace

// "hermite" is accepted only when hermiteOrder is at most KTHermiteMaxOrder, and then one option
// set serves both Hermite arguments; any other name, or a larger order, gives nullptr.
std::unique_ptr<KTShapeFunc> KTMakeShapeFunc(const std::string& name, unsigned hermiteOrder) {
  const KTShapeOptions options;
  if (name == "exact")
    return std::make_unique<KTExactShapeFunc>(options);
  if (name == "analytic")
    return std::make_unique<KTAnalyticShapeFunc>(options);
  if (name == "grid")
    return std::make_unique<KTGridShapeFunc>(options);
  if (name == "hermite" && hermiteOrder <= KTHermiteMaxOrder) {
    KTHermiteOptions hermite;
    hermite.SetNPolyMax(hermiteOrder);
    return std::make_unique<KTHermiteShapeFunc>(options, hermite, hermite);
  }
  return nullptr;
}

std::unique_ptr<KTColorFunc> KTMakeColorFunc(const std::string& name) {
  return KTMakeColorFunc(name, KTColorOptions());
}

std::unique_ptr<KTColorFunc> KTMakeColorFunc(const std::string& name, const KTColorOptions& options) {
  if (name == "exact")
    return std::make_unique<KTExactColorFunc>(options);
  if (name == "analytic")
    return std::make_unique<KTAnalyticColorFunc>(options);
  if (name == "grid")
    return std::make_unique<KTGridColorFunc>(options);
  return nullptr;
}

// An unknown shape gives nullptr whatever the colour; colour "none" gives the shape function
// alone; an unknown colour gives nullptr even with a valid shape.
std::unique_ptr<KTOverlapFuncBase> KTMakeOverlapFunc(const std::string& shape, const std::string& color,
                                                     unsigned hermiteOrder) {
  std::unique_ptr<KTShapeFunc> shapeFunc = KTMakeShapeFunc(shape, hermiteOrder);
  if (!shapeFunc || color == "none")
    return shapeFunc;
  std::unique_ptr<KTColorFunc> colorFunc = KTMakeColorFunc(color);
  if (!colorFunc)
    return nullptr;
  return std::make_unique<KTOverlapFunc>(*shapeFunc, *colorFunc);
}

std::unique_ptr<KTStarts> KTMakeStarts(const std::string& name) {
  if (name == "inertial")
    return std::make_unique<KTInertialStarts>();
  if (name == "random")
    return std::make_unique<KTRandomStarts>();
  if (name == "atatom")
    return std::make_unique<KTAtAtomStarts>(IsHeavyAtom());
  if (name == "subtesk")
    return std::make_unique<KTSubteskStarts>();
  if (name == "asis")
    return std::make_unique<KTAsIsStarts>();
  return nullptr;
}

// Sets the predicate and the value function as a matching pair, so hits ranked by value agree with
// the predicate; an unknown name leaves ranking untouched and returns false.
bool KTMakeRanking(const std::string& name, KTRanking& ranking) {
  if (name == "tanimotocombo") {
    ranking.better = std::make_shared<KTHighestTanimotoCombo>();
    ranking.value = [](const KTBestOverlayScore& s) { return s.GetTanimotoCombo(); };
  } else if (name == "combo") {
    ranking.better = std::make_shared<KTHighestComboScore>();
    ranking.value = [](const KTBestOverlayScore& s) { return s.GetComboScore(); };
  } else if (name == "shape") {
    ranking.better = std::make_shared<HighestShapeTanimoto>();
    ranking.value = [](const KTBestOverlayScore& s) { return s.GetShapeTanimoto(); };
  } else {
    return false;
  }
  return true;
}

} // namespace KTShape
