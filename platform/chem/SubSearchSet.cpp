#include "platform/chem/SubSearchSet.h"

#include "platform/chem/QueryMol.h"
#include "platform/chem/RDKitBridge.h"

#include <GraphMol/QueryAtom.h>
#include <GraphMol/QueryBond.h>
#include <GraphMol/QueryOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/Substruct/SubstructMatch.h>
#include <Query/QueryObjects.h>

#include <algorithm>
#include <bitset>
#include <map>
#include <string>
#include <typeinfo>

namespace KTChem {

namespace {

using AtomQuery = Queries::Query<int, const RDKit::Atom*, true>;

// Atomic numbers an atom query can accept, all set when it may accept any.
// Target atoms above the last bit are counted as the last bit.
constexpr unsigned lastElementBit = 127;
using ElementMask = std::bitset<lastElementBit + 1>;

// The part table of the molecule this thread is matching: whether part p
// matched at atom a is byte p * numAtoms + a. RDKit's atom queries see only
// the atom, so the table travels beside the call, per thread. It is read on
// nearly every atom test, so it sits at a fixed offset from the thread
// pointer rather than being looked up each time; its 16 bytes fit the static
// space the loader keeps for libraries that are opened late.
struct PartTable {
  const unsigned char* parts;
  unsigned numAtoms;
};
[[gnu::tls_model("initial-exec")]] thread_local PartTable threadPartTable = {nullptr, 0};

// Stands in a compiled pattern for a recursive part "$(...)" (or its
// negation), reading the part's result from the thread's part table.
class PartQuery : public AtomQuery {
public:
  PartQuery(unsigned part, bool negated) : part_(part) {
    setDescription("KTRecursivePart");
    setNegation(negated);
  }

  bool Match(const RDKit::Atom* atom) const override {
    const PartTable& table = threadPartTable;
    const bool matched = table.parts[part_ * table.numAtoms + atom->getIdx()] != 0;
    return matched != getNegation();
  }

  AtomQuery* copy() const override { return new PartQuery(part_, getNegation()); }
  unsigned Part() const { return part_; }

private:
  unsigned part_;
};

// Sets the thread's part table for the lifetime of the scope.
class PartTableScope {
public:
  explicit PartTableScope(const PartTable& table) : previous_(threadPartTable) { threadPartTable = table; }
  ~PartTableScope() { threadPartTable = previous_; }
  PartTableScope(const PartTableScope&) = delete;
  PartTableScope& operator=(const PartTableScope&) = delete;

private:
  PartTable previous_;
};

ElementMask AnyElement() { return ElementMask().set(); }

// The atomic number an equality on atomic number or atom type accepts; -1
// for any other query.
int EqualityElement(const AtomQuery& node) {
  const auto* equality = dynamic_cast<const Queries::EqualityQuery<int, const RDKit::Atom*, true>*>(&node);
  if (equality == nullptr || equality->getTol() != 0)
    return -1;
  const std::string& description = node.getDescription();
  if (description == "AtomAtomicNum")
    return equality->getVal();
  if (description == "AtomType") // RDKit adds 1000 for aromatic atoms
    return equality->getVal() % 1000;
  return -1;
}

ElementMask PossibleElements(const AtomQuery& node) {
  if (node.getNegation())
    return AnyElement();
  const int element = EqualityElement(node);
  if (element >= 0)
    return static_cast<unsigned>(element) < lastElementBit ? ElementMask().set(element) : AnyElement();
  if (dynamic_cast<const RDKit::ATOM_AND_QUERY*>(&node) != nullptr) {
    ElementMask mask = AnyElement();
    for (auto child = node.beginChildren(); child != node.endChildren(); ++child)
      mask &= PossibleElements(**child);
    return mask;
  }
  if (dynamic_cast<const RDKit::ATOM_OR_QUERY*>(&node) != nullptr) {
    ElementMask mask;
    for (auto child = node.beginChildren(); child != node.endChildren(); ++child)
      mask |= PossibleElements(**child);
    return mask;
  }
  return AnyElement();
}

ElementMask PossibleElements(const RDKit::Atom& atom) {
  return atom.hasQuery() ? PossibleElements(*static_cast<const RDKit::QueryAtom&>(atom).getQuery())
                         : AnyElement();
}

// One query atom in the order a search places them: each after an earlier
// atom it is bonded to (its parent), with its bonds to the other earlier atoms
// (ring closures) checked once it is placed.
struct Step {
  const RDKit::Atom* atom;
  ElementMask elements;
  unsigned parent;
  /// Query bond to the parent; nullptr for the first step and, once
  /// compiled, when any bond will do. The same for the closures.
  const RDKit::Bond* bond;
  std::vector<std::pair<unsigned, const RDKit::Bond*>> closures;
  unsigned test = 0; ///< a pattern's step: its row among the atom tests
};

// A query whose recursive parts read the part table, prepared for matching.
struct CompiledQuery {
  std::unique_ptr<RDKit::ROMol> mol;
  std::vector<Step> steps; ///< over atom 0's component
  bool inAtomOrder;        ///< steps[i] places atom i

