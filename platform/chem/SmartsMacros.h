// Patterns that use SMARTS macros, compiled without reading every macro again
// at every use.
#pragma once

#include "platform/chem/SubSearch.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace RDKit {
class ROMol;
}

namespace KTChem {

/// Compiles SMARTS that use macros ("$name", expanded as KTSmartsLexReplace
/// expands them) by compiling each macro once, the first time a pattern uses
/// it, and copying the compiled macro into every pattern that uses it. Chains
/// of nested macros (force fields) expand to thousands of characters, which
/// the SMARTS parser would otherwise read again for each pattern. A compiled
/// pattern matches exactly what its expanded text matches.
class KTSmartsMacroCompiler {
public:
  using Definitions = std::vector<std::pair<std::string, std::string>>;
  /// The definitions are read as they stand at each Compile, so they may
  /// grow between calls as a file defines more macros.
  explicit KTSmartsMacroCompiler(const Definitions& definitions);
  ~KTSmartsMacroCompiler();
  KTSmartsMacroCompiler(const KTSmartsMacroCompiler&) = delete;
  KTSmartsMacroCompiler& operator=(const KTSmartsMacroCompiler&) = delete;

  /// Compiles smarts, macros unexpanded, into search, whose SMARTS text is
  /// then the expanded one. False, with no pattern in search, when the
  /// expanded text does not parse or the macros do not settle.
  bool Compile(const std::string& smarts, KTSubSearch& search);

private:
  std::unique_ptr<RDKit::ROMol> CompileText(const std::string& text, std::size_t depth);
  const std::pair<std::string, std::string>* FindDefinition(const std::string& name) const;

  const Definitions& definitions_;
  std::map<std::string, std::shared_ptr<const RDKit::ROMol>> macros_;
};

} // namespace KTChem
