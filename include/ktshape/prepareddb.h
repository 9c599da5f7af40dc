// Prepared screening databases (.ktdb): molecules prepared for overlap once
// and stored with the molecule as the user gave it, so that every later screen
// reads them back without parsing molecule text or perceiving colour.
//
//   KTShape::KTPreparedDatabaseWriter out;
//   out.Open("lib.ktdb", forceField);
//   KTShape::KTOverlapPrep prep;                 // hydrogens suppressed, colour perceived
//   prep.SetColorForceField(forceField);
//   for (each molecule m) { KTShape::KTPreparedMolecule rec; KTShape::KTPrepareMolecule(prep, m, rec); out.Write(rec); }
//   out.Close();
//
//   KTShape::KTPreparedDatabaseReader in;
//   in.Open("lib.ktdb");
//   std::vector<KTShape::KTPreparedMolecule> block;
//   for (std::size_t b = 0; b < in.NumBlocks(); ++b)
//     if (in.ReadBlock(b, block)) ...            // a damaged block is reported, the others still read
//
// The file: a header (magic, format version, the colour force field: a
// built-in number or the full CFF text), blocks of self-contained molecule
// records each compressed on its own with a CRC-32 of the compressed bytes,
// then an index of the block offsets and a fixed-size trailer that points at
// it. A block is the unit that threads, shards and processes take.
#pragma once

#include "ktshape/color.h"
#include "ktshape/prep.h"
#include "platform/chem/Molecule.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KTShape {

/// One database molecule: the molecule as read (its own atoms, hydrogens,
/// charges, title, SD data, every conformer) and the same molecule prepared
/// for overlap (what KTOverlapPrep makes of it). A molecule that cannot be
/// overlaid keeps the reason instead of a prepared form.
struct KTPreparedMolecule {
  KTChem::KTMol original;
  KTChem::KTMol prepared;
  /// Why the molecule cannot be overlaid (no 3-D coordinates, no heavy
  /// atom); empty when it can, and only then is `prepared` filled.
  std::string unusable;
};

/// Why a molecule cannot be overlaid ("" when it can): it has no heavy atom,
/// or some conformer has no 3-D coordinates.
std::string KTUnusableForOverlay(const KTChem::KTMCMolBase& mol);

/// Fills record from mol: the original, and, when it can be overlaid, the
/// copy prepared by prep. Returns false (record.unusable says why) for a
/// molecule that cannot be overlaid.
bool KTPrepareMolecule(KTOverlapPrep& prep, const KTChem::KTMCMolBase& mol, KTPreparedMolecule& record);

/// The bytes of one record as stored in a block (without its length prefix).
/// Workers encode, so that the writer only compresses.
void KTEncodePreparedMolecule(const KTPreparedMolecule& record, std::string& bytes);
/// Reads what KTEncodePreparedMolecule wrote; false when the bytes do not
/// hold a whole record (record then unspecified).
bool KTDecodePreparedMolecule(const std::string& bytes, KTPreparedMolecule& record);

/// The on-disk format version this library writes and reads.
constexpr std::uint32_t KTPreparedDatabaseVersion = 1;

/// Where one block lies and what it holds, as the index (and the block's own
/// header) records it.
struct KTPreparedBlock {
  std::uint64_t offset = 0;    ///< of the block header, from the start of the file
  std::uint32_t molecules = 0; ///< records in the block
  std::uint32_t rawBytes = 0;  ///< decompressed size
  std::uint32_t storedBytes = 0; ///< compressed size (after the block header)
  std::uint32_t crc = 0;       ///< CRC-32 of the compressed bytes
};

/// Writes a prepared database. Records are gathered into blocks of about
/// "blockBytes" uncompressed bytes (default 256 KiB), each compressed and
/// checksummed on its own. Nothing is usable until Close, which writes the
/// index and the trailer. One object serves one thread.
class KTPreparedDatabaseWriter {
public:
  KTPreparedDatabaseWriter();
  ~KTPreparedDatabaseWriter();
  KTPreparedDatabaseWriter(const KTPreparedDatabaseWriter&) = delete;
  KTPreparedDatabaseWriter& operator=(const KTPreparedDatabaseWriter&) = delete;