  bool IsConnected() const { return steps.size() == mol->getNumAtoms(); }
};

Step FirstStep(const RDKit::Atom* atom) { return {atom, PossibleElements(*atom), 0, nullptr, {}}; }

// Step i places atom i: possible when every atom but the first is bonded to
// an earlier one, as in any SMARTS without '.'. Empty otherwise.
std::vector<Step> AtomOrderSteps(const RDKit::ROMol& mol) {
  std::vector<Step> steps;
  for (const RDKit::Atom* atom : mol.atoms()) {
    Step step = FirstStep(atom);
    for (const RDKit::Bond* bond : mol.atomBonds(atom)) {
      const unsigned other = bond->getOtherAtomIdx(atom->getIdx());
      if (other >= atom->getIdx())
        continue;
      if (step.bond == nullptr) {
        step.parent = other;
        step.bond = bond;
      } else {
        step.closures.emplace_back(other, bond);
      }
    }
    if (step.bond == nullptr && atom->getIdx() > 0)
      return {};
    steps.push_back(std::move(step));
  }
  return steps;
}

std::vector<Step> BreadthFirstSteps(const RDKit::ROMol& mol) {
  std::vector<Step> steps;
  if (mol.getNumAtoms() == 0)
    return steps;
  std::vector<int> stepOf(mol.getNumAtoms(), -1);
  steps.push_back(FirstStep(mol.getAtomWithIdx(0)));
  stepOf[0] = 0;
  for (unsigned s = 0; s < steps.size(); ++s) {
    const RDKit::Atom* atom = steps[s].atom;
    for (const RDKit::Bond* bond : mol.atomBonds(atom)) {
      const RDKit::Atom* other = bond->getOtherAtom(atom);
      if (stepOf[other->getIdx()] >= 0)
        continue;
      stepOf[other->getIdx()] = static_cast<int>(steps.size());
      Step step = FirstStep(other);
      step.parent = s;
      step.bond = bond;
      steps.push_back(std::move(step));
    }
  }
  for (const RDKit::Bond* bond : mol.bonds()) {
    int first = stepOf[bond->getBeginAtomIdx()], second = stepOf[bond->getEndAtomIdx()];
    if (first < 0 || second < 0)
      continue;
    if (first > second)
      std::swap(first, second);
    if (steps[second].bond != bond)
      steps[second].closures.emplace_back(first, bond);
  }
  return steps;
}

// "~": matches every bond, so the search need not ask.
bool IsAnyBond(const RDKit::Bond* bond) {
  if (bond == nullptr || !bond->hasQuery())
    return false;
  const auto* query = static_cast<const RDKit::QueryBond*>(bond)->getQuery();
  return typeid(*query) == typeid(Queries::Query<int, const RDKit::Bond*, true>) &&
         query->getDescription() == "BondNull" && !query->getNegation() &&
         query->beginChildren() == query->endChildren();
}

void DropAnyBondTests(std::vector<Step>& steps) {
  for (Step& step : steps) {
    if (IsAnyBond(step.bond))
      step.bond = nullptr;
    for (auto& closure : step.closures)
      if (IsAnyBond(closure.second))
        closure.second = nullptr;
  }
}

std::shared_ptr<CompiledQuery> Compile(std::unique_ptr<RDKit::ROMol> mol) {
  auto compiled = std::make_shared<CompiledQuery>();
  compiled->steps = AtomOrderSteps(*mol);
  compiled->inAtomOrder = !compiled->steps.empty();
  if (!compiled->inAtomOrder)
    compiled->steps = BreadthFirstSteps(*mol);
  DropAnyBondTests(compiled->steps);
  compiled->mol = std::move(mol);
  return compiled;
}

// The molecule one thread is matching, copied flat for the searches, with its
// part table and the matches found so far. Kept per thread so that its
// buffers are reused from molecule to molecule.
struct MoleculeView {
  struct Neighbor {
    unsigned atom;
    const RDKit::Bond* bond;
  };
  unsigned numAtoms = 0;
  std::vector<const RDKit::Atom*> atoms;
  std::vector<unsigned> elements;      ///< atomic numbers, capped at lastElementBit
  std::vector<unsigned> firstNeighbor; ///< neighbours of atom a from here, in RDKit's bond order
  std::vector<Neighbor> neighbors;
  std::vector<unsigned char> partTable; ///< the parts' rows, then the atom tests' rows
  std::size_t numParts = 0;
  std::vector<unsigned> placed;     ///< target atom of each step placed so far
  std::vector<unsigned> found;      ///< unique matches of one pattern, one after the other
  std::vector<unsigned> foundSets;  ///< the same, each sorted, to tell whether one is new
  std::vector<unsigned> sortedMatch;
  std::size_t numFound = 0; ///< matches found, unique or not

