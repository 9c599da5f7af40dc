/*
 * Holds a colour force field's named types, its SMARTS colourers and its interactions, reads them
 * from CFF text line by line, and writes them back in the same keyword form. Type ids count up
 * from 1 in the order the names are added. Colourers are kept both in colorers_ and, in the same
 * order, in colorerSearches_; MatchColorers maps a search index back to a colourer, so the two
 * must always change together. Reading clears everything but the title first. A PATTERN line sees
 * only the DEFINE lines above it.
 */
#include "color/ColorForceFieldImpl.h"

#include "color/BuiltinForceFieldTexts.h"
#include "platform/platform/Streams.h"
#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace KTShape {

using KTSystem::KTThrow::Info;
using KTSystem::KTThrow::Warning;

namespace {

// Lines of any length are read whole, so that every pattern the writer puts
// on one line reads back. Macros nest, so a short line can name a pattern of
// any size: expansions beyond this many bytes are refused before they are
// built (the built-in force fields' longest is about 5 KB).
constexpr std::size_t maxPatternLength = 1 << 16;

// Write frames section headings with this line; it reads back as a comment because it starts with
// '#'.
const char* const banner = "#########################################";

// Every new impl starts with these eight types as ids 1 to 8, in this order. Clear removes them,
// so a CFF read keeps only the types named by its own TYPE lines.
const char* const defaultTypes[] = {"donor",  "acceptor",   "cation", "anion",
                                    "rings", "hydrophobe", "RDummy", "RAttach"};

} // namespace

KTColorForceFieldImpl::KTColorForceFieldImpl() {
  for (const char* name : defaultTypes)
    AddType(name);
}

// The title is not copied. The colourer list and its search set are copied together, so their
// indices stay aligned.
KTColorForceFieldImpl& KTColorForceFieldImpl::operator=(const KTColorForceFieldImpl& other) {
  if (this != &other) {
    verbose_ = other.verbose_;
    typeCounter_ = other.typeCounter_;
    types_ = other.types_;
    colorers_ = other.colorers_;
    colorerSearches_ = other.colorerSearches_;
    interactions_ = other.interactions_;
  }
  return *this;
}

// title_ is left untouched, so a later read with no #TITLE line keeps the old title.
void KTColorForceFieldImpl::Clear() {
  types_.clear();
  colorers_.clear();
  colorerSearches_ = KTChem::KTSubSearchSet();
  interactions_.clear();
  typeCounter_ = 0;
  verbose_ = false;
}

// ------------------------------------------------------------------ types
unsigned KTColorForceFieldImpl::AddType(const std::string& name) {
  // A name already present returns its id without advancing the counter. With the defaults,
  // AddType("donor") returns 1 and a new name returns 9. Because ids start at 1, a GetType result
  // of 0 can mean absent.
  if (const unsigned id = GetType(name))
    return id;
  types_[name] = ++typeCounter_;
  return typeCounter_;
}

unsigned KTColorForceFieldImpl::GetType(const std::string& name) const {
  const auto it = types_.find(name);
  return it == types_.end() ? 0u : it->second;
}

std::string KTColorForceFieldImpl::GetTypeName(unsigned id) const {
  // This is a linear scan by value; an id with no name gives an empty string.
  for (const auto& entry : types_)
    if (entry.second == id)
      return entry.first;
  return std::string();
}

// The ids come out in name order, not id order. For the defaults, uppercase sorts first, giving
// RAttach 8, RDummy 7, acceptor 2, anion 4, cation 3, donor 1, hydrophobe 6, rings 5.
std::vector<unsigned> KTColorForceFieldImpl::GetTypeIds() const {
  std::vector<unsigned> ids;
  ids.reserve(types_.size());
  for (const auto& entry : types_)
    ids.push_back(entry.second);
  return ids;
}

// ------------------------------------------------------------------ colourers
bool KTColorForceFieldImpl::AddColorer(unsigned type, const std::string& smarts) {
  KTChem::KTSubSearch search;
  search.Init(smarts, false);
  return AddColorer(type, std::move(search));
}

