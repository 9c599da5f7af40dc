/*
 * Holds the public query wrapper, the lookup of file types, the bounding box and the check for the
 * fast screening database. KTShapeQueryPublic owns a KTShapeQuery through impl_ and copies it
 * deeply, and the free functions taking it forward to GetImpl(). File types come from a
 * case-insensitive table of extensions; the readable and writable checks both accept exactly the
 * binary and text types. The bounding box grows a single-precision Box over the molecule's
 * extents, every Gaussian centre and the grid corners.
 */
#include "ktshape/query.h"

#include "platform/chem/Geometry.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <limits>

namespace KTShape {

namespace {

using KTSystem::KTGaussianBase;
using KTSystem::KTIter;

// The fast screening database is built from carbon Gaussians only. A width
// holds the exponent alpha of p*exp(-alpha*r^2), so the width of a carbon is
// the exponent of radius 1.7 Å: 2.344228685382786 / 1.7^2, where the constant
// pi*(3*2.7/(4*pi))^(2/3) gives a Gaussian of prefactor 2.7 the volume of the
// sphere. The database stores single precision, so both are compared as floats.
constexpr float kCarbonPrefactor = 2.7f;
// For example, 2.344228685382786 / 2.89 gives about 0.81115, rounded to float once here so that
// the comparison below matches the stored value bit for bit.
constexpr float kCarbonExponent = static_cast<float>(2.344228685382786 / (1.7 * 1.7));

// The warning for the first way a shape Gaussian differs from a carbon
// Gaussian, or null when it is one.
const char* NonCarbonWarning(const KTGaussianBase& gaussian) {
  // Checks run in the order colour type, prefactor, then width, and the first mismatch is the one
  // reported.
  if (gaussian.GetColorType() != 0)
    return "Shape gaussian color term needs to be 0.";
  if (static_cast<float>(gaussian.GetPrefactor()) != kCarbonPrefactor)
    return "Shape gaussian prefactor term needs to be 2.7.";
  if (static_cast<float>(gaussian.GetWidth()) != kCarbonExponent)
    return "Shape gaussian width term needs to be 1.7.";
  return nullptr;
}

// Heavy means an atomic number above 1, so a molecule of hydrogens alone counts 0.
unsigned CountHeavyAtoms(const KTChem::KTMolBase& mol) {
  const std::vector<KTChem::KTAtomBase*>& atoms = mol.GetAtoms();
  return static_cast<unsigned>(
      std::count_if(atoms.begin(), atoms.end(), [](const KTChem::KTAtomBase* a) { return a->GetAtomicNum() > 1; }));
}

// An axis-aligned box grown point by point, in single precision like the
// coordinates it reports; empty (min above max) until the first point.
struct Box {
  float min[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max()};
  float max[3] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                  -std::numeric_limits<float>::max()};

