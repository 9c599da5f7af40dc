/*
 * Implements option parameters (bounded numbers, booleans, constants named by words, strings) and
 * KTOptions, which owns parameters plus nested option groups. Each parameter parses text and
 * checks its own legality, issuing a KTThrow warning and keeping the old value when a value is
 * refused. KTOptions copies deeply through CreateCopy and looks up names depth-first through
 * nested groups. Its typed getters and setters cast the found parameter to the wanted kind, report
 * a missing or mistyped name with a KTThrow error, and then return 0, false or an empty string.
 */
#include "platform/system/Options.h"

#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

namespace KTSystem {

namespace {

// The legal text comes from the parameter itself, so each kind describes its own range or word
// list in the warning.
void ReportIllegal(const KTParameterBase& p, const std::string& text) {
  KTThrow::Warning("KTOptions: \"%s\" is not a legal value for %s (legal: %s)", text.c_str(),
                   p.GetName().c_str(), p.GetLegalText().c_str());
}

} // namespace

// ------------------------------------------------------------------ numbers
namespace {

std::string NumberText(double v) { return KTNumberToString(v); }
std::string NumberText(unsigned v) { return std::to_string(v); }
// A bound counts as a limit only inside the type's extreme. For example, an unsigned range of 0 to
// 4294967295 has neither limit, and a double bound at or beyond ±1e308 is treated as open.
bool HasLowerLimit(double min) { return min > -1.0e308; }
bool HasUpperLimit(double max) { return max < 1.0e308; }
bool HasLowerLimit(unsigned min) { return min > 0; }
bool HasUpperLimit(unsigned max) { return max < 4294967295u; }
const char* NumberKind(double) { return "a number"; }
const char* NumberKind(unsigned) { return "a whole number"; }

} // namespace

// Written as a negated test so that a NaN fails both comparisons and is refused. Both bounds are
// inclusive, so with min 0 and max 1, Set(1.0) is accepted.
template <class T> bool KTBoundedParameter<T>::Set(T value) {
  if (!(value >= min_ && value <= max_)) {
    ReportIllegal(*this, NumberText(value));
    return false;
  }
  value_ = value;
  return true;
}

// Text that does not parse is reported as typed. A parsed number goes through Set, so an
// out-of-range value is reported in its number form instead.
template <class T> bool KTBoundedParameter<T>::SetFromString(const std::string& text) {
  T v;
  if (!KTStringToNumber(text, v)) {
    ReportIllegal(*this, text);
    return false;
  }
  return Set(v);
}

template <class T> std::string KTBoundedParameter<T>::GetString() const { return NumberText(value_); }
template <class T> std::string KTBoundedParameter<T>::GetDefaultString() const { return NumberText(default_); }

// Example for unsigned with min 1 and max 10: "a whole number from 1 to 10". With min 1 and no
// upper limit: "a whole number of at least 1".
template <class T> std::string KTBoundedParameter<T>::GetLegalText() const {
  const std::string kind = NumberKind(T());
  const bool lower = HasLowerLimit(min_), upper = HasUpperLimit(max_);
  if (lower && upper)
    return kind + " from " + NumberText(min_) + " to " + NumberText(max_);
  if (lower)
    return kind + " of at least " + NumberText(min_);
  if (upper)
    return kind + " of at most " + NumberText(max_);
  return kind;
}

// The member definitions live only in this file, so these two instantiations are the only ones
// that link.
template class KTBoundedParameter<double>;
template class KTBoundedParameter<unsigned>;

// ------------------------------------------------------------------ bool
KTBoolParameter::KTBoolParameter(std::string name, bool defaultValue, std::string help)
    : KTParameterBase(std::move(name), std::move(help)), value_(defaultValue), default_(defaultValue) {}

// The lowered text is matched against four words for each truth value. Anything else, including an
// empty string, is refused.
bool KTBoolParameter::SetFromString(const std::string& text) {
  const std::string t = KTToLower(text);
  if (t == "true" || t == "yes" || t == "on" || t == "1")
    return Set(true);
  if (t == "false" || t == "no" || t == "off" || t == "0")
    return Set(false);
  ReportIllegal(*this, text);
  return false;
}

// ------------------------------------------------------------------ constant
KTConstParameter::KTConstParameter(std::string name, unsigned defaultValue, std::string help)
    : KTParameterBase(std::move(name), std::move(help)), value_(defaultValue), default_(defaultValue) {}

// Returns *this so entries can be chained. Duplicates are not checked: with a repeated value
// GetWord gives the first word, and with a repeated word SetFromString takes the first entry.
KTConstParameter& KTConstParameter::AddLegalEntry(const std::string& word, unsigned value) {
  legal_.emplace_back(word, value);
  return *this;
}

bool KTConstParameter::IsLegal(unsigned value) const {
  for (const auto& entry : legal_)
    if (entry.second == value)
      return true;
  return false;
}

std::string KTConstParameter::GetWord() const {
  for (const auto& entry : legal_)
    if (entry.second == value_)
      return entry.first;
  return std::string();
}

// value_ changes only when value is one of the listed values.
bool KTConstParameter::Set(unsigned value) {
  if (!IsLegal(value)) {
    ReportIllegal(*this, std::to_string(value));
    return false;
  }
  value_ = value;
  return true;
}

// Words are tried first, ignoring case, and then a number that is itself a listed value. With
// entries ("fast", 1) and ("exact", 2), "FAST" gives 1, "2" gives 2, and "3" is refused.
bool KTConstParameter::SetFromString(const std::string& text) {
  const std::string lower = KTToLower(text);
  for (const auto& entry : legal_)
    if (KTToLower(entry.first) == lower) {
      value_ = entry.second;
      return true;
    }
  unsigned v;
  if (KTStringToNumber(text, v) && IsLegal(v)) {
    value_ = v;
    return true;
  }
  ReportIllegal(*this, text);
  return false;
}

// A default that is not listed is shown as its number.
std::string KTConstParameter::GetDefaultString() const {
  for (const auto& entry : legal_)
    if (entry.second == default_)
      return entry.first;
  return std::to_string(default_);
}

// Words are joined with '|'; the result is empty when no entry was added.
std::string KTConstParameter::GetLegalText() const {
  std::string text;
  for (const auto& entry : legal_)
    text += (text.empty() ? "" : "|") + entry.first;
  return text;
}

// The constructor does not check the default against the list, so an unlisted default fails here.
bool KTConstParameter::Validate() const { return IsLegal(value_); }

// ------------------------------------------------------------------ string
KTStringParameter::KTStringParameter(std::string name, std::string defaultValue, std::string help)
    : KTParameterBase(std::move(name), std::move(help)), value_(defaultValue),
      default_(std::move(defaultValue)) {}

// ------------------------------------------------------------------ options
KTOptions::KTOptions(std::string title, unsigned flags1, unsigned flags2)
    : title_(std::move(title)), flags1_(flags1), flags2_(flags2) {}

// Each parameter and nested group is cloned, so the copy shares no objects with other.
KTOptions::KTOptions(const KTOptions& other)
    : title_(other.title_), flags1_(other.flags1_), flags2_(other.flags2_) {
  for (const auto& p : other.parameters_)
    parameters_.emplace_back(p->CreateCopy());
  for (const auto& g : other.nested_)
    nested_.emplace_back(g->CreateCopy());
}

// The full copy is built before any member is touched, so a copy that throws leaves this object as
// it was.
KTOptions& KTOptions::operator=(const KTOptions& other) {
  if (this == &other)
    return *this;
  KTOptions copy(other);
  title_ = std::move(copy.title_);
  flags1_ = copy.flags1_;
  flags2_ = copy.flags2_;
  parameters_ = std::move(copy.parameters_);
  nested_ = std::move(copy.nested_);
  return *this;
}

KTOptions::~KTOptions() = default;

bool KTOptions::Validate() const {
  for (const auto& p : parameters_)
    if (!p->Validate())
      return false;
  for (const auto& g : nested_)
    if (!g->Validate())
      return false;
  return true;
}

KTOptions* KTOptions::CreateCopy() const { return new KTOptions(*this); }

// Takes ownership. A parameter with the same name among this group's own parameters is deleted and
// replaced in its position. Nested groups are not searched.
KTParameterBase& KTOptions::Add(KTParameterBase* parameter) {
  for (auto& p : parameters_)
    if (p->GetName() == parameter->GetName()) {
      p.reset(parameter);
      return *p;
    }
  parameters_.emplace_back(parameter);
  return *parameters_.back();
}

// Stores a copy, so later changes to group do not reach it; the returned reference is to the
// stored copy.
KTOptions& KTOptions::AddOptions(const KTOptions& group) {
  nested_.emplace_back(group.CreateCopy());
  return *nested_.back();
}

// Own parameters come before nested groups, and groups are searched in the order added. A name in
// this group therefore hides the same name deeper down.
const KTParameterBase* KTOptions::GetParameter(const std::string& name) const {
  for (const auto& p : parameters_)
    if (p->GetName() == name)
      return p.get();
  for (const auto& g : nested_)
    if (const KTParameterBase* p = g->GetParameter(name))
      return p;
  return nullptr;
}

// This object is not const here, so the cast only restores access the caller already has.
KTParameterBase* KTOptions::GetParameter(const std::string& name) {
  return const_cast<KTParameterBase*>(static_cast<const KTOptions*>(this)->GetParameter(name));
}

// Depth-first: each group's title is checked, then its own nested groups, before the next sibling.
// This object's own title is never matched.
const KTOptions* KTOptions::GetOptions(const std::string& title) const {
  for (const auto& g : nested_) {
    if (g->GetTitle() == title)
      return g.get();
    if (const KTOptions* inner = g->GetOptions(title))
      return inner;
  }
  return nullptr;
}

KTOptions* KTOptions::GetOptions(const std::string& title) {
  return const_cast<KTOptions*>(static_cast<const KTOptions*>(this)->GetOptions(title));
}

// Lists only this group's own parameters; nested groups are reached through GetNestedOptions.
std::vector<const KTParameterBase*> KTOptions::GetParameters() const {
  std::vector<const KTParameterBase*> list;
  for (const auto& p : parameters_)
    list.push_back(p.get());
  return list;
}

std::vector<const KTOptions*> KTOptions::GetNestedOptions() const {
  std::vector<const KTOptions*> list;
  for (const auto& g : nested_)
    list.push_back(g.get());
  return list;
}

// One error covers both failures, worded by whether the name was found at all. The result is null
// after the error.
template <class P> const P* KTOptions::Typed(const std::string& name) const {
  const KTParameterBase* base = GetParameter(name);
  const P* typed = dynamic_cast<const P*>(base);
  if (typed == nullptr)
    KTThrow::Error(base ? "KTOptions: %s parameter %s has another type"
                        : "KTOptions: %s has no parameter %s",
                   title_.c_str(), name.c_str());
  return typed;
}

double KTOptions::GetDouble(const std::string& name) const {
  const auto* p = Typed<KTDoubleParameter>(name);
  return p ? p->Get() : 0.0;
}

bool KTOptions::SetDouble(const std::string& name, double value) {
  const auto* p = Typed<KTDoubleParameter>(name);
  // Typed returns a const pointer, but the parameter is owned by this non-const object, so the
  // cast is needed to call Set.
  return p && const_cast<KTDoubleParameter*>(p)->Set(value);
}

unsigned KTOptions::GetUInt(const std::string& name) const {
  const auto* p = Typed<KTUIntParameter>(name);
  return p ? p->Get() : 0u;
}

bool KTOptions::SetUInt(const std::string& name, unsigned value) {
  const auto* p = Typed<KTUIntParameter>(name);
  return p && const_cast<KTUIntParameter*>(p)->Set(value);
}

bool KTOptions::GetBool(const std::string& name) const {
  const auto* p = Typed<KTBoolParameter>(name);
  return p ? p->Get() : false;
}

bool KTOptions::SetBool(const std::string& name, bool value) {
  const auto* p = Typed<KTBoolParameter>(name);
  return p && const_cast<KTBoolParameter*>(p)->Set(value);
}

unsigned KTOptions::GetConst(const std::string& name) const {
  const auto* p = Typed<KTConstParameter>(name);
  return p ? p->Get() : 0u;
}

bool KTOptions::SetConst(const std::string& name, unsigned value) {
  const auto* p = Typed<KTConstParameter>(name);
  return p && const_cast<KTConstParameter*>(p)->Set(value);
}

std::string KTOptions::GetString(const std::string& name) const {
  // No type check here: any kind of parameter gives its value through its own GetString.
  const KTParameterBase* p = GetParameter(name);
  if (p == nullptr) {
    KTThrow::Error("KTOptions: %s has no parameter %s", title_.c_str(), name.c_str());
    return std::string();
  }
  return p->GetString();
}

bool KTOptions::SetFromString(const std::string& name, const std::string& text) {
  KTParameterBase* p = GetParameter(name);
  if (p == nullptr) {
    // A missing name is only a warning here, matching how refused values are reported.
    KTThrow::Warning("KTOptions: %s has no parameter %s", title_.c_str(), name.c_str());
    return false;
  }
  return p->SetFromString(text);
}

// Recurses into nested groups, so every parameter at every depth returns to its default.
void KTOptions::Reset() {
  for (auto& p : parameters_)
    p->Reset();
  for (auto& g : nested_)
    g->Reset();
}

// Each parameter takes one line, "  name <legal>  (default d)", with any help text on the next
// line indented six spaces. Nested groups follow, each starting with its own title line.
std::string KTOptions::GetHelpText() const {
  std::string text = title_ + ":\n";
  for (const auto& p : parameters_) {
    text += "  " + p->GetName() + " <" + p->GetLegalText() + ">  (default " + p->GetDefaultString() + ")";
    if (!p->GetHelp().empty())
      text += "\n      " + p->GetHelp();
    text += "\n";
  }
  for (const auto& g : nested_)
    text += g->GetHelpText();
  return text;
}

} // namespace KTSystem
