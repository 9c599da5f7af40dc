// The prepared database file. All numbers little-endian (Bytes.h).
//
//   header   "KTSHAPDB", u32 version, u32 force-field number (a KTColorFFType;
//            Custom: the CFF text follows), string CFF text (empty for a
//            built-in), u32 CRC-32 of the header bytes before it
//   blocks   "KTBK", u32 molecules, u32 raw bytes, u32 stored bytes, u32 CRC-32
//            of the stored bytes, then the stored (zlib) bytes; decompressed,
//            a block is its records, each a string (u32 length, bytes)
//   index    per block: u64 offset, u32 molecules, u32 raw, u32 stored, u32 CRC
//   trailer  u64 index offset, u32 block count, u32 CRC-32 of the index,
//            "KTDBINDX"
//
// Each block header repeats what the index says of it, so a copy cut short
// (no index) can still be walked from the first block, and an index entry
// that disagrees with its block marks the block damaged. The CRC covers the
// stored bytes, so a damaged block is found before zlib sees it.
#include "ktshape/prepareddb.h"

#include "platform/platform/Streams.h"
#include "platform/system/Bytes.h"
#include "platform/system/Throw.h"

#include <zlib.h>

#include <cstring>

namespace KTShape {

namespace {

// Eight bytes with no terminating zero, so sizeof is 8; IsPreparedDatabase and ReadHeader compare
// the file's first eight bytes against it.
constexpr char kFileMagic[8] = {'K', 'T', 'S', 'H', 'A', 'P', 'D', 'B'};
// WalkBlocks stops at the first offset whose four bytes are not these.
constexpr char kBlockMagic[4] = {'K', 'T', 'B', 'K'};
// Looked for in the file's last eight bytes, which is how ReadIndex tells a finished file from one
// cut short.
constexpr char kTrailerMagic[8] = {'K', 'T', 'D', 'B', 'I', 'N', 'D', 'X'};
// 20 bytes: the magic, then molecules, raw, stored and CRC as u32 each; the compressed bytes
// follow at once.
constexpr std::size_t kBlockHeaderBytes = 4 + 4 * 4;
// 24 bytes: a u64 offset and the same four u32 fields; ReadIndex needs the index to be exactly
// count of these.
constexpr std::size_t kIndexEntryBytes = 8 + 4 * 4;
// 24 bytes: u64 index offset, u32 block count, u32 CRC, eight-byte magic.
constexpr std::size_t kTrailerBytes = 8 + 4 + 4 + 8;
// Far above any block the writer makes (256 KiB by default), low enough that
// a corrupt length cannot ask for more memory than a machine has.
constexpr std::uint32_t kMaxRawBlockBytes = 1u << 30;
// Deflate expands at most about 1032-fold, so a raw size beyond that of the
// stored bytes is a damaged length, refused before anything is allocated.
constexpr std::uint64_t kMaxInflation = 1032;
// CFF texts are a few KB; a longer one is a damaged length.
constexpr std::uint32_t kMaxForceFieldBytes = 1u << 24;

// zlib CRC-32 of bytes [begin, end), with end clamped to the size; Crc32(stored, 20) covers only
// the compressed bytes after a block header.
std::uint32_t Crc32(const std::string& bytes, std::size_t begin = 0, std::size_t end = std::string::npos) {
  end = std::min(end, bytes.size());
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data() + begin), static_cast<uInt>(end - begin)));
}

bool HasMagic(const std::string& bytes, std::size_t at, const char* magic, std::size_t n) {
  // A magic running past the end of bytes fails here instead of being read out of range.
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
}

// Block headers and index entries share this field order, and TakeBlockFields reads it back the
// same way.
void PutBlockFields(KTSystem::KTByteWriter& w, const KTPreparedBlock& b) {
  w.U32(b.molecules);
  w.U32(b.rawBytes);
  w.U32(b.storedBytes);
  w.U32(b.crc);
}

bool TakeBlockFields(KTSystem::KTByteReader& r, KTPreparedBlock& b) {
  // Stops at the first field that is missing.
  return r.U32(b.molecules) && r.U32(b.rawBytes) && r.U32(b.storedBytes) && r.U32(b.crc);
}

bool SameBlock(const KTPreparedBlock& a, const KTPreparedBlock& b) {
  // The offset is left out because a block header does not carry its own offset.
  return a.molecules == b.molecules && a.rawBytes == b.rawBytes && a.storedBytes == b.storedBytes && a.crc == b.crc;
}