  /// Creates the file and writes the header with the force field the
  /// molecules are prepared with (stored by number when it is a built-in
  /// one, as CFF text otherwise). False after a KTThrow error when the file
  /// cannot be created or the force field is not ready.
  bool Open(const std::string& path, const KTColorForceField& cff, std::size_t blockBytes = 256 * 1024);
  /// Appends one record; false after a KTThrow error when a write fails.
  bool Write(const KTPreparedMolecule& record);
  /// Appends one record encoded by KTEncodePreparedMolecule.
  bool WriteEncoded(const std::string& bytes);
  /// Writes the last block, the index and the trailer and closes the file;
  /// false after a KTThrow error when a write fails.
  bool Close();

  std::uint64_t NumMolecules() const { return molecules_; }
  /// Bytes written so far (the file size once closed).
  std::uint64_t BytesWritten() const { return offset_; }

private:
  bool FlushBlock();
  bool Put(const std::string& bytes);

  std::ofstream out_;
  std::string path_;
  std::size_t blockBytes_ = 0;
  std::string block_, compressed_;
  std::uint32_t blockMolecules_ = 0;
  std::uint64_t offset_ = 0, molecules_ = 0;
  std::vector<KTPreparedBlock> index_;
  bool failed_ = false;
};

/// Reads a prepared database. Open checks the header and the index; a file
/// whose index or trailer is missing or damaged (a truncated copy) is
/// reported and its blocks are found by walking them from the start, so every
/// intact block stays readable. ReadBlock checks a block's checksum before it
/// decompresses, and reports a damaged block without touching the others. No
/// length read from the file is trusted beyond the file's size, and no block
/// may grow beyond 1 GiB when decompressed. ReadBlock may be called from
/// several threads at once.
class KTPreparedDatabaseReader {
public:
  KTPreparedDatabaseReader();
  ~KTPreparedDatabaseReader();
  KTPreparedDatabaseReader(const KTPreparedDatabaseReader&) = delete;
  KTPreparedDatabaseReader& operator=(const KTPreparedDatabaseReader&) = delete;

  /// False after one KTThrow error naming the file when it cannot be opened,
  /// is empty, is not a prepared database, has another format version, or
  /// its header is damaged. A damaged index is a KTThrow warning and true.
  bool Open(const std::string& path);
  /// True when the file starts like a prepared database (its magic).
  static bool IsPreparedDatabase(const std::string& path);

  /// The force field the molecules were prepared with.
  const KTColorForceField& GetColorForceField() const { return cff_; }
  /// The built-in number of that force field, or KTColorFFType::Custom.
  unsigned GetColorForceFieldType() const { return cffType_; }
  /// False when the index had to be rebuilt by walking the blocks.
  bool HasIndex() const { return indexed_; }

  std::size_t NumBlocks() const { return blocks_.size(); }
  /// Where each block lies and what it holds (as NumBlocks counts them).
  const std::vector<KTPreparedBlock>& GetBlocks() const { return blocks_; }
  /// Molecules in all blocks, as the index (or the block headers) say.
  std::uint64_t NumMolecules() const;
  std::uint32_t BlockMolecules(std::size_t block) const;
  /// Stored (compressed) size of a block in bytes.
  std::uint64_t BlockBytes(std::size_t block) const;
  std::uint64_t FileBytes() const { return fileBytes_; }

  /// Reads the molecules of one block, in database order, into molecules
  /// (resized to fit). False after a KTThrow error naming the block when it
  /// is out of range, cannot be read, fails its checksum or does not
  /// decompress or decode; molecules is then empty.
  bool ReadBlock(std::size_t block, std::vector<KTPreparedMolecule>& molecules) const;

private:
  bool ReadHeader();
  bool ReadIndex();
  void WalkBlocks();
  bool ReadAt(std::uint64_t offset, std::size_t count, std::string& bytes) const;

  std::string path_;
  mutable std::ifstream in_;
  mutable std::mutex mutex_;
  std::uint64_t fileBytes_ = 0, firstBlock_ = 0;
  KTColorForceField cff_;
  unsigned cffType_ = KTColorFFType::Undefined;
  bool indexed_ = false;
  std::vector<KTPreparedBlock> blocks_;
};

} // namespace KTShape
