// Shape queries: overlay and screening references made of a molecule, a shape
// grid, explicit shape and colour Gaussians and a colour force field, in any
// combination; their file types, bounding box and fast-screening check.
#pragma once

#include "ktshape/color.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Base.h"
#include "platform/system/Gaussian.h"
#include "platform/system/Grid.h"
#include "platform/system/Iterators.h"

#include <memory>
#include <string>

namespace KTShape {

/// The interface through which shape functions, overlays, screening and the
/// query writers read a query. Implement it to offer a query that is not
/// stored as a KTShapeQuery; a consumer asks HasShape() and HasColor(), then
/// reads the molecule, the grid and the Gaussians it needs. The interface
/// holds nothing but the generic data of KTSystem::KTBase.
class KTShapeQueryBase : public KTSystem::KTBase {
public:
  ~KTShapeQueryBase() override = default;

  /// Empties the query. Here: the generic data; implementations say what
  /// else they empty and what they keep.
  virtual void Clear();
  /// Identity of the most derived class, compared by equality; see
  /// ClassDataType.
  virtual const void* GetDataType() const;
  /// True when type is the identity of this class or of a class it derives
  /// from.
  virtual bool IsDataType(const void* type) const;
  /// The identity of KTShapeQueryBase itself.
  static const void* ClassDataType();
  /// A new copy of the most derived class; the caller owns and deletes it.
  virtual KTShapeQueryBase* CreateCopy() const = 0;

  /// True when the query holds a molecule with at least one atom.
  virtual bool HasMolecule() const = 0;
  /// The molecule (with no atoms when there is none); owned by the query.
  virtual const KTChem::KTMolBase& GetMolecule() const = 0;
  /// True when the query holds a shape grid of more than one point.
  virtual bool HasShapeGrid() const = 0;
  /// The shape grid (empty or of one point when there is none); owned by the
  /// query.
  virtual const KTSystem::KTScalarGrid& GetShapeGrid() const = 0;

  /// The title, never null; owned by the query and valid until it changes.
  virtual const char* GetTitle() const = 0;
  /// Replaces the title. False when it cannot be set (the title is kept).
  virtual bool SetTitle(const char* title) = 0;
  bool SetTitle(const std::string& title) { return SetTitle(title.c_str()); }

  /// True when the query has neither shape nor colour: nothing to overlay.
  bool IsEmpty() const { return !HasShape() && !HasColor(); }
  /// A molecule with atoms, a grid, or at least one shape Gaussian.
  virtual bool HasShape() const;
  /// Colour atoms on the molecule, or at least one colour Gaussian.
  virtual bool HasColor() const;

  /// The force field the query's colour was made with, or null when none;
  /// owned by the query.
  virtual const KTColorForceField* GetColorForceField() const = 0;
  /// The explicit shape (colour type 0) and colour Gaussians, in insertion
  /// order; centres in Å, width the exponent in 1/Å^2. The caller owns and
  /// deletes the iterator; the Gaussians stay the query's.
  virtual KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* GetShapeGaussians() const = 0;
  virtual KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* GetColorGaussians() const = 0;
  /// How many explicit shape and colour Gaussians the query holds.
  unsigned NumShapeGaussians() const;
  unsigned NumColorGaussians() const;

protected:
  KTShapeQueryBase() = default;
  KTShapeQueryBase(const KTShapeQueryBase&) = default;
  KTShapeQueryBase& operator=(const KTShapeQueryBase&) = default;
};

/// The stored query: a title, a copy of a molecule, a shape grid, explicit
/// shape and colour Gaussians and an optional colour force field. Fill it with
/// the Set and Add methods (or from any other KTShapeQueryBase), then hand it
/// to a consumer as a reference. Copies are deep and independent.
class KTShapeQuery : public KTShapeQueryBase {
public:
  /// An empty query: no title, molecule, grid, Gaussians or force field.
  KTShapeQuery() = default;
  KTShapeQuery(const KTShapeQuery& other);
  /// Copies everything the source offers through the interface, its generic
  /// data included. Gaussians are taken as they are, without the colour-type
  /// checks of AddShapeGaussian and AddColorGaussian.
  explicit KTShapeQuery(const KTShapeQueryBase& source);
  KTShapeQuery& operator=(const KTShapeQuery& other);
  ~KTShapeQuery() override;

  /// Title "", no molecule, no grid, no Gaussians. The colour force field and
  /// the generic data are kept.
  void Clear() override;
  const void* GetDataType() const override;
  bool IsDataType(const void* type) const override;
  /// The identity of KTShapeQuery.
  static const void* ClassDataType();
  /// A deep copy; the caller owns and deletes it.
  KTShapeQuery* CreateCopy() const override;

  const char* GetTitle() const override { return title_.c_str(); }
  using KTShapeQueryBase::SetTitle;
  /// Replaces the title; false (after a KTThrow error) for a null pointer.
  bool SetTitle(const char* title) override;

  bool HasMolecule() const override { return static_cast<bool>(molecule_); }
  const KTChem::KTMolBase& GetMolecule() const override { return molecule_; }
  KTChem::KTMolBase& GetMolecule() { return molecule_; }
  /// Stores a copy of the molecule (its active conformation).
  void SetMolecule(const KTChem::KTMolBase& molecule);
  void ClearMolecule();

  bool HasShapeGrid() const override { return shapeGrid_.GetSize() > 1; }
  const KTSystem::KTScalarGrid& GetShapeGrid() const override { return shapeGrid_; }
  KTSystem::KTScalarGrid& GetShapeGrid() { return shapeGrid_; }
  /// Stores a copy of the grid.
  void SetShapeGrid(const KTSystem::KTScalarGrid& grid);
  void ClearShapeGrid();