// The built-in number of a force field, or Custom.
unsigned BuiltinNumber(const KTColorForceField& cff) {
  // The first built-in number whose force field matches wins, and the writer then stores no CFF
  // text.
  for (unsigned type = KTColorFFType::ImplicitMillsDean; type <= KTColorFFType::ExplicitMillsDeanNoRings; ++type)
    if (KTSameColorForceField(cff, *KTBuiltinColorForceField(type)))
      return type;
  // Only a Custom number makes the writer put the force-field text in the header.
  return KTColorFFType::Custom;
}

} // namespace

// ------------------------------------------------------------------ writer
KTPreparedDatabaseWriter::KTPreparedDatabaseWriter() = default;

// Being default, it does not call Close, so a writer dropped unclosed leaves a file with no index
// or trailer and loses the pending block.
KTPreparedDatabaseWriter::~KTPreparedDatabaseWriter() = default;

bool KTPreparedDatabaseWriter::Open(const std::string& path, const KTColorForceField& cff, std::size_t blockBytes) {
  // The check comes before opening, so an existing file is not truncated for an unusable force
  // field.
  if (!cff.Ready()) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseWriter::Open: the colour force field is not ready; load one first");
    return false;
  }
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseWriter::Open: cannot create %s", path.c_str());
    return false;
  }
  path_ = path;
  // A blockBytes of 0 becomes 1, which makes each molecule a block of its own.
  blockBytes_ = std::max<std::size_t>(blockBytes, 1);
  block_.clear();
  blockMolecules_ = 0;
  offset_ = molecules_ = 0;
  index_.clear();
  // Every field is reset, so one writer can write several files in turn; a failure in the last
  // file does not block this one.
  failed_ = false;
  KTSystem::KTByteWriter w;
  w.Raw(kFileMagic, sizeof kFileMagic);
  w.U32(KTPreparedDatabaseVersion);
  const unsigned type = BuiltinNumber(cff);
  w.U32(type);
  KTPlatform::ktosstream text;
  if (type == KTColorFFType::Custom)
    cff.Write(text);
  // An empty string for a built-in field.
  w.String(text.str());
  // Covers magic through text, the same span ReadHeader recomputes.
  w.U32(Crc32(w.Bytes()));
  // Put advances offset_ by the header size, so the first block starts where the reader's
  // firstBlock_ will point.
  return Put(w.Bytes());
}

bool KTPreparedDatabaseWriter::Put(const std::string& bytes) {
  // After any failure each later Put refuses, until the next Open.
  if (failed_)
    return false;
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out_) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseWriter: cannot write %s (disk full?)", path_.c_str());
    failed_ = true;
    return false;
  }
  // offset_ is the next write position; FlushBlock takes it as a block's offset and Close as the
  // index offset.
  offset_ += bytes.size();
  return true;
}

bool KTPreparedDatabaseWriter::Write(const KTPreparedMolecule& record) {
  std::string bytes;
  KTEncodePreparedMolecule(record, bytes);
  return WriteEncoded(bytes);
}

bool KTPreparedDatabaseWriter::WriteEncoded(const std::string& bytes) {
  KTSystem::KTByteWriter w;
  // Each record is framed as a u32 length and its bytes.
  w.String(bytes);
  block_ += w.Bytes();
  ++blockMolecules_;
  ++molecules_;
  // The block is flushed once it reaches blockBytes_, so it can overshoot by one record: with 256
  // KiB and 100 KiB records, two make 200 KiB plus 8 and stay, the third flushes.
  return block_.size() < blockBytes_ || FlushBlock();
}

bool KTPreparedDatabaseWriter::FlushBlock() {
  // Nothing to write; the result still reports an earlier failure, so Close notices it.
  if (blockMolecules_ == 0)
    return !failed_;
  // compressBound is the worst-case size; compress2 then sets stored to the real size.
  uLongf stored = compressBound(static_cast<uLong>(block_.size()));
  compressed_.resize(stored);
  if (compress2(reinterpret_cast<Bytef*>(&compressed_[0]), &stored, reinterpret_cast<const Bytef*>(block_.data()),
                static_cast<uLong>(block_.size()), Z_BEST_COMPRESSION) != Z_OK) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseWriter: cannot compress a block of %s", path_.c_str());
    // failed_ makes later Writes and Close refuse.
    failed_ = true;
    return false;
  }
  compressed_.resize(stored);
  KTPreparedBlock entry;
  // offset_ before the Put below is where this block's header starts.
  entry.offset = offset_;
  entry.molecules = blockMolecules_;
  entry.rawBytes = static_cast<std::uint32_t>(block_.size());
  entry.storedBytes = static_cast<std::uint32_t>(stored);
  // Only the compressed bytes are covered, matching Crc32(stored, kBlockHeaderBytes) in ReadBlock.
  entry.crc = Crc32(compressed_);
  KTSystem::KTByteWriter w;
  w.Raw(kBlockMagic, sizeof kBlockMagic);
  PutBlockFields(w, entry);
  w.Raw(compressed_.data(), compressed_.size());
  index_.push_back(entry);
  block_.clear();
  blockMolecules_ = 0;
  return Put(w.Bytes());
}