bool KTColorForceFieldImpl::AddColorer(unsigned type, KTChem::KTSubSearch search) {
  // The SMARTS text is read before the search is moved into the colourer.
  const std::string smarts = search.GetSmarts();
  KTAtomColorer colorer;
  colorer.type = type;
  colorer.search = std::move(search);
  bool ok = colorer.search.IsValid();
  // A pattern that asks both for hydrogen atoms and for hydrogen counts means
  // different things on molecules with and without explicit hydrogens.
  if (ok && KTChem::KTHasExplicitHydrogenExpression(colorer.search.GetPattern()) &&
      KTChem::KTHasImplicitHydrogenExpression(colorer.search.GetPattern())) {
    Warning("Invalid colorer patern, contains both implicit and explicit Hydrogen expressions.");
    ok = false;
  }
  // Invalid patterns and patterns with mixed hydrogen expressions are refused before anything is
  // stored, so the list and the set keep the same length.
  if (!ok) {
    Warning("Problem with PATTERN SMARTS: %s", smarts.c_str());
    return false;
  }
  colorer.pattern = smarts;
  // The set and the list are appended together, so search index n in the set is colorers_[n].
  colorerSearches_.Add(colorer.search);
  colorers_.push_back(std::move(colorer));
  if (verbose_)
    Info("added colorer: %d %s", type, smarts.c_str());
  return true;
}

void KTColorForceFieldImpl::RemoveColorer(unsigned type) {
  colorers_.erase(std::remove_if(colorers_.begin(), colorers_.end(),
                                 [type](const KTAtomColorer& c) { return c.type == type; }),
                  colorers_.end());
  // The set is rebuilt from the remaining colourers because removals shift the indices that
  // MatchColorers relies on.
  colorerSearches_ = KTChem::KTSubSearchSet();
  for (const KTAtomColorer& colorer : colorers_)
    colorerSearches_.Add(colorer.search);
}

// ------------------------------------------------------------------ interactions
bool KTColorForceFieldImpl::AddInteraction(unsigned t1, unsigned t2, const std::string& kind, float weight,
                                           float radius) {
  KTColorInteraction interaction;
  interaction.type1 = t1;
  interaction.type2 = t2;
  interaction.kind = kind;
  interaction.weight = weight;
  interaction.radius = radius;
  // Each kind gets a precomputed range. For radius 2: gaussian gives 0.25, exponential 0.5, and
  // reciprocal or discrete 4. A kind is matched only in all-lower or all-upper case.
  if (kind == "gaussian" || kind == "GAUSSIAN") {
    interaction.range = 1.0f / (radius * radius);
  } else if (kind == "exponential" || kind == "EXPONENTIAL") {
    interaction.range = 1.0f / radius;
  } else if (kind == "reciprocal" || kind == "RECIPROCAL" || kind == "discrete" || kind == "DISCRETE") {
    interaction.range = radius * radius;
  } else {
    // An unrecognised kind is reported but still stored, with range equal to radius, and the call
    // still returns true.
    KTSystem::KTThrow::Error("Unknown color interaction type %s, assuming radius = range.", kind.c_str());
    interaction.range = radius;
  }
  interactions_.push_back(interaction);
  if (verbose_) {
    Info("added interaction:");
    Info("color 1: %d", t1);
    Info("color 2: %d", t2);
    Info("type:    %s", kind.c_str());
    Info("weight:  %f", static_cast<double>(weight));
    Info("radius:  %f", static_cast<double>(radius));
  }
  return true;
}

void KTColorForceFieldImpl::RemoveInteraction(unsigned t1, unsigned t2) {
  interactions_.erase(std::remove_if(interactions_.begin(), interactions_.end(),
                                     [t1, t2](const KTColorInteraction& i) {
                                       return i.type1 == t1 && i.type2 == t2;
                                     }),
                      interactions_.end());
}