  void Load(const RDKit::ROMol& mol, std::size_t parts, std::size_t tests, std::size_t maxSteps);
  bool Fits(const Step& step, unsigned atom) const {
    return step.elements[elements[atom]] && step.atom->Match(atoms[atom]);
  }
  /// Fits for a pattern's step, read from its atom test's row.
  bool Passes(const Step& step, unsigned atom) const {
    return partTable[(numParts + step.test) * numAtoms + atom] != 0;
  }
  const RDKit::Bond* BondBetween(unsigned a, unsigned b) const;
};

void MoleculeView::Load(const RDKit::ROMol& mol, std::size_t parts, std::size_t tests, std::size_t maxSteps) {
  numAtoms = mol.getNumAtoms();
  atoms.clear();
  elements.clear();
  firstNeighbor.clear();
  neighbors.clear();
  for (const RDKit::Atom* atom : mol.atoms()) {
    atoms.push_back(atom);
    elements.push_back(std::min(static_cast<unsigned>(atom->getAtomicNum()), lastElementBit));
    firstNeighbor.push_back(static_cast<unsigned>(neighbors.size()));
    for (const RDKit::Bond* bond : mol.atomBonds(atom))
      neighbors.push_back({bond->getOtherAtomIdx(atom->getIdx()), bond});
  }
  firstNeighbor.push_back(static_cast<unsigned>(neighbors.size()));
  numParts = parts;
  partTable.assign((parts + tests) * numAtoms, 0);
  if (placed.size() < maxSteps)
    placed.resize(maxSteps);
}

const RDKit::Bond* MoleculeView::BondBetween(unsigned a, unsigned b) const {
  for (unsigned k = firstNeighbor[a]; k < firstNeighbor[a + 1]; ++k)
    if (neighbors[k].atom == b)
      return neighbors[k].bond;
  return nullptr;
}

// Out of line, so that callers hold the view by pointer instead of finding
// the thread's copy again at every use.
[[gnu::noinline]] MoleculeView& ThreadMoleculeView() {
  thread_local MoleculeView view;
  return view;
}

bool IsPlaced(const MoleculeView& view, unsigned steps, unsigned atom) {
  return std::find(view.placed.begin(), view.placed.begin() + steps, atom) != view.placed.begin() + steps;
}

bool BondFits(const RDKit::Bond* query, const RDKit::Bond* bond) { return query == nullptr || query->Match(bond); }

bool ClosuresFit(const Step& step, unsigned atom, const MoleculeView& view) {
  for (const auto& closure : step.closures) {
    const RDKit::Bond* bond = view.BondBetween(atom, view.placed[closure.first]);
    if (bond == nullptr || !BondFits(closure.second, bond))
      return false;
  }
  return true;
}

// Whether step s can go to the neighbour of its parent's atom; fits tells
// whether the step's atom query matches a target atom.
template <class Fits>
bool CanPlace(const Step& step, unsigned s, const MoleculeView::Neighbor& neighbor, const MoleculeView& view,
              Fits fits) {
  return !IsPlaced(view, s, neighbor.atom) && BondFits(step.bond, neighbor.bond) && fits(step, neighbor.atom) &&
         ClosuresFit(step, neighbor.atom, view);
}

// Whether the steps from s on can be placed, given the earlier ones: a
// depth-first search that stops at the first complete placement.
bool PlacesFrom(const CompiledQuery& query, unsigned s, MoleculeView& view) {
  if (s == query.steps.size())
    return true;
  const Step& step = query.steps[s];
  const unsigned from = view.placed[step.parent];
  const auto fits = [&view](const Step& candidate, unsigned atom) { return view.Fits(candidate, atom); };
  for (unsigned k = view.firstNeighbor[from]; k < view.firstNeighbor[from + 1]; ++k) {
    if (!CanPlace(step, s, view.neighbors[k], view, fits))
      continue;
    view.placed[s] = view.neighbors[k].atom;
    if (PlacesFrom(query, s + 1, view))
      return true;
  }
  return false;
}

// As KTSubSearch::Match: a guard against combinatorial explosion only.
constexpr std::size_t maxMatches = 100000;

// Keeps the complete placement unless an earlier match covers the same atoms.
void KeepIfNew(std::size_t size, MoleculeView& view) {
  ++view.numFound;
  view.sortedMatch.assign(view.placed.begin(), view.placed.begin() + size);
  std::sort(view.sortedMatch.begin(), view.sortedMatch.end());
  for (std::size_t m = 0; m < view.foundSets.size(); m += size)
    if (std::equal(view.sortedMatch.begin(), view.sortedMatch.end(), view.foundSets.begin() + m))
      return;
  view.foundSets.insert(view.foundSets.end(), view.sortedMatch.begin(), view.sortedMatch.end());
  view.found.insert(view.found.end(), view.placed.begin(), view.placed.begin() + size);
}

// Every match from step s on, in the order RDKit's VF2 search finds them when
// each query atom is bonded to an earlier one: query atoms placed in index
// order, the first on every target atom by increasing index, each later one
// on the neighbours of its parent's target atom in the order of that atom's
// bonds (the parent being the earlier atom of its first bond).
void EnumerateFrom(const CompiledQuery& pattern, unsigned s, MoleculeView& view) {
  if (view.numFound >= maxMatches)
    return;
  if (s == pattern.steps.size()) {
    KeepIfNew(s, view);
    return;
  }
  const Step& step = pattern.steps[s];
  if (s == 0) {
    for (unsigned atom = 0; atom < view.numAtoms; ++atom)
      if (view.Passes(step, atom)) {
        view.placed[0] = atom;
        EnumerateFrom(pattern, 1, view);
      }
    return;
  }
  const auto passes = [&view](const Step& candidate, unsigned atom) { return view.Passes(candidate, atom); };
  const unsigned from = view.placed[step.parent];
  for (unsigned k = view.firstNeighbor[from]; k < view.firstNeighbor[from + 1]; ++k)
    if (CanPlace(step, s, view.neighbors[k], view, passes)) {
      view.placed[s] = view.neighbors[k].atom;
      EnumerateFrom(pattern, s + 1, view);
    }
}

RDKit::SubstructMatchParameters MatchParameters(bool unique) {
  RDKit::SubstructMatchParameters params;
  params.uniquify = unique;
  params.maxMatches = maxMatches;
  params.recursionPossible = false;
  return params;
}

// A part matches at an atom when some match of it puts its first atom there.
void EvaluatePart(const CompiledQuery& part, const RDKit::ROMol& mol, MoleculeView& view, unsigned char* row) {
  if (part.steps.empty())
    return;
  if (!part.IsConnected()) {
    for (const RDKit::MatchVectType& match : RDKit::SubstructMatch(mol, *part.mol, MatchParameters(false)))
      for (const auto& pair : match)
        if (pair.first == 0)
          row[pair.second] = 1;
    return;
  }
  const Step& root = part.steps[0];
  for (unsigned atom = 0; atom < view.numAtoms; ++atom) {
    if (!view.Fits(root, atom))
      continue;
    view.placed[0] = atom;
    row[atom] = PlacesFrom(part, 1, view) ? 1 : 0;
  }
}

void EvaluateAtomTest(const Step& test, const MoleculeView& view, unsigned char* row) {
  for (unsigned atom = 0; atom < view.numAtoms; ++atom)
    row[atom] = view.Fits(test, atom) ? 1 : 0;
}

bool EveryStepCanBePlaced(const CompiledQuery& pattern, const MoleculeView& view) {
  for (const Step& step : pattern.steps) {
    bool found = false;
    for (unsigned atom = 0; atom < view.numAtoms && !found; ++atom)
      found = view.Passes(step, atom);
    if (!found)
      return false;
  }
  return true;
}

// RDKit's ring-membership query is an equality query that reads a negative
// value as "in any ring"; its state is that of an equality query.
bool IsRingQuery(const AtomQuery& node) { return typeid(node) == typeid(RDKit::AtomRingQuery); }
bool IsRingQuery(const Queries::Query<int, const RDKit::Bond*, true>&) { return false; }

// Keys hold numbers and pointers as their bytes and names ended by a zero
// byte, so that every field ends where a reader of the key would expect.
template <class Value>
void AppendBytes(std::string& key, const Value& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void AppendName(std::string& key, const std::string& name) {
  key += name;
  key += '\0';
}

// Appends what decides how a node of one of RDKit's plain query classes
// matches: its class, description, functions and values (children are keyed
// by the caller). False for any other class, whose state the key cannot see.
template <class Target>
bool AppendValueKey(const Queries::Query<int, Target, true>& node, std::string& key) {
  using Query = Queries::Query<int, Target, true>;
  const std::type_info& type = typeid(node);
  AppendName(key, type.name());
  AppendName(key, node.getDescription());
  AppendBytes(key, node.getMatchFunc());
  AppendBytes(key, node.getDataFunc());
  if (type == typeid(Query) || type == typeid(Queries::AndQuery<int, Target, true>) ||
      type == typeid(Queries::OrQuery<int, Target, true>) || type == typeid(Queries::XOrQuery<int, Target, true>))
    return true;
  if (type == typeid(Queries::EqualityQuery<int, Target, true>) || type == typeid(Queries::LessQuery<int, Target, true>) ||
      type == typeid(Queries::LessEqualQuery<int, Target, true>) ||
      type == typeid(Queries::GreaterQuery<int, Target, true>) ||
      type == typeid(Queries::GreaterEqualQuery<int, Target, true>) || IsRingQuery(node)) {
    const auto& equality = static_cast<const Queries::EqualityQuery<int, Target, true>&>(node);
    AppendBytes(key, equality.getVal());
    AppendBytes(key, equality.getTol());
    return true;
  }
  if (type == typeid(Queries::RangeQuery<int, Target, true>)) {
    const auto& range = static_cast<const Queries::RangeQuery<int, Target, true>&>(node);
    AppendBytes(key, range.getLower());
    AppendBytes(key, range.getUpper());
    AppendBytes(key, range.getTol());
    AppendBytes(key, range.getEndsOpen());
    return true;
  }
  return false;
}

} // namespace

struct KTSubSearchSetData {
  std::vector<std::shared_ptr<const CompiledQuery>> parts; ///< nested parts before the parts that use them
  std::vector<std::shared_ptr<const CompiledQuery>> patterns;
  std::map<std::string, unsigned> partByKey;
  /// The distinct atom queries of the patterns, each evaluated on every atom
  /// once the parts are known (the patterns that own them keep them alive).
  std::vector<Step> tests;
  std::map<std::string, unsigned> testByKey;
  unsigned long uniqueNodes = 0; ///< nodes keyed as matching only themselves
  std::size_t maxQueryAtoms = 1;
};

namespace {

// Compiles queries against the parts of a set, adding the parts not seen yet.
// Lives for one Add, while the queries it was given are alive.
class PartCompiler {
public:
  explicit PartCompiler(KTSubSearchSetData& data) : data_(data) {}