  const KTColorForceField* GetColorForceField() const override { return colorForceField_.get(); }
  /// Stores a copy of the force field, replacing any held before.
  void SetColorForceField(const KTColorForceField& forceField);
  void ClearColorForceField();

  /// Appends a copy of a shape Gaussian. A non-zero colour type is reported
  /// as an error but the Gaussian is added all the same. False (after a
  /// KTThrow error, nothing added) for a non-finite centre, prefactor or width.
  bool AddShapeGaussian(const KTSystem::KTGaussianBase& gaussian);
  /// Appends a copy of a colour Gaussian; colour type 0 is reported as an
  /// error and the Gaussian is added all the same. False as AddShapeGaussian.
  bool AddColorGaussian(const KTSystem::KTGaussianBase& gaussian);
  /// Removes and deletes an element reached through this query's own
  /// iterators. False (after a KTThrow error) when it is not held there.
  bool DeleteShapeGaussian(KTSystem::KTGaussianBase* gaussian);
  bool DeleteColorGaussian(KTSystem::KTGaussianBase* gaussian);
  void ClearShapeGaussians();
  void ClearColorGaussians();
  KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* GetShapeGaussians() const override;
  KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* GetColorGaussians() const override;
  /// Mutable iterators over the same Gaussians; the caller owns and deletes
  /// them. Changing a colour type through them bypasses the Add checks.
  KTSystem::KTIterBase<KTSystem::KTGaussianBase>* GetShapeGaussians();
  KTSystem::KTIterBase<KTSystem::KTGaussianBase>* GetColorGaussians();

private:
  std::string title_;
  KTChem::KTGraphMol molecule_;
  KTSystem::KTScalarGrid shapeGrid_;
  KTSystem::KTGaussianContainer shapeGaussians_;
  KTSystem::KTGaussianContainer colorGaussians_;
  std::unique_ptr<KTColorForceField> colorForceField_;
};

/// A value handle over one KTShapeQuery, for callers that pass queries by
/// value: copying the handle copies the query. GetImpl() reaches the query to
/// fill or read it; the handle converts to true when the query is not empty.
class KTShapeQueryPublic {
public:
  /// A handle over an empty query.
  KTShapeQueryPublic();
  KTShapeQueryPublic(const KTShapeQueryPublic& other);
  KTShapeQueryPublic& operator=(const KTShapeQueryPublic& other);
  ~KTShapeQueryPublic();

  /// The query, owned by the handle.
  KTShapeQuery& GetImpl() { return *impl_; }
  const KTShapeQuery& GetImpl() const { return *impl_; }
  const char* GetTitle() const { return impl_->GetTitle(); }
  /// The query's force field or null; owned by the query.
  const KTColorForceField* GetColorForceField() const { return impl_->GetColorForceField(); }
  /// True when the query is not empty.
  explicit operator bool() const { return !impl_->IsEmpty(); }

private:
  std::unique_ptr<KTShapeQuery> impl_;
};

/// Query file types, chosen by file extension.
namespace KTShapeQueryFileType {
constexpr unsigned Unknown = 0;
/// "sq", "sq.gz": binary records.
constexpr unsigned Binary = 1;
/// "asq", "asq.gz": text.
constexpr unsigned Text = 2;
} // namespace KTShapeQueryFileType

/// The KTShapeQueryFileType of an extension without its leading dot, in any
/// letter case ("SQ.GZ" is Binary); Unknown for anything else or null.
unsigned KTGetShapeQueryFileType(const char* extension);
/// True for the Binary and Text file types.
bool KTIsReadableShapeQuery(unsigned fileType);
bool KTIsWritableShapeQuery(unsigned fileType);
/// The same, for the file type of a file name's (compound) extension.
bool KTIsReadableShapeQuery(const std::string& filename);
bool KTIsWritableShapeQuery(const std::string& filename);

/// The axis-aligned box around the query's molecule atoms, Gaussian centres
/// (widths not counted) and grid points: center[3] its midpoint and
/// extents[3] its edge lengths (x, y, z), Å. False, with both zero, when the
/// query holds nothing to bound; false after a KTThrow error for a null
/// array.
bool KTGetCenterAndExtents(const KTShapeQueryBase& query, float* center, float* extents);
bool KTGetCenterAndExtents(const KTShapeQueryPublic& query, float* center, float* extents);

/// Whether the query suits the fast screening database: no shape grid, heavy
/// atoms or shape Gaussians to stand for, and every shape Gaussian a carbon
/// Gaussian (colour type 0, prefactor 2.7, the exponent of radius 1.7 Å).
/// False after one KTThrow warning naming the first problem. Colour is not
/// examined.
bool KTIsFastTESKShapeQuery(const KTShapeQuery& query);
bool KTIsFastTESKShapeQuery(const KTShapeQueryPublic& query);

/// Whether the query is a molecule and nothing else: it has a molecule and no
/// shape grid, shape Gaussians or colour Gaussians.
bool KTIsMolecularQuery(const KTShapeQueryBase& query);
/// Copies the molecule of a molecular query (KTIsMolecularQuery) into mol and
/// returns true; for any other query false, and mol is untouched.
bool KTConvertShapeQueryToMolecule(KTChem::KTMolBase& mol, const KTShapeQueryBase& query);
/// Makes query the molecule's query: Clear() (which keeps a force field set
/// before), cff as its force field when the molecule carries colour atoms, a
/// copy of the molecule (its active conformation), and the molecule's title,
/// or "Query" when it has none.
void KTConvertMoleculeToShapeQuery(KTShapeQuery& query, const KTChem::KTMolBase& mol, const KTColorForceField& cff);

} // namespace KTShape