  // Cover updates all three axes together, so testing one axis is enough.
  bool IsEmpty() const { return min[0] > max[0]; }
  void Cover(double x, double y, double z) {
    const float p[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    for (int a = 0; a < 3; ++a) {
      min[a] = std::min(min[a], p[a]);
      max[a] = std::max(max[a], p[a]);
    }
  }
  void CoverAll(KTSystem::KTIterBase<const KTGaussianBase>* gaussians) {
    for (KTIter<const KTGaussianBase> it(gaussians); it; ++it)
      Cover(it->GetX(), it->GetY(), it->GetZ());
  }
};

// The molecule adds the two opposite corners of its centre-and-extents box. If the helper fails,
// it adds nothing.
void CoverMolecule(const KTChem::KTMolBase& mol, Box& box) {
  float c[3], e[3];
  if (!KTChem::KTGetCenterAndExtents(mol, c, e))
    return;
  box.Cover(c[0] - 0.5f * e[0], c[1] - 0.5f * e[1], c[2] - 0.5f * e[2]);
  box.Cover(c[0] + 0.5f * e[0], c[1] + 0.5f * e[1], c[2] + 0.5f * e[2]);
}

// Covers the spatial positions of the first and last grid points. For example, a 10x10x10 grid
// covers indices (0,0,0) and (9,9,9).
void CoverGrid(const KTSystem::KTScalarGrid& grid, Box& box) {
  double x, y, z;
  grid.IJKToSpatialCoord(0, 0, 0, x, y, z);
  box.Cover(x, y, z);
  grid.IJKToSpatialCoord(grid.GetXDim() - 1, grid.GetYDim() - 1, grid.GetZDim() - 1, x, y, z);
  box.Cover(x, y, z);
}

bool IsQueryFileType(unsigned fileType) {
  return fileType == KTShapeQueryFileType::Binary || fileType == KTShapeQueryFileType::Text;
}

unsigned FileTypeOfName(const std::string& filename) {
  return KTGetShapeQueryFileType(KTChem::KTGetFileExtension(filename).c_str());
}

} // namespace

// ---------------------------------------------------------------- KTShapeQueryPublic

KTShapeQueryPublic::KTShapeQueryPublic() : impl_(std::make_unique<KTShapeQuery>()) {}

// Builds a new implementation, so copies never share one.
KTShapeQueryPublic::KTShapeQueryPublic(const KTShapeQueryPublic& other)
    : impl_(std::make_unique<KTShapeQuery>(*other.impl_)) {}

// Assigns into the existing implementation; impl_ itself is never replaced.
KTShapeQueryPublic& KTShapeQueryPublic::operator=(const KTShapeQueryPublic& other) {
  *impl_ = *other.impl_;
  return *this;
}

KTShapeQueryPublic::~KTShapeQueryPublic() = default;

// ---------------------------------------------------------------- file types

unsigned KTGetShapeQueryFileType(const char* extension) {
  // A null extension is Unknown rather than an error.
  if (extension == nullptr)
    return KTShapeQueryFileType::Unknown;
  static const struct {
    const char* extension;
    unsigned fileType;
  } known[] = {
      {"sq", KTShapeQueryFileType::Binary},
      {"sq.gz", KTShapeQueryFileType::Binary},
      {"asq", KTShapeQueryFileType::Text},
      {"asq.gz", KTShapeQueryFileType::Text},
  };
  // Compared in lower case, so "SQ.GZ" matches the binary entry. Compressed names appear in the
  // table as whole strings.
  const std::string lower = KTSystem::KTToLower(extension);
  for (const auto& k : known)
    if (lower == k.extension)
      return k.fileType;
  return KTShapeQueryFileType::Unknown;
}

bool KTIsReadableShapeQuery(unsigned fileType) { return IsQueryFileType(fileType); }

bool KTIsWritableShapeQuery(unsigned fileType) { return IsQueryFileType(fileType); }

bool KTIsReadableShapeQuery(const std::string& filename) { return KTIsReadableShapeQuery(FileTypeOfName(filename)); }

bool KTIsWritableShapeQuery(const std::string& filename) { return KTIsWritableShapeQuery(FileTypeOfName(filename)); }

// ---------------------------------------------------------------- bounding box

bool KTGetCenterAndExtents(const KTShapeQueryBase& query, float* center, float* extents) {
  // Without both pointers nothing is written, and the call reports an error.
  if (center == nullptr || extents == nullptr) {
    KTSystem::KTThrow::Error("KTGetCenterAndExtents: center and extents must each point at 3 floats; "
                             "nothing is computed");
    return false;
  }
  // Every source present adds to one box; a query with nothing in it leaves the box empty.
  Box box;
  if (query.HasMolecule())
    CoverMolecule(query.GetMolecule(), box);
  box.CoverAll(query.GetShapeGaussians());
  box.CoverAll(query.GetColorGaussians());
  if (query.HasShapeGrid())
    CoverGrid(query.GetShapeGrid(), box);

  // Without this the sentinel corners would come back as an infinite box.
  if (box.IsEmpty()) {
    std::fill(center, center + 3, 0.0f);
    std::fill(extents, extents + 3, 0.0f);
    return false;
  }
  // For example, min 1 and max 5 on an axis give extent 4 and centre 3.
  for (int a = 0; a < 3; ++a) {
    extents[a] = box.max[a] - box.min[a];
    center[a] = box.max[a] - 0.5f * extents[a];
  }
  return true;
}

bool KTGetCenterAndExtents(const KTShapeQueryPublic& query, float* center, float* extents) {
  return KTGetCenterAndExtents(query.GetImpl(), center, extents);
}

// ---------------------------------------------------------------- fast screening check

bool KTIsFastTESKShapeQuery(const KTShapeQuery& query) {
  // A shape grid is rejected first, before anything else is inspected.
  if (query.HasShapeGrid()) {
    KTSystem::KTThrow::Warning("FastTESK TK KTShapeDatabase does not support shape queries with shape grids");
    return false;
  }
  unsigned heavyAtoms = 0;
  // A molecule with no heavy atoms is rejected outright, even when carbon Gaussians would follow.
  if (query.HasMolecule()) {
    heavyAtoms = CountHeavyAtoms(query.GetMolecule());
    if (heavyAtoms == 0) {
      KTSystem::KTThrow::Warning("No heavy atoms in query molecule");
      return false;
    }
  }
  unsigned shapeGaussians = 0;
  // Counts while checking; the first non-carbon Gaussian ends the check with its warning.
  for (KTIter<const KTGaussianBase> it = query.GetShapeGaussians(); it; ++it, ++shapeGaussians) {
    if (const char* warning = NonCarbonWarning(*it)) {
      KTSystem::KTThrow::Warning("%s", warning);
      return false;
    }
  }
  // Passing needs at least one heavy atom or one carbon Gaussian. For example, a molecule with
  // heavy atoms and no Gaussians passes.
  if (heavyAtoms == 0 && shapeGaussians == 0) {
    KTSystem::KTThrow::Warning("No shape guassians in query, either explicit or implicitly from a molecule");
    return false;
  }
  return true;
}

bool KTIsFastTESKShapeQuery(const KTShapeQueryPublic& query) { return KTIsFastTESKShapeQuery(query.GetImpl()); }

} // namespace KTShape