// ------------------------------------------------------------------ reading
bool KTColorForceFieldImpl::Init(KTPlatform::ktistream& in, bool verbose) {
  // Clear runs first, so a read that fails partway keeps whatever the earlier lines added.
  Clear();
  verbose_ = verbose;
  KTMacroDefinitions definitions;
  KTChem::KTSmartsMacroCompiler macros(definitions);
  unsigned lineNumber = 0;
  if (verbose_)
    Info("Setting up CFF");
  std::string line;
  while (in.getline(line, std::string::npos)) {
    ++lineNumber;
    // #TITLE is checked before the comment rule. The title is the text after the seventh
    // character, so "#TITLE Demo" gives "Demo" and a bare "#TITLE" gives an empty title.
    if (line.compare(0, 6, "#TITLE") == 0) {
      title_ = line.size() > 7 ? line.substr(7) : std::string();
      continue;
    }
    // Only lines starting with '#' are skipped. A blank or whitespace-only line reaches ParseLine,
    // finds no tokens, and fails the read.
    if (!line.empty() && line[0] == '#')
      continue;
    if (!ParseLine(line, definitions, macros)) {
      Warning("Problem parsing CFF file, line %d.\n\n%s\n", lineNumber, line.c_str());
      return false;
    }
  }
  // A normal end of input leaves Failed false; only a read error stops the load here.
  if (in.Failed()) {
    Warning("CFF: read error in %s after line %d", in.GetName().c_str(), lineNumber);
    return false;
  }
  if (verbose_)
    Info("CFF setup complete");
  return true;
}

bool KTColorForceFieldImpl::Init(const std::string& filename, bool verbose) {
  KTPlatform::ktifstream in;
  if (!in.open(filename)) {
    Warning("CFF: invalid input filename");
    return false;
  }
  return Init(in, verbose);
}

bool KTColorForceFieldImpl::Init(unsigned type) {
  Clear();
  const char* text = nullptr;
  // Types 1 and 3 read the implicit-charge text, and 2 and 4 the explicit-charge text. Type 5
  // returns after Clear with no types, which is not Ready.
  switch (type) {
  case 1:
  case 3: text = KTImplicitChargeCFFText; break;
  case 2:
  case 4: text = KTExplicitChargeCFFText; break;
  case 5: return true;
  default: Warning("Unknown Color Force-Field Type."); return false;
  }
  KTPlatform::ktisstream in(text);
  const bool ok = Init(in, false);
  // Types 3 and 4 then drop the rings colourers and the rings-rings interaction.
  if (ok && (type == 3 || type == 4)) {
    const unsigned rings = GetType("rings");
    RemoveColorer(rings);
    RemoveInteraction(rings, rings);
  }
  return ok;
}

namespace {

bool IsMacroNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Length of text with its "$name" macros expanded as KTSmartsLexReplace does
// (each becomes "$(" + its definition + ")"; the first definition of a name
// counts), computed without building it; limit + 1 once it would exceed limit,
// and also for a definition that refers to itself, which never ends.
class MacroExpansionSize {
public:
  // sizes_ stores each definition's expanded size once it has been computed, so each definition is
  // measured at most once.
  MacroExpansionSize(const KTMacroDefinitions& definitions, std::size_t limit)
      : definitions_(definitions), limit_(limit), sizes_(definitions.size(), unknown) {}

  std::size_t Of(const std::string& text) {
    std::size_t size = 0;
    // The loop stops adding once size passes the limit.
    for (std::size_t i = 0; i < text.size() && size <= limit_;) {
      std::size_t end = i + 1;
      // At a '$' the longest run of name characters is taken as the name, so "$AB" looks up "AB",
      // not "A".
      while (text[i] == '$' && end < text.size() && IsMacroNameChar(text[end]))
        ++end;
      const std::size_t definition = end > i + 1 ? Find(text.substr(i + 1, end - i - 1)) : notFound;
      // A known name adds 3 for "$(" and ")" plus its own expanded size; anything else counts as
      // itself. With A defined as "CC", "N$A" gives 1+3+2=6, and an undefined "$B" counts 2.
      size += definition == notFound ? end - i : 3 + OfDefinition(definition);
      i = end;
    }
    return std::min(size, limit_ + 1);
  }

private:
  // unknown and notFound share npos, and inProgress is one less. Real sizes are capped at limit+1,
  // so they never collide with these markers.
  static constexpr std::size_t unknown = std::string::npos, inProgress = unknown - 1, notFound = unknown;

  std::size_t Find(const std::string& name) const {
    for (std::size_t d = 0; d < definitions_.size(); ++d)
      if (definitions_[d].first == name)
        return d;
    return notFound;
  }