// False for a writer never opened or already closed.
bool KTPreparedDatabaseWriter::Close() {
  if (!out_.is_open())
    return false;
  // Pending molecules become the last block before the index is built.
  bool ok = FlushBlock();
  KTSystem::KTByteWriter index;
  for (const KTPreparedBlock& b : index_) {
    index.U64(b.offset);
    PutBlockFields(index, b);
  }
  KTSystem::KTByteWriter trailer;
  // offset_ after the last block is where the index begins.
  trailer.U64(offset_);
  trailer.U32(static_cast<std::uint32_t>(index_.size()));
  trailer.U32(Crc32(index.Bytes()));
  trailer.Raw(kTrailerMagic, sizeof kTrailerMagic);
  // Index and trailer are written only when everything before succeeded; otherwise the file ends
  // without them and the reader walks its blocks.
  ok = ok && Put(index.Bytes()) && Put(trailer.Bytes());
  out_.close();
  // Closing flushes, so a late write error shows only now; it is reported here unless one was
  // reported already.
  if (ok && !out_) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseWriter: cannot finish %s (disk full?)", path_.c_str());
    ok = false;
  }
  return ok;
}

// ------------------------------------------------------------------ reader
KTPreparedDatabaseReader::KTPreparedDatabaseReader() = default;

KTPreparedDatabaseReader::~KTPreparedDatabaseReader() = default;

bool KTPreparedDatabaseReader::IsPreparedDatabase(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[sizeof kFileMagic];
  // Only the magic is checked; a file shorter than eight bytes fails the read.
  return in.read(magic, sizeof magic) && std::memcmp(magic, kFileMagic, sizeof magic) == 0;
}

bool KTPreparedDatabaseReader::ReadAt(std::uint64_t offset, std::size_t count, std::string& bytes) const {
  // Checking count against fileBytes_ - offset cannot overflow: with fileBytes_ 100, offset 90 and
  // count 20, 20 > 10 refuses.
  if (offset > fileBytes_ || count > fileBytes_ - offset)
    return false;
  bytes.resize(count);
  // in_ is shared by the const readers, so the lock keeps each seek with its own read.
  std::lock_guard<std::mutex> lock(mutex_);
  // Clears eof or fail flags left by an earlier short read, which would make the seek and read
  // fail.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  return static_cast<bool>(in_.read(&bytes[0], static_cast<std::streamsize>(count)));
}

bool KTPreparedDatabaseReader::Open(const std::string& path) {
  // All state is reset first, so a failed Open keeps no blocks from the previous file.
  in_.close();
  path_ = path;
  blocks_.clear();
  indexed_ = false;
  in_.open(path, std::ios::binary);
  if (!in_) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::Open: cannot open %s", path.c_str());
    return false;
  }
  in_.seekg(0, std::ios::end);
  fileBytes_ = static_cast<std::uint64_t>(in_.tellg());
  // An empty file is refused before the header is tried.
  if (fileBytes_ == 0) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::Open: %s is empty", path.c_str());
    return false;
  }
  if (!ReadHeader())
    return false;
  // A missing or damaged index is not fatal: Open succeeds with the walked blocks and indexed_
  // stays false.
  if (!ReadIndex()) {
    WalkBlocks();
    KTSystem::KTThrow::Warning("KTPreparedDatabaseReader::Open: %s has no intact index (a truncated or damaged "
                               "copy?); %zu blocks found by walking the file, the rest is lost",
                               path.c_str(), blocks_.size());
  }
  return true;
}

