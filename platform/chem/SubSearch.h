// SMARTS substructure search on platform molecules, SMARTS macros, and the
// perception calls that patterns rely on.
#pragma once

#include "platform/chem/Molecule.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KTChem {

/// A compiled SMARTS query (opaque; owned by its KTSubSearch).
struct KTQueryMol;

/// One match: the target atoms in the order of the pattern's atoms.
using KTMatch = std::vector<KTAtomBase*>;

/// A compiled SMARTS pattern. Copies share the compiled query, which never
/// changes after Init; matching is safe from several threads at once.
class KTSubSearch {
public:
  KTSubSearch();
  KTSubSearch(const KTSubSearch& other);
  KTSubSearch& operator=(const KTSubSearch& other);
  ~KTSubSearch();

  /// Compiles the SMARTS text; false (and no pattern) when it does not parse.
  /// The second argument is kept for callers that ask for reaction-style
  /// parsing; it must be false.
  bool Init(const std::string& smarts, bool reaction = false);
  bool IsValid() const { return query_ != nullptr; }
  const std::string& GetSmarts() const { return smarts_; }
  /// The compiled query, or nullptr before a successful Init.
  const KTQueryMol* GetPattern() const { return query_.get(); }

  /// All matches on mol. With unique, matches covering the same set of atoms
  /// are reported once (the first found). Atoms of mol are matched with
  /// aromaticity, rings and hybridisation perceived on mol as it is now.
  std::vector<KTMatch> Match(const KTMolBase& mol, bool unique = true) const;
  /// True when the pattern occurs at least once.
  bool SingleMatch(const KTMolBase& mol) const;

private:
  friend class KTSmartsMacroCompiler;
  std::string smarts_;
  std::shared_ptr<const KTQueryMol> query_;
};

/// Expands SMARTS macros: every "$name" whose name (a run of letters, digits
/// and underscores) is one of the definitions becomes the recursive SMARTS
/// "$(text)". Definitions may use earlier definitions; expansion repeats until
/// no defined name is left. A name defined twice takes its first definition.
/// Returns false, leaving smarts unchanged, when expansion does not settle
/// (a macro that uses itself).
bool KTSmartsLexReplace(std::string& smarts,
                        const std::vector<std::pair<std::string, std::string>>& definitions);

/// True when some atom of the pattern (recursive parts included) is a
/// hydrogen atom in its own right ([#1], [H+], [2H]): such a pattern needs
/// explicit hydrogens in the target.
bool KTHasExplicitHydrogenExpression(const KTQueryMol* query);
/// True when some atom of the pattern tests a hydrogen count (H<n>, h<n>).
bool KTHasImplicitHydrogenExpression(const KTQueryMol* query);

/// Stores the perceived hybridisation on every atom (KTAtomBase::GetHyb).
void KTAssignHybridization(KTMolBase& mol);
/// Stores perceived aromaticity on atoms and bonds.
void KTAssignAromaticFlags(KTMolBase& mol);

} // namespace KTChem
