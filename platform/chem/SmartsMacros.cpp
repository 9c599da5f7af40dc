#include "platform/chem/SmartsMacros.h"

#include "platform/chem/QueryMol.h"
#include "platform/chem/RDKitBridge.h"

#include <GraphMol/QueryAtom.h>
#include <GraphMol/QueryOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <Query/EqualityQuery.h>

#include <cctype>

namespace KTChem {

namespace {

// A macro stands in the text being parsed as "$([N*])", an atom of isotope N
// from this base on, and is replaced by the compiled macro afterwards.
constexpr int placeholderBase = 1000000;

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::unique_ptr<RDKit::ROMol> ParseSmarts(const std::string& text) {
  try {
    return std::unique_ptr<RDKit::ROMol>(RDKit::SmartsToMol(text));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The macro number of a recursive part that is a placeholder; -1 otherwise.
int PlaceholderOf(const RDKit::RecursiveStructureQuery& part) {
  const RDKit::ROMol* mol = part.getQueryMol();
  if (mol == nullptr || mol->getNumAtoms() != 1 || mol->getNumBonds() != 0)
    return -1;
  const auto* atom = static_cast<const RDKit::QueryAtom*>(mol->getAtomWithIdx(0));
  const auto* isotope =
      dynamic_cast<const Queries::EqualityQuery<int, const RDKit::Atom*, true>*>(atom->getQuery());
  if (isotope == nullptr || isotope->getNegation() || isotope->getDescription() != "AtomIsotope" ||
      isotope->getVal() < placeholderBase)
    return -1;
  return isotope->getVal() - placeholderBase;
}

// Puts the macros in place of their placeholders throughout a compiled
// pattern, nested parts included. Every recursive part is rebuilt with serial
// number 0: RDKit numbers the parts of each parse from the same start and,
// within one search, reuses the result of a part for every part of the same
// number, so numbers from separate parses must not meet in one pattern.
class Grafter {
public:
  explicit Grafter(const std::vector<std::shared_ptr<const RDKit::ROMol>>& macros) : macros_(macros) {}

  void GraftMol(RDKit::ROMol& mol) const {
    for (RDKit::Atom* atom : mol.atoms()) {
      if (!atom->hasQuery())
        continue;
      auto* queryAtom = static_cast<RDKit::QueryAtom*>(atom);
      if (KTAtomQuery* replacement = Graft(*queryAtom->getQuery()))
        queryAtom->setQuery(replacement);
    }
  }

private:
  // The node to put in place of node, or null when node stays (its children
  // grafted).
  KTAtomQuery* Graft(KTAtomQuery& node) const {
    if (auto* part = dynamic_cast<RDKit::RecursiveStructureQuery*>(&node)) {
      const int macro = PlaceholderOf(*part);
      auto* inner = new RDKit::ROMol(macro >= 0 ? *macros_[static_cast<std::size_t>(macro)] : *part->getQueryMol());
      if (macro < 0)
        GraftMol(*inner);
      auto* rebuilt = new RDKit::RecursiveStructureQuery(inner, 0);
      rebuilt->setNegation(part->getNegation());
      return rebuilt;
    }
    for (auto& child : KTQueryChildren::Of(node))
      if (KTAtomQuery* replacement = Graft(*child))
        child.reset(replacement);
    return nullptr;
  }

  const std::vector<std::shared_ptr<const RDKit::ROMol>>& macros_;
};

} // namespace

KTSmartsMacroCompiler::KTSmartsMacroCompiler(const Definitions& definitions) : definitions_(definitions) {}
KTSmartsMacroCompiler::~KTSmartsMacroCompiler() = default;

const std::pair<std::string, std::string>* KTSmartsMacroCompiler::FindDefinition(const std::string& name) const {
  for (const auto& d : definitions_)
    if (d.first == name)
      return &d;
  return nullptr;
}

std::unique_ptr<RDKit::ROMol> KTSmartsMacroCompiler::CompileText(const std::string& text, std::size_t depth) {
  // Deeper than the number of definitions only a macro that uses itself goes.
  if (depth > definitions_.size())
    return nullptr;
  // A text with a part that could read like a placeholder (an isotope
  // starting with 1) is left to the full expansion.
  if (text.find("$([1") != std::string::npos)
    return nullptr;
  std::vector<std::shared_ptr<const RDKit::ROMol>> used;
  std::vector<std::string> names;
  std::string parsed;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    while (text[i] == '$' && end < text.size() && IsNameChar(text[end]))
      ++end;
    const auto* definition = end > i + 1 ? FindDefinition(text.substr(i + 1, end - i - 1)) : nullptr;
    if (definition == nullptr) {
      parsed.append(text, i, end - i);
      i = end;
      continue;
    }
    std::shared_ptr<const RDKit::ROMol>& macro = macros_[definition->first];
    if (!macro)
      macro = CompileText(definition->second, depth + 1);
    if (!macro)
      return nullptr;
    std::size_t index = 0;
    while (index < names.size() && names[index] != definition->first)
      ++index;
    if (index == names.size()) {
      names.push_back(definition->first);
      used.push_back(macro);
    }
    parsed += "$([" + std::to_string(placeholderBase + static_cast<int>(index)) + "*])";
    i = end;
  }
  std::unique_ptr<RDKit::ROMol> mol = ParseSmarts(parsed);
  if (mol)
    Grafter(used).GraftMol(*mol);
  return mol;
}

bool KTSmartsMacroCompiler::Compile(const std::string& smarts, KTSubSearch& search) {
  std::string expanded = smarts;
  if (!KTSmartsLexReplace(expanded, definitions_) || expanded.empty()) {
    search.smarts_ = smarts;
    search.query_.reset();
    return false;
  }
  KTQuietRDKit();
  std::unique_ptr<RDKit::ROMol> mol = CompileText(smarts, 0);
  // Texts a macro cannot be compiled on its own for (a definition that only
  // parses inside its pattern) are parsed whole, as expanded.
  if (!mol)
    return search.Init(expanded);
  search.smarts_ = expanded;
  auto query = std::make_shared<KTQueryMol>();
  query->mol = std::move(mol);
  search.query_ = std::move(query);
  return true;
}

} // namespace KTChem