  // A molecule that matches as the query does, each recursive part replaced
  // by a reader of the part table. Built atom by atom rather than copied, so
  // that the nested parts, which the readers replace, are not copied too.
  std::unique_ptr<RDKit::ROMol> ReadingPartTable(const RDKit::ROMol& query) {
    auto mol = std::make_unique<RDKit::RWMol>();
    for (const RDKit::Atom* atom : query.atoms()) {
      if (!atom->hasQuery()) {
        mol->addAtom(atom->copy(), false, true);
        continue;
      }
      auto* reader = new RDKit::QueryAtom(atom->getAtomicNum());
      reader->setQuery(CopyReadingPartTable(*static_cast<const RDKit::QueryAtom*>(atom)->getQuery()));
      mol->addAtom(reader, false, true);
    }
    // In bond order, so that every atom lists its bonds in the query's order.
    for (const RDKit::Bond* bond : query.bonds())
      mol->addBond(bond->copy(), true);
    return mol;
  }

  // Gives every step of a compiled pattern the row of its atom query among
  // the atom tests, adding the queries not seen yet.
  void AssignAtomTests(CompiledQuery& pattern) {
    for (Step& step : pattern.steps) {
      std::string key;
      if (step.atom->hasQuery())
        AppendKey(*static_cast<const RDKit::QueryAtom*>(step.atom)->getQuery(), key);
      else
        AppendUniqueKey(key);
      const auto known = data_.testByKey.emplace(key, static_cast<unsigned>(data_.tests.size()));
      if (known.second)
        data_.tests.push_back(step);
      step.test = known.first->second;
    }
  }

private:
  AtomQuery* CopyReadingPartTable(const AtomQuery& node) {
    if (const auto* recursive = dynamic_cast<const RDKit::RecursiveStructureQuery*>(&node))
      return new PartQuery(PartIndex(*recursive->getQueryMol()), recursive->getNegation());
    AtomQuery* copy = CopyWithoutChildren(node);
    for (auto child = node.beginChildren(); child != node.endChildren(); ++child)
      copy->addChild(AtomQuery::CHILD_TYPE(CopyReadingPartTable(**child)));
    return copy;
  }

