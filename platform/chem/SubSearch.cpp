/*
 * Compiles SMARTS text into an RDKit query held behind a shared pointer, so copies of a
 * KTSubSearch share it, and matches it against the molecule's cached RDKit mirror. Matches are
 * turned back into the molecule's own atoms through the mirror's index map. Macros are expanded as
 * plain text, one nesting level per pass, and compiled query trees, recursive parts included, are
 * walked to find hydrogen tests. The perception helpers copy the mirror's hybridisation and
 * aromaticity back onto the molecule. Match and SingleMatch return nothing until an Init has
 * succeeded.
 */
#include "platform/chem/SubSearch.h"

#include "platform/chem/QueryMol.h"
#include "platform/chem/RDKitBridge.h"

#include <GraphMol/QueryAtom.h>
#include <GraphMol/QueryOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/Substruct/SubstructMatch.h>
#include <Query/EqualityQuery.h>

#include <cctype>
#include <functional>

namespace KTChem {

KTSubSearch::KTSubSearch() = default;
KTSubSearch::~KTSubSearch() = default;

KTSubSearch::KTSubSearch(const KTSubSearch& other) = default;
KTSubSearch& KTSubSearch::operator=(const KTSubSearch& other) = default;

bool KTSubSearch::Init(const std::string& smarts, bool reaction) {
  KTQuietRDKit();
  // The old pattern is dropped and the new text stored before any early return, so a failed Init
  // leaves no stale query but GetSmarts still reports the text that failed.
  query_.reset();
  smarts_ = smarts;
  // A true reaction flag, like an empty text, always yields no pattern.
  if (reaction || smarts.empty())
    return false;
  std::unique_ptr<RDKit::ROMol> mol;
  // A bad SMARTS may either throw or come back null; both cases end at the null check below.
  try {
    mol.reset(RDKit::SmartsToMol(smarts));
  } catch (const std::exception&) {
    mol.reset();
  }
  if (!mol)
    return false;
  auto query = std::make_shared<KTQueryMol>();
  query->mol = std::move(mol);
  query_ = std::move(query);
  return true;
}

namespace {

RDKit::SubstructMatchParameters MatchParameters(bool unique, unsigned maxMatches) {
  RDKit::SubstructMatchParameters params;
  params.uniquify = unique;
  params.maxMatches = maxMatches;
  // Needed so that RDKit evaluates recursive "$(...)" atoms of the query.
  params.recursionPossible = true;
  return params;
}

} // namespace

std::vector<KTMatch> KTSubSearch::Match(const KTMolBase& mol, bool unique) const {
  std::vector<KTMatch> matches;
  if (!query_ || mol.NumAtoms() == 0)
    return matches;
  const KTMolMirror& mirror = mol.GetMirror();
  // Far above anything a drug-sized molecule produces; the cap only guards
  // against combinatorial explosion on pathological inputs.
  const auto found = RDKit::SubstructMatch(*mirror.mol, *query_->mol, MatchParameters(unique, 100000));
  matches.reserve(found.size());
  for (const RDKit::MatchVectType& m : found) {
    // RDKit gives (pattern atom, mirror atom) pairs. Slot pattern-atom receives the molecule atom
    // found through atomIdx, so each match lists target atoms in pattern-atom order.
    KTMatch match(m.size());
    for (const auto& pair : m)
      match[static_cast<std::size_t>(pair.first)] = mol.GetAtom(mirror.atomIdx[pair.second]);
    matches.push_back(std::move(match));
  }
  return matches;
}

bool KTSubSearch::SingleMatch(const KTMolBase& mol) const {
  if (!query_ || mol.NumAtoms() == 0)
    return false;
  // With a cap of one match the search stops at the first hit.
  return !RDKit::SubstructMatch(*mol.GetMirror().mol, *query_->mol, MatchParameters(true, 1)).empty();
}

// ------------------------------------------------------------------ macros
namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

const std::string* FindDefinition(const std::string& name,
                                  const std::vector<std::pair<std::string, std::string>>& defs) {
  for (const auto& d : defs)
    if (d.first == name)
      return &d.second;
  return nullptr;
}

// One pass: replaces every defined "$name"; returns whether anything changed.
bool ExpandOnce(std::string& smarts, const std::vector<std::pair<std::string, std::string>>& defs) {
  std::string out;
  bool changed = false;
  for (std::size_t i = 0; i < smarts.size();) {
    // A '$' not followed by a name character, as in recursive SMARTS "$(", is copied unchanged,
    // and so are undefined names. With A defined as "[#6]", "$A$(C)" becomes "$([#6])$(C)".
    if (smarts[i] == '$' && i + 1 < smarts.size() && IsNameChar(smarts[i + 1])) {
      std::size_t end = i + 1;
      while (end < smarts.size() && IsNameChar(smarts[end]))
        ++end;
      // FindDefinition returns the first entry with the name, so a later duplicate is never used.
      if (const std::string* text = FindDefinition(smarts.substr(i + 1, end - i - 1), defs)) {
        out += "$(" + *text + ")";
        i = end;
        changed = true;
        continue;
      }
    }
    out += smarts[i++];
  }
  smarts.swap(out);
  return changed;
}

} // namespace