  std::size_t OfDefinition(std::size_t d) {
    // A definition reached again while still being measured refers to itself, directly or through
    // others, and gets limit+1 instead of recursing forever.
    if (sizes_[d] == inProgress)
      return limit_ + 1;
    if (sizes_[d] == unknown) {
      // The mark is set before recursing. The oversized result is then memoised, so later uses of
      // the same name also fail.
      sizes_[d] = inProgress;
      sizes_[d] = Of(definitions_[d].second);
    }
    return sizes_[d];
  }

  const KTMacroDefinitions& definitions_;
  std::size_t limit_;
  std::vector<std::size_t> sizes_;
};

// Whether the macros of a PATTERN's SMARTS can be expanded; false, reported,
// when they grow beyond maxPatternLength or refer to themselves.
bool MacrosSettle(const std::string& smarts, const KTMacroDefinitions& definitions) {
  // A new calculator is built for each pattern because the definitions grow between lines.
  if (MacroExpansionSize(definitions, maxPatternLength).Of(smarts) > maxPatternLength) {
    Warning("PATTERN %s: its macros expand to more than %zu bytes or refer to themselves", smarts.c_str(),
            maxPatternLength);
    return false;
  }
  return true;
}

} // namespace

// Keywords are case-insensitive, but their arguments are not. An unknown keyword or a wrong token
// count returns false and fails the whole read.
bool KTColorForceFieldImpl::ParseLine(const std::string& line, KTMacroDefinitions& definitions,
                                      KTChem::KTSmartsMacroCompiler& macros) {
  const std::vector<std::string> tokens = KTSystem::KTTokenize(line, " \t\n");
  if (tokens.empty())
    return false;
  const std::string keyword = KTSystem::KTToUpper(tokens[0]);
  if (keyword == "DEFINE") {
    if (tokens.size() != 3)
      return false;
    // A repeated name is appended, but the first definition stays in effect.
    definitions.emplace_back(tokens[1], tokens[2]);
    return true;
  }
  if (keyword == "TYPE") {
    if (tokens.size() != 2)
      return false;
    AddType(tokens[1]);
    return true;
  }
  if (keyword == "PATTERN") {
    // Tokens after the SMARTS are ignored, and the type must already have been declared by a TYPE
    // line or be a default.
    if (tokens.size() < 3)
      return false;
    const unsigned type = GetType(tokens[1]);
    if (type == 0) {
      Warning("Trying to set PATTERN for unknown TYPE: %s", tokens[1].c_str());
      return false;
    }
    // The size is checked before Compile, so an oversized or self-referential expansion is never
    // built.
    if (!MacrosSettle(tokens[2], definitions))
      return false;
    KTChem::KTSubSearch search;
    macros.Compile(tokens[2], search);
    return AddColorer(type, std::move(search));
  }
  if (keyword == "INTERACTION")
    return ParseInteraction(line);
  return false;
}

bool KTColorForceFieldImpl::ParseInteraction(const std::string& line) {
  // Splitting on '=' as well turns "weight=2.5" into "weight" and "2.5". Token 0 is the keyword,
  // tokens 1 and 2 are the types, token 3 is the direction, and at least one option token must
  // follow.
  const std::vector<std::string> tokens = KTSystem::KTTokenize(line, " =\t\n");
  if (tokens.size() < 5)
    return false;
  unsigned types[2];
  for (int k = 0; k < 2; ++k) {
    types[k] = GetType(tokens[1 + k]);
    if (types[k] == 0) {
      Warning("Trying to set up interaction with unknown type: %s", tokens[1 + k].c_str());
      return false;
    }
  }
  const std::string direction = KTSystem::KTToLower(tokens[3]);
  float sign;
  if (direction == "attractive") {
    sign = -1.0f;
  } else if (direction == "repulsive") {
    sign = 1.0f;
  } else {
    Warning("Interaction type error: %s given. Must be attractive or repulsive", tokens[3].c_str());
    return false;
  }
  std::string kind = "gaussian";
  float weight = 1.0f, radius = 4.0f;
  // Options default to gaussian, weight 1 and radius 4. A number is used only when the token
  // before it is "weight" or "radius", and a later value overrides an earlier one. Any other token
  // is skipped without a warning.
  for (std::size_t i = 4; i < tokens.size(); ++i) {
    const std::string lower = KTSystem::KTToLower(tokens[i]);
    if (lower == "gaussian" || lower == "discrete") {
      // The kind keeps the file's case: "Gaussian" matches here but reaches AddInteraction's
      // fallback branch.
      kind = tokens[i];
      continue;
    }
    double value;
    if (!KTSystem::KTStringToNumber(tokens[i], value))
      continue;
    const std::string previous = KTSystem::KTToLower(tokens[i - 1]);
    if (previous == "weight")
      weight = static_cast<float>(value);
    else if (previous == "radius")
      radius = static_cast<float>(value);
  }
  // Checked after the conversion to float, where a large value overflows.
  if (!std::isfinite(weight) || !std::isfinite(radius) || !(radius > 0.0f)) {
    Warning("INTERACTION %s %s: weight (%g) must be a finite number and radius (%g) a finite positive one",
            tokens[1].c_str(), tokens[2].c_str(), static_cast<double>(weight), static_cast<double>(radius));
    return false;
  }
  // The direction becomes the weight's sign, so attractive weight=2 is stored as -2; Write turns
  // it back into a direction and a magnitude.
  return AddInteraction(types[0], types[1], kind, weight * sign, radius);
}

