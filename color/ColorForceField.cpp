/*
 * KTColorForceField is a handle that owns one KTColorForceFieldImpl and forwards almost every call
 * to it. Its copy constructor, assignment and impl-pointer constructor copy the impl, so the copy
 * can be changed on its own. Null C strings become empty strings before they reach the impl.
 * Equality uses KTEqualForceFields, which tests only whether one field's lists are a prefix of the
 * other's, so KTSameColorForceField tests both ways.
 */
#include "ktshape/color.h"

#include "color/ColorForceFieldImpl.h"
#include "platform/system/Iterators.h"
#include "platform/system/Throw.h"

namespace KTShape {

KTColorForceField::KTColorForceField() : impl_(new KTColorForceFieldImpl) {}

KTColorForceField::KTColorForceField(const KTColorForceField& other)
    : impl_(new KTColorForceFieldImpl(*other.impl_)) {}

// A null impl yields a fresh impl, which starts with the eight default types.
KTColorForceField::KTColorForceField(const KTColorForceFieldImpl* impl)
    : impl_(impl ? new KTColorForceFieldImpl(*impl) : new KTColorForceFieldImpl) {}

KTColorForceField& KTColorForceField::operator=(const KTColorForceField& other) {
  *impl_ = *other.impl_;
  return *this;
}

KTColorForceField::~KTColorForceField() { delete impl_; }

bool KTColorForceField::Init(KTPlatform::ktistream& in, bool verbose) { return impl_->Init(in, verbose); }
bool KTColorForceField::Init(const std::string& filename, bool verbose) {
  return impl_->Init(filename, verbose);
}
bool KTColorForceField::Init(unsigned type) {
  // Parsing a built-in's patterns takes tens of milliseconds; every preparation
  // and query loads one, so copy the process-wide one instead. Assignment
  // keeps this force field's title, as loading by parsing does.
  if (const KTColorForceField* builtin = KTBuiltinColorForceField(type)) {
    *impl_ = *builtin->impl_;
    return true;
  }
  return impl_->Init(type);
}
bool KTColorForceField::Ready() const { return impl_->Ready(); }
void KTColorForceField::Clear() { impl_->Clear(); }
void KTColorForceField::ClearInteractions() { impl_->ClearInteractions(); }
// The pointer comes from the impl's stored title, so it lasts until the title changes or this
// object is destroyed.
const char* KTColorForceField::GetTitle() const { return impl_->GetTitle().c_str(); }

bool KTColorForceField::SetTitle(const char* title) {
  impl_->SetTitle(title ? title : "");
  return true;
}

unsigned KTColorForceField::AddType(const char* name) { return impl_->AddType(name ? name : ""); }
unsigned KTColorForceField::AddType(const std::string& name) { return impl_->AddType(name); }
unsigned KTColorForceField::GetNumTypes() const { return impl_->GetNumTypes(); }
unsigned KTColorForceField::GetType(std::string name) const { return impl_->GetType(name); }
std::string KTColorForceField::GetTypeName(unsigned id) const { return impl_->GetTypeName(id); }

KTSystem::KTIterBase<unsigned>* KTColorForceField::GetTypes() const {
  return KTSystem::KTMakeIter(impl_->GetTypeIds());
}

bool KTColorForceField::AddColorer(unsigned type, const char* smarts) {
  return impl_->AddColorer(type, smarts ? smarts : "");
}
bool KTColorForceField::AddColorer(unsigned type, const std::string& smarts) {
  return impl_->AddColorer(type, smarts);
}

bool KTColorForceField::AddInteraction(unsigned type1, unsigned type2, const std::string& kind, float weight,
                                       float radius) {
  return impl_->AddInteraction(type1, type2, kind, weight, radius);
}

unsigned KTColorForceField::NumInteractions() const { return impl_->NumInteractions(); }
const std::vector<KTColorInteraction>& KTColorForceField::GetInteractions() const {
  return impl_->GetInteractions();
}
bool KTColorForceField::Write(KTPlatform::ktostream& out) const { return impl_->Write(out); }

bool operator==(const KTColorForceField& a, const KTColorForceField& b) {
  return KTEqualForceFields(*a.GetImpl(), *b.GetImpl());
}

// a == b only says that each list of a is a prefix of b's. For example, if b holds a's two
// interactions plus a third, then a == b is true and b == a is false, so both directions are
// needed.
bool KTSameColorForceField(const KTColorForceField& a, const KTColorForceField& b) { return a == b && b == a; }

// An unknown id is warned about but still looked up in the interactions. The result is true only
// when the id is known and at least one interaction uses it on either side.
bool KTCheckType(unsigned type, const KTColorForceField& cff) {
  const std::vector<unsigned> ids = cff.GetImpl()->GetTypeIds();
  bool known = false;
  for (unsigned id : ids)
    known = known || id == type;
  if (!known)
    KTSystem::KTThrow::Warning("Unknown type (%d) in context of cff.", type);
  // If the id is unknown but some interaction uses it, the function returns false here after only
  // the first warning.
  for (const KTColorInteraction& i : cff.GetImpl()->GetInteractions())
    if (i.type1 == type || i.type2 == type)
      return known;
  KTSystem::KTThrow::Warning("No interactions of type %d.", type);
  return false;
}

} // namespace KTShape
