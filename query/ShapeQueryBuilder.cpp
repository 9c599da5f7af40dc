// The model list behind every query builder: ownership of the models, the
// cursor, and the query interface answered by the active model.
#include "ktshape/builders.h"

#include "platform/system/Iterators.h"

namespace KTShape {

namespace {

// What a builder answers outside its model list: shared, never changed.
const KTChem::KTGraphMol& EmptyMolecule() {
  // Returned by reference when there is no active model, so callers always get an object that
  // lives for the whole program.
  static const KTChem::KTGraphMol empty;
  return empty;
}

const KTSystem::KTScalarGrid& EmptyGrid() {
  static const KTSystem::KTScalarGrid empty;
  return empty;
}

// Newly allocated like a model's iterator, so callers release it the same way.
KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* EmptyGaussians() {
  return new KTSystem::KTPtrVectorIter<const KTSystem::KTGaussianBase>({});
}

} // namespace

// ---------------------------------------------------------------- KTShapeQueryBuilderBase

const void* KTShapeQueryBuilderBase::ClassDataType() {
  static const char name[] = "KTShape::KTShapeQueryBuilderBase";
  return name;
}

const void* KTShapeQueryBuilderBase::GetDataType() const { return ClassDataType(); }

// A builder answers to its own identity and the base query's.
bool KTShapeQueryBuilderBase::IsDataType(const void* type) const {
  return type == ClassDataType() || KTShapeQueryBase::IsDataType(type);
}

// ---------------------------------------------------------------- KTShapeQueryBuilderImpl

KTShapeQueryBuilderImpl::KTShapeQueryBuilderImpl(const KTShapeQueryBuilderImpl& other)
    : KTShapeQueryBuilderBase(other), index_(other.index_), title_(other.title_) {
  // Each model is cloned through CreateCopy, so the copy shares no model with the original. The
  // cursor and the builder title are copied as they are.
  models_.reserve(other.models_.size());
  for (const auto& model : other.models_)
    models_.emplace_back(model->CreateCopy());
}

KTShapeQueryBuilderImpl::~KTShapeQueryBuilderImpl() = default;

// Drops every model and returns the cursor to 0.
void KTShapeQueryBuilderImpl::Clear() {
  KTShapeQueryBase::Clear();
  models_.clear();
  index_ = 0;
}

// The cursor moves with no bounds check. An index outside the list makes GetActive return null,
// and every answer falls back to empty or false. For example, operator-- at 0 wraps to the largest
// unsigned.
KTShapeQueryBuilderImpl& KTShapeQueryBuilderImpl::operator++() {
  ++index_;
  return *this;
}

KTShapeQueryBuilderImpl& KTShapeQueryBuilderImpl::operator--() {
  --index_;
  return *this;
}

KTShapeQueryBuilderImpl& KTShapeQueryBuilderImpl::operator+=(unsigned n) {
  index_ += n;
  return *this;
}

KTShapeQueryBuilderImpl& KTShapeQueryBuilderImpl::operator-=(unsigned n) {
  index_ -= n;
  return *this;
}

// With no models the cursor goes to 0, which still has no active model.
void KTShapeQueryBuilderImpl::ToLast() { index_ = models_.empty() ? 0u : NumModels() - 1u; }

// Null whenever the cursor is at or past the end of the list.
KTShapeQueryBase* KTShapeQueryBuilderImpl::GetActive() {
  return index_ < models_.size() ? models_[index_].get() : nullptr;
}

const KTShapeQueryBase* KTShapeQueryBuilderImpl::GetActive() const {
  return index_ < models_.size() ? models_[index_].get() : nullptr;
}

// A null title is stored as empty. This builder title is separate from the titles of the models.
bool KTShapeQueryBuilderImpl::SetBuilderTitle(const char* title) {
  title_ = title ? title : "";
  return true;
}

// This and each query answer below delegate to the active model, answering false, empty or null
// when there is none.
bool KTShapeQueryBuilderImpl::HasMolecule() const {
  const KTShapeQueryBase* m = GetActive();
  return m && m->HasMolecule();
}

const KTChem::KTMolBase& KTShapeQueryBuilderImpl::GetMolecule() const {
  const KTShapeQueryBase* m = GetActive();
  return m ? m->GetMolecule() : EmptyMolecule();
}

bool KTShapeQueryBuilderImpl::HasShapeGrid() const {
  const KTShapeQueryBase* m = GetActive();
  return m && m->HasShapeGrid();
}

const KTSystem::KTScalarGrid& KTShapeQueryBuilderImpl::GetShapeGrid() const {
  const KTShapeQueryBase* m = GetActive();
  return m ? m->GetShapeGrid() : EmptyGrid();
}

const char* KTShapeQueryBuilderImpl::GetTitle() const {
  const KTShapeQueryBase* m = GetActive();
  return m ? m->GetTitle() : "";
}

// Fails when there is no active model to take the title.
bool KTShapeQueryBuilderImpl::SetTitle(const char* title) {
  KTShapeQueryBase* m = GetActive();
  return m && m->SetTitle(title);
}

bool KTShapeQueryBuilderImpl::HasShape() const {
  const KTShapeQueryBase* m = GetActive();
  return m && m->HasShape();
}

bool KTShapeQueryBuilderImpl::HasColor() const {
  const KTShapeQueryBase* m = GetActive();
  return m && m->HasColor();
}

const KTColorForceField* KTShapeQueryBuilderImpl::GetColorForceField() const {
  const KTShapeQueryBase* m = GetActive();
  return m ? m->GetColorForceField() : nullptr;
}

KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* KTShapeQueryBuilderImpl::GetShapeGaussians() const {
  const KTShapeQueryBase* m = GetActive();
  return m ? m->GetShapeGaussians() : EmptyGaussians();
}

KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* KTShapeQueryBuilderImpl::GetColorGaussians() const {
  const KTShapeQueryBase* m = GetActive();
  return m ? m->GetColorGaussians() : EmptyGaussians();
}

std::unique_ptr<KTShapeQuery> KTShapeQueryBuilderImpl::MakeModel(const KTChem::KTMolBase& mol,
                                                                 const KTColorForceField* cff,
                                                                 bool withBuilderTitle) const {
  auto model = std::make_unique<KTShapeQuery>();
  // Without a force field the inputs carry no colour atoms, so the force
  // field handed over here is never stored.
  KTConvertMoleculeToShapeQuery(*model, mol, cff ? *cff : KTColorForceField());
  // A non-empty builder title replaces the title taken from the molecule.
  if (withBuilderTitle && !title_.empty())
    model->SetTitle(title_);
  return model;
}

} // namespace KTShape