bool KTPreparedDatabaseReader::ReadHeader() {
  std::string head;
  // Magic, version, force-field number and text length: all fixed size.
  const std::size_t fixed = sizeof kFileMagic + 3 * 4;
  // The min lets a file shorter than 20 bytes be read whole and then fail on its magic or its
  // fields.
  if (!ReadAt(0, std::min<std::uint64_t>(fileBytes_, fixed), head) || !HasMagic(head, 0, kFileMagic, 8)) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::Open: %s is not a prepared database (make one with "
                             "ktshape prepare)",
                             path_.c_str());
    return false;
  }
  KTSystem::KTByteReader r(head.data() + 8, head.size() - 8);
  std::uint32_t version = 0, type = 0, textBytes = 0;
  if (!r.U32(version) || !r.U32(type) || !r.U32(textBytes)) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::Open: %s is truncated inside its header", path_.c_str());
    return false;
  }
  if (version != KTPreparedDatabaseVersion) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::Open: %s has format version %u, this build reads %u; "
                             "prepare it again",
                             path_.c_str(), version, KTPreparedDatabaseVersion);
    return false;
  }
  std::string rest;
  // Capping textBytes first keeps textBytes + 4 from wrapping and from asking for a huge read; the
  // 4 is the trailing CRC.
  if (textBytes > kMaxForceFieldBytes || !ReadAt(fixed, textBytes + 4u, rest)) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::Open: %s has a damaged or truncated header",
                             path_.c_str());
    return false;
  }
  head += rest;
  std::uint32_t crc = 0;
  KTSystem::KTByteReader(head.data() + head.size() - 4, 4).U32(crc);
  // A built-in header is 24 bytes: the CRC covers the first 20.
  if (crc != Crc32(head, 0, head.size() - 4)) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::Open: %s has a damaged header (checksum mismatch)",
                             path_.c_str());
    return false;
  }
  // Blocks start right after the header.
  firstBlock_ = head.size();
  cffType_ = type;
  // A built-in number takes the built-in field, and any header text is not read.
  const KTColorForceField* builtin = KTBuiltinColorForceField(type);
  bool loaded = false;
  if (builtin != nullptr) {
    cff_ = *builtin;
    loaded = true;
  } else if (type == KTColorFFType::Custom) {
    KTPlatform::ktisstream text(rest.substr(0, textBytes));
    loaded = cff_.Init(text) && cff_.Ready();
  }
  // Any number that is neither built-in nor Custom fails here.
  if (!loaded) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::Open: %s names a colour force field this build cannot "
                             "load (number %u)",
                             path_.c_str(), type);
    return false;
  }
  return true;
}

bool KTPreparedDatabaseReader::ReadIndex() {
  std::string trailer;
  // Any inconsistency returns false with blocks_ unchanged, so Open falls back to walking.
  if (fileBytes_ < firstBlock_ + kTrailerBytes || !ReadAt(fileBytes_ - kTrailerBytes, kTrailerBytes, trailer) ||
      !HasMagic(trailer, kTrailerBytes - 8, kTrailerMagic, 8))
    return false;
  KTSystem::KTByteReader r(trailer);
  std::uint64_t indexOffset = 0;
  std::uint32_t count = 0, crc = 0;
  // These reads cannot fail: the trailer is exactly 24 bytes.
  r.U64(indexOffset);
  r.U32(count);
  r.U32(crc);
  const std::uint64_t indexEnd = fileBytes_ - kTrailerBytes;
  std::string index;
  // The index must lie between the first block and the trailer and be exactly count entries: three
  // blocks need 72 bytes.
  if (indexOffset < firstBlock_ || indexOffset > indexEnd ||
      (indexEnd - indexOffset) != static_cast<std::uint64_t>(count) * kIndexEntryBytes ||
      !ReadAt(indexOffset, indexEnd - indexOffset, index) || Crc32(index) != crc)
    return false;
  KTSystem::KTByteReader entries(index);
  std::vector<KTPreparedBlock> blocks(count);
  // Each block must start after the header and end, header and stored bytes included, before the
  // index.
  for (KTPreparedBlock& b : blocks)
    if (!entries.U64(b.offset) || !TakeBlockFields(entries, b) || b.offset < firstBlock_ || b.offset > indexOffset ||
        kBlockHeaderBytes + b.storedBytes > indexOffset - b.offset)
      return false;
  // blocks_ is replaced only after every entry passed.
  blocks_ = std::move(blocks);
  indexed_ = true;
  return true;
}