  // The logical operators are made afresh; any other node with children is
  // copied and its copied children dropped.
  static AtomQuery* CopyWithoutChildren(const AtomQuery& node) {
    AtomQuery* copy;
    if (typeid(node) == typeid(RDKit::ATOM_AND_QUERY))
      copy = new RDKit::ATOM_AND_QUERY;
    else if (typeid(node) == typeid(RDKit::ATOM_OR_QUERY))
      copy = new RDKit::ATOM_OR_QUERY;
    else if (typeid(node) == typeid(RDKit::ATOM_XOR_QUERY))
      copy = new RDKit::ATOM_XOR_QUERY;
    else
      copy = node.copy();
    KTQueryChildren::Of(*copy).clear();
    copy->setDescription(node.getDescription());
    copy->setNegation(node.getNegation());
    return copy;
  }

  // Parts with equal keys are the same part. A new part is added after the
  // parts nested in it. Each recursive node of the queries is keyed once.
  unsigned PartIndex(const RDKit::ROMol& part) {
    const auto seen = partOfQuery_.find(&part);
    if (seen != partOfQuery_.end())
      return seen->second;
    const std::string key = KeyOf(part);
    auto known = data_.partByKey.find(key);
    if (known == data_.partByKey.end()) {
      std::shared_ptr<const CompiledQuery> compiled = Compile(ReadingPartTable(part));
      data_.maxQueryAtoms = std::max<std::size_t>(data_.maxQueryAtoms, compiled->mol->getNumAtoms());
      data_.parts.push_back(std::move(compiled));
      known = data_.partByKey.emplace(key, static_cast<unsigned>(data_.parts.size() - 1)).first;
    }
    partOfQuery_.emplace(&part, known->second);
    return known->second;
  }