// ------------------------------------------------------------------ writing
bool KTColorForceFieldImpl::Write(KTPlatform::ktostream& out) const {
  using KTPlatform::ktendl;
  auto section = [&out](const char* heading) {
    out << banner << ktendl << heading << ktendl << banner << ktendl;
  };
  out << banner << ktendl;
  out << "#TITLE " << title_ << ktendl;
  section("#          Interaction Types            #");
  for (unsigned id = 1; id <= typeCounter_; ++id)
    out << "TYPE " << GetTypeName(id) << ktendl;
  section("#          Type Patterns                #");
  for (const KTAtomColorer& c : colorers_)
    out << "PATTERN " << GetTypeName(c.type) << " " << c.pattern << ktendl;
  section("#       Interaction Definitions         #");
  for (const KTColorInteraction& i : interactions_) {
    out << "INTERACTION " << GetTypeName(i.type1) << " " << GetTypeName(i.type2) << " "
        << (i.weight < 0.0f ? "attractive " : "repulsive ") << i.kind
        << " weight=" << (i.weight < 0.0f ? -i.weight : i.weight) << " radius=" << i.radius << ktendl;
  }
  return true;
}

// ------------------------------------------------------------------ matching
std::vector<KTColorMatch> KTColorForceFieldImpl::MatchColorers(KTChem::KTMolBase& mol) const {
  KTChem::KTAssignHybridization(mol);
  std::vector<KTChem::KTPatternMatch> found;
  colorerSearches_.Match(mol, found);
  std::vector<KTColorMatch> matches;
  matches.reserve(found.size());
  for (KTChem::KTPatternMatch& match : found)
    matches.push_back({colorers_[match.pattern].type, std::move(match.atoms)});
  return matches;
}

// ------------------------------------------------------------------ equality
namespace {

// The compiled searches are not compared, only the type and the pattern text.
bool SameColorer(const KTAtomColorer& a, const KTAtomColorer& b) {
  return a.type == b.type && a.pattern == b.pattern;
}

bool SameInteraction(const KTColorInteraction& a, const KTColorInteraction& b) {
  // Floats are compared exactly; range is not compared because it follows from kind and radius.
  return a.type1 == b.type1 && a.type2 == b.type2 && a.kind == b.kind && a.weight == b.weight &&
         a.radius == b.radius;
}

// a is a prefix of b: b may extend a at its end but not reorder or prefix
// it. Compared position by position, so that repeated entries (the same
// pattern twice) match their own copies.
template <class T, class Equal>
bool ListMatches(const std::vector<T>& a, const std::vector<T>& b, Equal equal) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin(), equal);
}

} // namespace

bool KTEqualForceFields(const KTColorForceFieldImpl& a, const KTColorForceFieldImpl& b) {
  // Each test is one-directional, so a == b can hold while b == a does not.
  return ListMatches(a.GetTypeIds(), b.GetTypeIds(), [](unsigned x, unsigned y) { return x == y; }) &&
         ListMatches(a.GetColorers(), b.GetColorers(), SameColorer) &&
         ListMatches(a.GetInteractions(), b.GetInteractions(), SameInteraction);
}

} // namespace KTShape