// Follows the block headers from the first block for as long as they are
// whole; the blocks found are checked by their CRC when read.
void KTPreparedDatabaseReader::WalkBlocks() {
  std::uint64_t offset = firstBlock_;
  std::string head;
  while (ReadAt(offset, kBlockHeaderBytes, head) && HasMagic(head, 0, kBlockMagic, 4)) {
    KTSystem::KTByteReader r(head.data() + 4, head.size() - 4);
    KTPreparedBlock b;
    b.offset = offset;
    // A stored size running past the end of the file ends the walk, dropping a block cut short.
    if (!TakeBlockFields(r, b) || b.storedBytes > fileBytes_ - offset - kBlockHeaderBytes)
      break;
    blocks_.push_back(b);
    // The next block follows straight after the stored bytes.
    offset += kBlockHeaderBytes + b.storedBytes;
  }
}

std::uint64_t KTPreparedDatabaseReader::NumMolecules() const {
  // After a walk this counts only the blocks found.
  std::uint64_t n = 0;
  for (const KTPreparedBlock& b : blocks_)
    n += b.molecules;
  return n;
}

std::uint32_t KTPreparedDatabaseReader::BlockMolecules(std::size_t block) const {
  // Out of range gives 0, not an error.
  return block < blocks_.size() ? blocks_[block].molecules : 0;
}

std::uint64_t KTPreparedDatabaseReader::BlockBytes(std::size_t block) const {
  // The span ReadBlock reads for this block.
  return block < blocks_.size() ? kBlockHeaderBytes + blocks_[block].storedBytes : 0;
}

bool KTPreparedDatabaseReader::ReadBlock(std::size_t block, std::vector<KTPreparedMolecule>& molecules) const {
  molecules.clear();
  if (block >= blocks_.size()) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::ReadBlock: %s has %zu blocks, no block %zu", path_.c_str(),
                             blocks_.size(), block);
    return false;
  }
  const KTPreparedBlock& entry = blocks_[block];
  // Each failure empties molecules, so a caller never gets part of a block.
  auto damaged = [&](const char* why) {
    KTSystem::KTThrow::Error("KTPreparedDatabaseReader::ReadBlock: block %zu of %s (offset %llu, %u molecules) is "
                             "damaged (%s); its molecules are skipped",
                             block, path_.c_str(), static_cast<unsigned long long>(entry.offset), entry.molecules,
                             why);
    molecules.clear();
    return false;
  };
  std::string stored;
  if (!ReadAt(entry.offset, kBlockHeaderBytes + entry.storedBytes, stored))
    return damaged("cannot be read");
  KTSystem::KTByteReader head(stored.data() + 4, kBlockHeaderBytes - 4);
  KTPreparedBlock own;
  // The read cannot fail: stored holds the full 20-byte header.
  TakeBlockFields(head, own);
  // For walked blocks entry came from this same header; the check matters for indexed blocks.
  if (!HasMagic(stored, 0, kBlockMagic, 4) || !SameBlock(own, entry))
    return damaged("its header disagrees with the index");
  // The CRC is checked before zlib sees the bytes.
  if (Crc32(stored, kBlockHeaderBytes) != entry.crc)
    return damaged("checksum mismatch");
  // 100 stored bytes allow at most 103264 raw bytes (1032 × 100 + 64), and never more than 1 GiB.
  if (entry.rawBytes > kMaxRawBlockBytes || entry.rawBytes > kMaxInflation * entry.storedBytes + 64)
    return damaged("impossible size");
  std::string raw(entry.rawBytes, '\0');
  uLongf rawBytes = entry.rawBytes;
  // The buffer is exactly rawBytes long, and decompressing to any other length is refused.
  if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &rawBytes,
                 reinterpret_cast<const Bytef*>(stored.data() + kBlockHeaderBytes), entry.storedBytes) != Z_OK ||
      rawBytes != entry.rawBytes)
    return damaged("does not decompress");
  KTSystem::KTByteReader records(raw);
  // Every record needs at least its length, so the count cannot outgrow the bytes.
  if (entry.molecules > raw.size() / 4)
    return damaged("impossible molecule count");
  molecules.resize(entry.molecules);
  std::string record;
  // Stops at the first record that fails.
  for (KTPreparedMolecule& mol : molecules)
    if (!records.String(record) || !KTDecodePreparedMolecule(record, mol))
      return damaged("a record does not decode");
  // Every raw byte must belong to a record.
  if (!records.AtEnd())
    return damaged("bytes after the last record");
  return true;
}

} // namespace KTShape