  // Text that is equal for parts that match alike: the query tree of every
  // atom and bond, nested parts by their index. Cheaper than RDKit's SMARTS,
  // which writes each nested part out in full wherever it occurs.
  std::string KeyOf(const RDKit::ROMol& part) {
    std::string key;
    for (const RDKit::Atom* atom : part.atoms()) {
      key += 'a';
      if (atom->hasQuery())
        AppendKey(*static_cast<const RDKit::QueryAtom*>(atom)->getQuery(), key);
      else
        AppendUniqueKey(key);
    }
    for (const RDKit::Bond* bond : part.bonds()) {
      key += 'b';
      AppendBytes(key, bond->getBeginAtomIdx());
      AppendBytes(key, bond->getEndAtomIdx());
      if (bond->hasQuery())
        AppendKey(*static_cast<const RDKit::QueryBond*>(bond)->getQuery(), key);
      else
        AppendUniqueKey(key);
    }
    return key;
  }

  template <class Target>
  void AppendKey(const Queries::Query<int, Target, true>& node, std::string& key) {
    key += node.getNegation() ? "(!" : "(";
    if (!AppendNodeKey(node, key))
      AppendUniqueKey(key);
    for (auto child = node.beginChildren(); child != node.endChildren(); ++child)
      AppendKey(**child, key);
    key += ')';
  }

