// The front doors of query files (the format chosen by file type) and the
// conversions between molecules and molecular queries.
#include "ktshape/coloratoms.h"
#include "ktshape/inquiry.h"
#include "ktshape/queryio.h"
#include "ktshape/shapefunc.h"

#include "platform/chem/MolStreams.h"
#include "platform/system/Throw.h"

#include <cmath>
#include <memory>

namespace KTShape {

namespace {

// Maps the file name's extension to a query file type. A null name gives Unknown without calling
// the extension helper.
unsigned FileTypeOf(const char* filename) {
  return filename ? KTGetShapeQueryFileType(KTChem::KTGetFileExtension(filename).c_str())
                  : KTShapeQueryFileType::Unknown;
}

// The public query type accepts only the binary type (sq or sq.gz in the extension table). Any
// other name, text queries included, warns with the file name and fails.
bool IsPublicFileType(const char* filename) {
  if (FileTypeOf(filename) == KTShapeQueryFileType::Binary)
    return true;
  KTSystem::KTThrow::Warning("%s is not a valid KTShapeQueryPublic file type", filename ? filename : "(null)");
  return false;
}

} // namespace

// Dispatches on the type. Unknown or any other value returns false without touching the stream.
bool KTReadShapeQuery(KTPlatform::ktistream& in, KTShapeQuery& query, unsigned type) {
  switch (type) {
  case KTShapeQueryFileType::Binary:
    return KTReadShapeQuery(in, query);
  case KTShapeQueryFileType::Text:
    return KTReadAsciiShapeQuery(in, query);
  default:
    return false;
  }
}

bool KTWriteShapeQuery(KTPlatform::ktostream& out, const KTShapeQueryBase& query, unsigned type) {
  switch (type) {
  case KTShapeQueryFileType::Binary:
    return KTWriteShapeQuery(out, query);
  case KTShapeQueryFileType::Text:
    return KTWriteAsciiShapeQuery(out, query);
  default:
    return false;
  }
}

// An extension that is not a query type fails before the file is opened. The stream is closed
// whichever way the read ends.
bool KTReadShapeQuery(const char* filename, KTShapeQuery& query) {
  const unsigned type = FileTypeOf(filename);
  if (!KTIsReadableShapeQuery(type))
    return false;
  KTPlatform::ktistream* in = KTPlatform::KTOpenIStream(filename);
  if (in == nullptr)
    return false;
  // A corrupt compressed file ends the input early: what was read is not
  // the whole query.
  const bool read = KTReadShapeQuery(*in, query, type) && !in->Failed();
  KTPlatform::KTCloseIStream(in);
  return read;
}

// Success needs both a complete write and a successful close; a failure at close turns an
// otherwise good write into false.
bool KTWriteShapeQuery(const char* filename, const KTShapeQueryBase& query) {
  const unsigned type = FileTypeOf(filename);
  if (!KTIsWritableShapeQuery(type))
    return false;
  KTPlatform::ktostream* out = KTPlatform::KTOpenOStream(filename);
  if (out == nullptr)
    return false;
  // Buffered data reach the file on close: a file that could not be
  // completed is not a success.
  const bool written = KTWriteShapeQuery(*out, query, type) && !out->Failed();
  return KTPlatform::KTCloseOStream(out) && written;
}

// The type check comes first, so a text file name warns and fails before anything is opened.
bool KTReadShapeQuery(const char* filename, KTShapeQueryPublic& query) {
  return IsPublicFileType(filename) && KTReadShapeQuery(filename, query.GetImpl());
}

bool KTWriteShapeQuery(const char* filename, const KTShapeQueryPublic& query) {
  return IsPublicFileType(filename) && KTWriteShapeQuery(filename, query.GetImpl());
}

// A bare stream carries no file name, so this overload reads the binary form without the public
// type check.
bool KTReadShapeQuery(KTPlatform::ktistream& in, KTShapeQueryPublic& query) {
  return KTReadShapeQuery(in, query.GetImpl());
}

// ------------------------------------------------------------------ molecules
void KTConvertMoleculeToShapeQuery(KTShapeQuery& query, const KTChem::KTMolBase& mol, const KTColorForceField& cff) {
  // The force field is set only when the molecule has colour atoms. A molecule with an empty title
  // gives the query the title "Query".
  query.Clear();
  if (KTHasColorAtoms(mol))
    query.SetColorForceField(cff);
  query.SetMolecule(mol);
  query.SetTitle(mol.GetTitle().empty() ? "Query" : mol.GetTitle());
}

// A query counts as molecular only when its molecule describes it alone: it has a molecule, no
// shape grid, and no explicit shape or colour Gaussians. A null iterator counts as having none.
bool KTIsMolecularQuery(const KTShapeQueryBase& query) {
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> shape(query.GetShapeGaussians());
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> color(query.GetColorGaussians());
  return query.HasMolecule() && !query.HasShapeGrid() && !(shape && shape->IsValid()) && !(color && color->IsValid());
}

// A query that is not molecular fails and leaves mol as it was.
bool KTConvertShapeQueryToMolecule(KTChem::KTMolBase& mol, const KTShapeQueryBase& query) {
  if (!KTIsMolecularQuery(query))
    return false;
  mol.Assign(query.GetMolecule());
  return true;
}

namespace {

// Marks the copy with the "molecular" data flag, which is what separates these Gaussians from
// explicit ones.
KTSystem::KTGaussianBase MolecularGaussian(const KTGaussianPrivate& g, unsigned colorType) {
  KTSystem::KTGaussianBase out(g.center[0], g.center[1], g.center[2], g.prefactor, g.exponent, colorType);
  out.SetData("molecular", true);
  return out;
}

} // namespace

// Replaces the molecule with the Gaussians that the shape and colour inquiries compute from it
// under default options. Gaussians the query already holds stay, and the computed ones are
// appended. A query without a molecule comes back as a plain copy.
KTShapeQuery KTWithExplicitGaussians(const KTShapeQuery& query) {
  KTShapeQuery out(query);
  if (!query.HasMolecule())
    return out;
  out.ClearMolecule();
  const KTShapeOptions options;
  KTShapeInquiry shape(options);
  shape.Add(query.GetMolecule());
  for (const KTGaussianPrivate* g : shape.GetGaussians())
    out.AddShapeGaussian(MolecularGaussian(*g, 0));
  KTColorInquiry color(query.GetColorForceField());
  color.Add(query.GetMolecule());
  // Starts at type 1 because AddColorGaussian reports colour type 0, and shape Gaussians above are
  // given type 0.
  for (unsigned type = 1; type < color.GetNumColorTypes(); ++type)
    for (const KTGaussianPrivate* g : color.GetGaussians(type))
      out.AddColorGaussian(MolecularGaussian(*g, type));
  return out;
}

// Widths within 1e-6 of the default carbon width are set back to it exactly. This undoes small
// rounding, such as from the six-decimal text form, so exact comparisons against the carbon width
// hold again.
void KTRestoreCarbonWidths(KTShapeQuery& query) {
  const double carbon = KTShapeOptions().GetCarbonWidth();
  std::unique_ptr<KTSystem::KTIterBase<KTSystem::KTGaussianBase>> it(query.GetShapeGaussians());
  for (; it && it->IsValid(); it->Next())
    if (std::fabs(it->Current().GetWidth() - carbon) < 1e-6)
      it->Current().SetWidth(carbon);
}

} // namespace KTShape
