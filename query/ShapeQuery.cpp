/*
 * The stored shape query is implemented here. KTShapeQueryBase answers counts, HasShape, HasColor
 * and its type identity using only its virtual getters. KTShapeQuery holds a title, a molecule, a
 * grid, two Gaussian containers and an optional owned colour force field. Copying from any base,
 * builders included, goes through the converting constructor, which reads everything through those
 * getters. Every Gaussian iterator a getter returns is newly allocated and owned by the caller;
 * the helpers here hand it to unique_ptr or KTIter so it is released.
 */
#include "ktshape/query.h"

#include "ktshape/coloratoms.h"
#include "platform/system/Throw.h"

#include <memory>

namespace KTShape {

namespace {

using KTSystem::KTGaussianBase;
using KTSystem::KTIter;

// A deep copy, so two queries never share a force field. Null stays null.
std::unique_ptr<KTColorForceField> CopyOf(const KTColorForceField* forceField) {
  return forceField ? std::make_unique<KTColorForceField>(*forceField) : nullptr;
}

// KTIter takes ownership of the iterator, so it is released when the loop ends.
void AppendAll(KTSystem::KTIterBase<const KTGaussianBase>* gaussians, KTSystem::KTGaussianContainer& to) {
  for (KTIter<const KTGaussianBase> it(gaussians); it; ++it)
    to.Add(*it);
}

} // namespace

// ---------------------------------------------------------------- KTShapeQueryBase

void KTShapeQueryBase::Clear() { ClearData(); }

const void* KTShapeQueryBase::ClassDataType() {
  // The address of this one static, inside the library, is the identity: it
  // is the same from every caller, and it spells the class for a debugger.
  static const char name[] = "KTShape::KTShapeQueryBase";
  return name;
}

const void* KTShapeQueryBase::GetDataType() const { return ClassDataType(); }

// A base query matches only its own identity; derived classes also accept the base's.
bool KTShapeQueryBase::IsDataType(const void* type) const { return type == ClassDataType(); }

namespace {

// Takes ownership of the iterator and walks it once. A null iterator counts as 0.
unsigned Count(KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* gaussians) {
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(gaussians);
  unsigned n = 0;
  for (; it && it->IsValid(); it->Next())
    ++n;
  return n;
}

} // namespace

// Counted by walking a fresh iterator on every call, so the cost grows with the number of
// Gaussians.
unsigned KTShapeQueryBase::NumShapeGaussians() const { return Count(GetShapeGaussians()); }
unsigned KTShapeQueryBase::NumColorGaussians() const { return Count(GetColorGaussians()); }

// A molecule or a grid answers yes without building an iterator. Otherwise the answer is whatever
// the shape-Gaussian iterator converts to.
bool KTShapeQueryBase::HasShape() const {
  if (HasMolecule() || HasShapeGrid())
    return true;
  KTIter<const KTGaussianBase> shapes(GetShapeGaussians());
  return static_cast<bool>(shapes);
}

// Only the molecule's colour atoms and explicit colour Gaussians count; the force field alone does
// not make a query coloured.
bool KTShapeQueryBase::HasColor() const {
  if (KTHasColorAtoms(GetMolecule()))
    return true;
  KTIter<const KTGaussianBase> colors(GetColorGaussians());
  return static_cast<bool>(colors);
}

// ---------------------------------------------------------------- KTShapeQuery

KTShapeQuery::KTShapeQuery(const KTShapeQuery& other) : KTShapeQuery(static_cast<const KTShapeQueryBase&>(other)) {}

// Everything is read through the source's getters, so a builder is copied as its active model. The
// force field is deep-copied.
KTShapeQuery::KTShapeQuery(const KTShapeQueryBase& source)
    : KTShapeQueryBase(source), title_(source.GetTitle()), molecule_(source.GetMolecule()),
      shapeGrid_(source.GetShapeGrid()), colorForceField_(CopyOf(source.GetColorForceField())) {
  // Taken as the source has them: a reader or builder may legitimately hold
  // Gaussians that the Add checks would report.
  AppendAll(source.GetShapeGaussians(), shapeGaussians_);
  // Appended straight to the container, bypassing AddColorGaussian and its colour-type report.
  AppendAll(source.GetColorGaussians(), colorGaussians_);
}

// The self-assignment guard matters because the force field is rebuilt from other's pointer.
KTShapeQuery& KTShapeQuery::operator=(const KTShapeQuery& other) {
  if (this == &other)
    return *this;
  KTShapeQueryBase::operator=(other);
  title_ = other.title_;
  molecule_ = other.molecule_;
  shapeGrid_ = other.shapeGrid_;
  shapeGaussians_ = other.shapeGaussians_;
  colorGaussians_ = other.colorGaussians_;
  colorForceField_ = CopyOf(other.colorForceField_.get());
  return *this;
}

KTShapeQuery::~KTShapeQuery() = default;

void KTShapeQuery::Clear() {
  title_.clear();
  ClearMolecule();
  ClearShapeGrid();
  ClearShapeGaussians();
  ClearColorGaussians();
}

const void* KTShapeQuery::ClassDataType() {
  static const char name[] = "KTShape::KTShapeQuery";
  return name;
}

const void* KTShapeQuery::GetDataType() const { return ClassDataType(); }

// A KTShapeQuery answers to both its own identity and the base's.
bool KTShapeQuery::IsDataType(const void* type) const {
  return type == ClassDataType() || KTShapeQueryBase::IsDataType(type);
}

KTShapeQuery* KTShapeQuery::CreateCopy() const { return new KTShapeQuery(*this); }

// A null title is reported and refused, and the existing title stays as it was.
bool KTShapeQuery::SetTitle(const char* title) {
  if (title == nullptr) {
    KTSystem::KTThrow::Error("KTShapeQuery::SetTitle: the title is a null pointer; pass \"\" for no title");
    return false;
  }
  title_ = title;
  return true;
}

void KTShapeQuery::SetMolecule(const KTChem::KTMolBase& molecule) { molecule_ = molecule; }

// Clearing assigns an empty molecule rather than leaving the old one in place.
void KTShapeQuery::ClearMolecule() { molecule_ = KTChem::KTGraphMol(); }

void KTShapeQuery::SetShapeGrid(const KTSystem::KTScalarGrid& grid) { shapeGrid_ = grid; }

void KTShapeQuery::ClearShapeGrid() { shapeGrid_.Clear(); }

void KTShapeQuery::SetColorForceField(const KTColorForceField& forceField) {
  colorForceField_ = std::make_unique<KTColorForceField>(forceField);
}

void KTShapeQuery::ClearColorForceField() { colorForceField_.reset(); }

// Color type 0 marks a shape Gaussian. The container's own result is returned.
bool KTShapeQuery::AddShapeGaussian(const KTGaussianBase& gaussian) {
  // Reported, not refused: a query read from a file keeps what the file says.
  if (gaussian.GetColorType() != 0)
    KTSystem::KTThrow::Error("Cannot add shape gaussian with a non-zero color id");
  return shapeGaussians_.Add(gaussian);
}

// The mirror rule: a colour Gaussian needs a non-zero colour type. It is reported but still added.
bool KTShapeQuery::AddColorGaussian(const KTGaussianBase& gaussian) {
  if (gaussian.GetColorType() == 0)
    KTSystem::KTThrow::Error("Cannot add color gaussian with a color id of 0");
  return colorGaussians_.Add(gaussian);
}

bool KTShapeQuery::DeleteShapeGaussian(KTGaussianBase* gaussian) { return shapeGaussians_.Delete(gaussian); }

bool KTShapeQuery::DeleteColorGaussian(KTGaussianBase* gaussian) { return colorGaussians_.Delete(gaussian); }

void KTShapeQuery::ClearShapeGaussians() { shapeGaussians_.Clear(); }

void KTShapeQuery::ClearColorGaussians() { colorGaussians_.Clear(); }

// Returns a new iterator that the caller must release.
KTSystem::KTIterBase<const KTGaussianBase>* KTShapeQuery::GetShapeGaussians() const {
  return shapeGaussians_.GetGaussians();
}

KTSystem::KTIterBase<const KTGaussianBase>* KTShapeQuery::GetColorGaussians() const {
  return colorGaussians_.GetGaussians();
}

// The non-const overloads let callers edit Gaussians in place, as KTRestoreCarbonWidths does with
// widths.
KTSystem::KTIterBase<KTGaussianBase>* KTShapeQuery::GetShapeGaussians() { return shapeGaussians_.GetGaussians(); }

KTSystem::KTIterBase<KTGaussianBase>* KTShapeQuery::GetColorGaussians() { return colorGaussians_.GetGaussians(); }

} // namespace KTShape
