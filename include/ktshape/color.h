// Colour force fields: which chemical features (colour types) a molecule
// has, the SMARTS patterns that find them, and how features of two molecules
// interact when their overlap is scored. Also the four built-in force fields
// and the line-oriented CFF text form.
//
// A force field is a value: copy it freely. Build one from CFF text
// (Init(stream) or Init(filename)), load a built-in one (Init(1) ... Init(4)),
// or add types, patterns and interactions by hand; it can perceive colour once
// Ready() holds.
#pragma once

#include <string>
#include <vector>

namespace KTPlatform {
class ktistream;
class ktostream;
} // namespace KTPlatform
namespace KTChem {
class KTMolBase;
}
namespace KTSystem {
template <class T> class KTIterBase;
}

namespace KTShape {

class KTColorForceFieldImpl;

/// Numbers of the force fields that KTColorForceField::Init(unsigned) loads.
namespace KTColorFFType {
constexpr unsigned Undefined = 0;
/// Ionisable groups perceived from their neutral form; the library default.
constexpr unsigned ImplicitMillsDean = 1;
/// Ions recognised only by explicit formal charges.
constexpr unsigned ExplicitMillsDean = 2;
constexpr unsigned ImplicitMillsDeanNoRings = 3;
constexpr unsigned ExplicitMillsDeanNoRings = 4;
/// User-defined; Init(Custom) leaves the force field empty.
constexpr unsigned Custom = 5;
} // namespace KTColorFFType

/// One interaction between an ordered pair of colour types: reference colour
/// Gaussians of type1 score fit colour atoms of type2 with
/// weight * exp(-range * d^2). The record that colour grids and analytic
/// colour evaluators are set up from.
struct KTColorInteraction {
  unsigned type1 = 0, type2 = 0;
  std::string kind;    ///< as given: "gaussian", "exponential", "reciprocal", "discrete", ...
  float weight = 0.0f; ///< negative: attractive
  float radius = 0.0f;
  float range = 0.0f; ///< exponent factor: 1/radius^2 for "gaussian" (see AddInteraction)
};

/// A colour force field. Colour type ids are 1, 2, 3 ... in order of first
/// addition; 0 means "no such type". A default-constructed force field has the
/// eight types donor, acceptor, cation, anion, rings, hydrophobe, RDummy and
/// RAttach, but no patterns or interactions, so it is not Ready().
///
/// Problems (unreadable files, lines that do not parse, invalid SMARTS) are
/// reported through KTSystem::KTThrow and answered with false; what was added
/// before the failure stays.
class KTColorForceField {
public:
  KTColorForceField();
  KTColorForceField(const KTColorForceField& other);
  /// Copies the pointed-to implementation (not owned).
  explicit KTColorForceField(const KTColorForceFieldImpl* impl);
  /// Copies types, patterns and interactions but keeps this force field's title.
  KTColorForceField& operator=(const KTColorForceField& other);
  ~KTColorForceField();

  /// Clears, then reads CFF text. With verbose, progress is reported at
  /// information level. False when a line does not parse (reading stops there).
  bool Init(KTPlatform::ktistream& in, bool verbose = false);
  /// Reads a CFF file; false with "CFF: invalid input filename" when it cannot
  /// be opened.
  bool Init(const std::string& filename, bool verbose = false);
  /// Loads a built-in force field (a KTColorFFType number); false with a
  /// warning for an unknown number.
  bool Init(unsigned type);

  /// At least one type, one pattern and one interaction.
  bool Ready() const;
  /// Empties types, patterns and interactions (the title stays).
  void Clear();
  void ClearInteractions();

  const char* GetTitle() const;
  bool SetTitle(const char* title);

  /// Id of the named type, adding it when new.
  unsigned AddType(const char* name);
  unsigned AddType(const std::string& name);
  /// Number of types (the highest id handed out).
  unsigned GetNumTypes() const;
  /// Id of a type name (case-sensitive), 0 when unknown.
  unsigned GetType(std::string name) const;
  /// Name of a type id, "" when unknown.
  std::string GetTypeName(unsigned id) const;
  /// The type ids in the order of their names. The caller owns the iterator.
  KTSystem::KTIterBase<unsigned>* GetTypes() const;

