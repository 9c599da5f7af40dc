// Reading and writing shape queries: the line-oriented text form (.asq), the
// binary record form (.sq), and the front doors that pick one by file type.
#pragma once

#include "ktshape/query.h"
#include "platform/platform/Streams.h"
#include "platform/system/Gaussian.h"

#include <string>

namespace KTShape {

// ------------------------------------------------------------------ text form
/// Writes the text form of a query: its title, colour force field, explicit
/// shape and colour Gaussians and shape grid (never its molecule). Always
/// true; write errors show on the stream.
bool KTWriteAsciiShapeQuery(KTPlatform::ktostream& out, const KTShapeQueryBase& query);
/// Reads one query of the text form, up to the end of input or an "ENDQUERY"
/// line (so that a following query can be read by the next call). False when
/// the stream is already at its end, when no record was read, or on the first
/// malformed record (reported as a warning; what was read before stays).
bool KTReadAsciiShapeQuery(KTPlatform::ktistream& in, KTShapeQuery& query);
/// Parses the fields after the keyword of a "SHAPEGAUSS" (six fields) or
/// "COLORGAUSS" (seven fields) record; false leaves the Gaussian unchanged.
bool ParseGaussian(const std::string& fields, KTSystem::KTGaussianBase& out, bool isColor);
/// Collects the lines up to a line starting with endMarker (case-insensitive;
/// consumed, not kept) or the end of input, joined by "\n".
bool ParseBlock(KTPlatform::ktistream& in, std::string& block, std::string endMarker);

// ------------------------------------------------------------------ front doors
/// One query from a stream in the given KTShapeQueryFileType (Binary: one
/// binary query record; Text: the text form). False for any other type or
/// when the read fails.
bool KTReadShapeQuery(KTPlatform::ktistream& in, KTShapeQuery& query, unsigned type);
/// One query to a stream in the given KTShapeQueryFileType; false for any
/// other type or when the write fails.
bool KTWriteShapeQuery(KTPlatform::ktostream& out, const KTShapeQueryBase& query, unsigned type);
/// The binary form.
bool KTReadShapeQuery(KTPlatform::ktistream& in, KTShapeQuery& query);
bool KTWriteShapeQuery(KTPlatform::ktostream& out, const KTShapeQueryBase& query);
/// By file name: the type comes from the extension (.sq, .sq.gz binary;
/// .asq, .asq.gz text; ".gz" is compressed by the stream). False without a
/// message for another extension or a file that cannot be opened.
bool KTReadShapeQuery(const char* filename, KTShapeQuery& query);
bool KTWriteShapeQuery(const char* filename, const KTShapeQueryBase& query);
/// Public handles take the binary form only; another extension gives the
/// warning "<file> is not a valid KTShapeQueryPublic file type" and false.
bool KTReadShapeQuery(const char* filename, KTShapeQueryPublic& query);
bool KTWriteShapeQuery(const char* filename, const KTShapeQueryPublic& query);
bool KTReadShapeQuery(KTPlatform::ktistream& in, KTShapeQueryPublic& query);

/// The query as the text form can hold it: the text form has no molecule, so
/// a molecule becomes the shape and colour Gaussians the overlap functions
/// make of it (marked "molecular"), and the query scores as the molecule did.
KTShapeQuery KTWithExplicitGaussians(const KTShapeQuery& query);
/// The text form keeps six decimals, so a carbon Gaussian read back from it
/// is a few 1e-7 off the carbon width, and the grid shape function refuses
/// references whose Gaussians are not all carbon-wide: makes widths equal to
/// the carbon width at that precision exact again.
void KTRestoreCarbonWidths(KTShapeQuery& query);

} // namespace KTShape