bool KTSmartsLexReplace(std::string& smarts,
                        const std::vector<std::pair<std::string, std::string>>& definitions) {
  // Each pass resolves one level of nesting; a chain deeper than the number
  // of definitions can only come from a macro that refers to itself.
  std::string text = smarts;
  // There are at most definitions.size()+1 passes. For A = "C" and B = "$AO", "$B" becomes
  // "$($AO)", then "$($(C)O)", and the third pass changes nothing and returns true. A
  // self-referencing macro changes on every pass and returns false, leaving smarts untouched
  // because the work is done on a copy.
  for (std::size_t pass = 0; pass <= definitions.size(); ++pass)
    if (!ExpandOnce(text, definitions)) {
      smarts.swap(text);
      return true;
    }
  return false;
}

// ------------------------------------------------------------------ hydrogen expressions
namespace {

using AtomQuery = Queries::Query<int, const RDKit::Atom*, true>;

// Declared ahead because VisitNode and AnyAtomQuery recurse into each other through recursive
// parts.
bool AnyAtomQuery(const RDKit::ROMol& pattern, const std::function<bool(const AtomQuery&)>& test);

// The node, its children, and the atoms of a recursive part "$(...)".
bool VisitNode(const AtomQuery& node, const std::function<bool(const AtomQuery&)>& test) {
  // Depth-first; the first node that passes ends the whole walk.
  if (test(node))
    return true;
  if (const auto* part = dynamic_cast<const RDKit::RecursiveStructureQuery*>(&node))
    if (part->getQueryMol() != nullptr && AnyAtomQuery(*part->getQueryMol(), test))
      return true;
  for (auto it = node.beginChildren(); it != node.endChildren(); ++it)
    if (VisitNode(**it, test))
      return true;
  return false;
}

bool AnyAtomQuery(const RDKit::ROMol& pattern, const std::function<bool(const AtomQuery&)>& test) {
  for (const RDKit::Atom* atom : pattern.atoms())
    if (atom->hasQuery() && VisitNode(*static_cast<const RDKit::QueryAtom*>(atom)->getQuery(), test))
      return true;
  return false;
}

bool AnyQueryNode(const KTQueryMol& query, const std::function<bool(const AtomQuery&)>& test) {
  return AnyAtomQuery(*query.mol, test);
}

int EqualityValue(const AtomQuery& node) {
  const auto* eq = dynamic_cast<const Queries::EqualityQuery<int, const RDKit::Atom*, true>*>(&node);
  // -1 for any node that is not an integer equality, so the comparisons with 1 below fail.
  return eq ? eq->getVal() : -1;
}

} // namespace

bool KTHasExplicitHydrogenExpression(const KTQueryMol* query) {
  if (query == nullptr)
    return false;
  return AnyQueryNode(*query, [](const AtomQuery& node) {
    const std::string& d = node.getDescription();
    if (d == "AtomAtomicNum")
      return EqualityValue(node) == 1;
    if (d == "AtomType")
      return EqualityValue(node) == 1;
    return false;
  });
}

bool KTHasImplicitHydrogenExpression(const KTQueryMol* query) {
  if (query == nullptr)
    return false;
  return AnyQueryNode(*query, [](const AtomQuery& node) {
    const std::string& d = node.getDescription();
    // Any node testing a hydrogen count or the presence of implicit hydrogens counts.
    return d == "AtomHCount" || d == "AtomImplicitHCount" || d == "AtomHasImplicitH";
  });
}

// ------------------------------------------------------------------ perception
void KTAssignHybridization(KTMolBase& mol) {
  const KTMolMirror& mirror = mol.GetMirror();
  for (const RDKit::Atom* a : mirror.mol->atoms()) {
    KTAtomBase* atom = mol.GetAtom(mirror.atomIdx[a->getIdx()]);
    // Every mirror atom maps to a molecule atom through atomIdx, so every atom of mol gets a
    // value.
    atom->SetHyb(KTFromRDKitHybridization(a->getHybridization()));
  }
}

void KTAssignAromaticFlags(KTMolBase& mol) {
  // Flag changes invalidate the mirror, so read everything first.
  const KTMolMirror& mirror = mol.GetMirror();
  std::vector<std::pair<KTAtomBase*, bool>> atoms;
  for (const RDKit::Atom* a : mirror.mol->atoms())
    atoms.emplace_back(mol.GetAtom(mirror.atomIdx[a->getIdx()]), a->getIsAromatic());
  std::vector<std::pair<KTBondBase*, bool>> bonds;
  for (const RDKit::Bond* b : mirror.mol->bonds())
    bonds.emplace_back(mol.GetBond(mol.GetAtom(mirror.atomIdx[b->getBeginAtomIdx()]),
                                   mol.GetAtom(mirror.atomIdx[b->getEndAtomIdx()])),
                       b->getIsAromatic());
  for (auto& a : atoms)
    a.first->SetAromatic(a.second);
  // A bond the lookup cannot find in mol comes back null and is skipped.
  for (auto& b : bonds)
    if (b.first)
      b.first->SetAromatic(b.second);
}

} // namespace KTChem