  bool AppendNodeKey(const AtomQuery& node, std::string& key) {
    if (const auto* recursive = dynamic_cast<const RDKit::RecursiveStructureQuery*>(&node)) {
      key += '$';
      AppendBytes(key, PartIndex(*recursive->getQueryMol()));
      return true;
    }
    if (const auto* reader = dynamic_cast<const PartQuery*>(&node)) {
      key += '$';
      AppendBytes(key, reader->Part());
      return true;
    }
    return AppendValueKey(node, key);
  }

  bool AppendNodeKey(const Queries::Query<int, const RDKit::Bond*, true>& node, std::string& key) {
    return AppendValueKey(node, key);
  }

  // A node of a kind the key cannot describe matches only itself.
  void AppendUniqueKey(std::string& key) {
    key += '#';
    AppendBytes(key, ++data_.uniqueNodes);
  }

  KTSubSearchSetData& data_;
  std::map<const RDKit::ROMol*, unsigned> partOfQuery_;
};

// Patterns whose atoms are not each bonded to an earlier one (several
// components, or closures that join them late) are left to RDKit.
void AppendRDKitMatches(unsigned index, const CompiledQuery& pattern, const KTMolBase& mol,
                        const KTMolMirror& mirror, const MoleculeView& view, std::vector<KTPatternMatch>& matches) {
  if (!EveryStepCanBePlaced(pattern, view))
    return;
  for (const RDKit::MatchVectType& found : RDKit::SubstructMatch(*mirror.mol, *pattern.mol, MatchParameters(true))) {
    KTMatch match(found.size());
    for (const auto& pair : found)
      match[static_cast<std::size_t>(pair.first)] = mol.GetAtom(mirror.atomIdx[pair.second]);
    matches.push_back({index, std::move(match)});
  }
}

void AppendMatches(unsigned index, const CompiledQuery& pattern, const KTMolBase& mol, const KTMolMirror& mirror,
                   MoleculeView& view, std::vector<KTPatternMatch>& matches) {
  if (!pattern.inAtomOrder) {
    AppendRDKitMatches(index, pattern, mol, mirror, view, matches);
    return;
  }
  view.found.clear();
  view.foundSets.clear();
  view.numFound = 0;
  EnumerateFrom(pattern, 0, view);
  const std::size_t size = pattern.steps.size();
  for (auto atom = view.found.begin(); atom != view.found.end(); atom += static_cast<std::ptrdiff_t>(size)) {
    KTMatch match(size);
    for (std::size_t i = 0; i < size; ++i)
      match[i] = mol.GetAtom(mirror.atomIdx[atom[static_cast<std::ptrdiff_t>(i)]]);
    matches.push_back({index, std::move(match)});
  }
}

} // namespace

KTSubSearchSet::KTSubSearchSet() = default;
KTSubSearchSet::KTSubSearchSet(const KTSubSearchSet& other) = default;
KTSubSearchSet& KTSubSearchSet::operator=(const KTSubSearchSet& other) = default;
KTSubSearchSet::~KTSubSearchSet() = default;

bool KTSubSearchSet::Add(const KTSubSearch& search) {
  if (!search.IsValid())
    return false;
  // Copies share the compiled data until one of them grows.
  if (!data_)
    data_ = std::make_shared<KTSubSearchSetData>();
  else if (data_.use_count() > 1)
    data_ = std::make_shared<KTSubSearchSetData>(*data_);
  KTQuietRDKit();
  PartCompiler compiler(*data_);
  std::shared_ptr<CompiledQuery> pattern = Compile(compiler.ReadingPartTable(*search.GetPattern()->mol));
  compiler.AssignAtomTests(*pattern);
  data_->patterns.push_back(std::move(pattern));
  data_->maxQueryAtoms = std::max<std::size_t>(data_->maxQueryAtoms, data_->patterns.back()->mol->getNumAtoms());
  return true;
}

unsigned KTSubSearchSet::NumPatterns() const {
  return data_ ? static_cast<unsigned>(data_->patterns.size()) : 0u;
}

void KTSubSearchSet::Match(const KTMolBase& mol, std::vector<KTPatternMatch>& matches) const {
  if (!data_ || mol.NumAtoms() == 0)
    return;
  const KTMolMirror& mirror = mol.GetMirror();
  MoleculeView& view = ThreadMoleculeView();
  view.Load(*mirror.mol, data_->parts.size(), data_->tests.size(), data_->maxQueryAtoms);
  const PartTableScope scope({view.partTable.data(), view.numAtoms});
  for (std::size_t p = 0; p < data_->parts.size(); ++p)
    EvaluatePart(*data_->parts[p], *mirror.mol, view, view.partTable.data() + p * view.numAtoms);
  for (std::size_t t = 0; t < data_->tests.size(); ++t)
    EvaluateAtomTest(data_->tests[t], view, view.partTable.data() + (view.numParts + t) * view.numAtoms);
  for (std::size_t p = 0; p < data_->patterns.size(); ++p)
    AppendMatches(static_cast<unsigned>(p), *data_->patterns[p], mol, mirror, view, matches);
}

} // namespace KTChem
