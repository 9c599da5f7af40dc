// The working half of KTColorForceField: types, SMARTS colourers and
// interactions, the CFF reader and writer. Internal to the library.
#pragma once

#include "ktshape/color.h"
#include "platform/chem/SmartsMacros.h"
#include "platform/chem/SubSearch.h"
#include "platform/chem/SubSearchSet.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KTPlatform {
class ktistream;
class ktostream;
} // namespace KTPlatform

namespace KTShape {

/// One PATTERN: a compiled SMARTS that assigns a colour type.
struct KTAtomColorer {
  unsigned type = 0;
  std::string pattern; ///< SMARTS after macro expansion
  KTChem::KTSubSearch search;
};

/// One colour feature found on a molecule: its type and matched atoms.
struct KTColorMatch {
  unsigned type;
  KTChem::KTMatch atoms;
};

using KTMacroDefinitions = std::vector<std::pair<std::string, std::string>>;

class KTColorForceFieldImpl {
public:
  KTColorForceFieldImpl();
  KTColorForceFieldImpl(const KTColorForceFieldImpl&) = default;
  /// Copies everything but the title.
  KTColorForceFieldImpl& operator=(const KTColorForceFieldImpl& other);

  bool Init(KTPlatform::ktistream& in, bool verbose);
  bool Init(const std::string& filename, bool verbose);
  bool Init(unsigned type);

  bool Ready() const { return typeCounter_ > 0 && !colorers_.empty() && !interactions_.empty(); }
  void Clear();
  void ClearInteractions() { interactions_.clear(); }

  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  bool IsVerbose() const { return verbose_; }

  unsigned AddType(const std::string& name);
  unsigned GetNumTypes() const { return typeCounter_; }
  unsigned GetType(const std::string& name) const;
  std::string GetTypeName(unsigned id) const;
  /// Type ids in the order of their names.
  std::vector<unsigned> GetTypeIds() const;

  bool AddColorer(unsigned type, const std::string& smarts);
  bool AddInteraction(unsigned t1, unsigned t2, const std::string& kind, float weight, float radius);

  const std::vector<KTAtomColorer>& GetColorers() const { return colorers_; }
  const std::vector<KTColorInteraction>& GetInteractions() const { return interactions_; }
  unsigned NumInteractions() const { return static_cast<unsigned>(interactions_.size()); }
  /// Removes every colourer of the type, keeping the order of the rest.
  void RemoveColorer(unsigned type);
  /// Removes every interaction stored as (t1, t2), in that order only.
  void RemoveInteraction(unsigned t1, unsigned t2);

  bool Write(KTPlatform::ktostream& out) const;

  /// Every unique match of every colourer, in colourer order and, within
  /// one colourer, in the order the search finds them. Perceives
  /// hybridisation on the molecule first.
  std::vector<KTColorMatch> MatchColorers(KTChem::KTMolBase& mol) const;

private:
  /// Applies one non-comment CFF line; false when it does not parse.
  /// Definitions grow as DEFINE lines come; macros compiles patterns with them.
  bool ParseLine(const std::string& line, KTMacroDefinitions& definitions, KTChem::KTSmartsMacroCompiler& macros);
  bool ParseInteraction(const std::string& line);
  bool AddColorer(unsigned type, KTChem::KTSubSearch search);

  bool verbose_ = false;
  unsigned typeCounter_ = 0;
  std::map<std::string, unsigned> types_;
  std::vector<KTAtomColorer> colorers_;
  KTChem::KTSubSearchSet colorerSearches_; ///< the colourers' patterns in their order
  std::vector<KTColorInteraction> interactions_;
  std::string title_;
};

/// Equality of force fields (titles, verbosity and type names ignored).
bool KTEqualForceFields(const KTColorForceFieldImpl& a, const KTColorForceFieldImpl& b);

} // namespace KTShape
