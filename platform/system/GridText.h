// The text form of a scalar grid: a line-oriented, human-readable form that
// other text formats can embed (the shape-query text form carries its grids
// this way).
//
//   KTSCALARGRID nx ny nz spacing midx midy midz
//   v v v v v v v v
//   ...
//
// The header line gives the point counts, the spacing (Å) and the mid point
// (Å) as in KTScalarGrid; then follow the nx*ny*nz values in linear-index
// order (x fastest), eight per line so that no line grows long. Every number
// is written in the shortest decimal form that reads back to the same float,
// so a grid read back is bit-identical. The grid title is not carried.
#pragma once

#include "platform/platform/Streams.h"
#include "platform/system/Grid.h"

namespace KTSystem {

/// Writes the text form. False (after a KTThrow error, nothing written) for
/// an empty grid or one holding a value that is not finite; false also when
/// the stream fails.
bool KTWriteAsciiGrid(KTPlatform::ktostream& out, const KTScalarGrid& grid);

/// Reads one grid in the text form, consuming the header line and the value
/// lines and nothing after them. False (after a KTThrow warning naming the
/// problem) on malformed text: a bad header, a lattice the grid refuses, a
/// value that is not a finite float, fewer values than the header counts or
/// extra values on the last line; the grid is then unchanged. Memory grows
/// with the values actually present, never with the counts a header claims.
bool KTReadAsciiGrid(KTPlatform::ktistream& in, KTScalarGrid& grid);

} // namespace KTSystem