  /// Appends a pattern that assigns `type` to each of its unique matches.
  /// False (with a warning naming the SMARTS) when the SMARTS is invalid or
  /// mixes explicit hydrogen atoms with hydrogen-count tests.
  bool AddColorer(unsigned type, const char* smarts);
  bool AddColorer(unsigned type, const std::string& smarts);
  /// Appends an interaction between two types. kind is "gaussian",
  /// "exponential", "reciprocal" or "discrete"; weight < 0 is attractive;
  /// radius in Angstrom. Always true (an unknown kind is reported and kept).
  bool AddInteraction(unsigned type1, unsigned type2, const std::string& kind, float weight,
                      float radius);
  unsigned NumInteractions() const;
  /// The interactions in the order they were added (valid until this force
  /// field changes).
  const std::vector<KTColorInteraction>& GetInteractions() const;

  /// Writes the CFF text; always true.
  bool Write(KTPlatform::ktostream& out) const;

  /// The implementation, for the library's colour code. Owned by this object.
  const KTColorForceFieldImpl* GetImpl() const { return impl_; }

private:
  KTColorForceFieldImpl* impl_;
};

/// Same types, patterns and interactions (titles ignored); see the CFF notes
/// in the implementation for the exact list comparison.
bool operator==(const KTColorForceField& a, const KTColorForceField& b);
/// Equal both ways (a == b and b == a): neither holds anything the other
/// lacks. The test to use before storing a force field by a built-in number.
bool KTSameColorForceField(const KTColorForceField& a, const KTColorForceField& b);
inline bool operator!=(const KTColorForceField& a, const KTColorForceField& b) { return !(a == b); }

/// Process-wide built-in force fields, loaded on first use and never changed.
const KTColorForceField& KTImplicitMillsDean();
const KTColorForceField& KTExplicitMillsDean();
const KTColorForceField& KTImplicitMillsDeanNoRings();
const KTColorForceField& KTExplicitMillsDeanNoRings();
/// The built-in of a KTColorFFType number (1-4), or null for any other.
const KTColorForceField* KTBuiltinColorForceField(unsigned type);
/// Short names of the built-ins: "implicit", "explicit", "implicit-norings"
/// and "explicit-norings". The KTColorFFType number of a name, 0 for any
/// other; the name of a force field equal to a built-in, "" for any other.
unsigned KTBuiltinColorForceFieldType(const std::string& name);
std::string KTBuiltinColorForceFieldName(const KTColorForceField& cff);

/// Whether a force field equals a built-in one. The flag is accepted for
/// callers that ask for a title-insensitive test; equality never looks at
/// titles, so it does not change the answer.
bool IsCFFKTDefault(const KTColorForceField& cff, bool ignoreTitle = false);
bool IsCFFImplicitMillsDean(const KTColorForceField& cff, bool ignoreTitle = false);
bool IsCFFExplicitMillsDean(const KTColorForceField& cff, bool ignoreTitle = false);
bool IsCFFImplicitMillsDeanNoRings(const KTColorForceField& cff, bool ignoreTitle = false);
bool IsCFFExplicitMillsDeanNoRings(const KTColorForceField& cff, bool ignoreTitle = false);
/// None of the built-in ones.
bool IsCFFCustom(const KTColorForceField& cff, bool ignoreTitle = false);

/// True when the type id is defined and some interaction involves it; warns
/// about an unknown type and about a type without interactions.
bool KTCheckType(unsigned type, const KTColorForceField& cff);

/// Number of colour features of each type that the force field perceives on
/// the molecule as it is (hydrogens as present): element t counts type id t,
/// element 0 is unused. Empty when the force field is not ready. Perceives
/// hybridisation on the molecule's atoms.
std::vector<unsigned> KTCountColorFeatures(KTChem::KTMolBase& mol, const KTColorForceField& cff);

} // namespace KTShape
