// Reading and writing molecule files: SDF (".sdf", ".sd", ".mol"), MOL2
// (".mol2") and SMILES (".smi", ".ism", ".smiles"), each also gzipped (".gz").
//
// Reading is record by record, so files of any size stream in bounded
// memory. Multi-conformer reading groups consecutive records with the same
// title and the same connection table into one molecule. A record that cannot
// be used (it does not parse, it is truncated, RDKit rejects its valences, a
// bond has no order) is reported with its file, record number, line and title
// through KTThrow and skipped; reading goes on with the next record and the
// counters say how many were skipped. A read error of the file ends reading
// and is reported once.
#pragma once

#include "platform/chem/Molecule.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KTPlatform {
class ktistream;
class ktostream;
} // namespace KTPlatform

namespace KTChem {

struct KTV2000Table;

/// File formats known to the readers and writers.
namespace KTFormat {
enum : unsigned { Undefined = 0, SDF = 1, MOL2 = 2, SMI = 3 };
}

/// Extension of a file name, lower case, compound for compressed files
/// ("sdf.gz", "sq.gz"); "" when there is none.
std::string KTGetFileExtension(const std::string& filename);
/// Format of a file name from its extension (".gz" ignored), or Undefined.
unsigned KTGetFileFormat(const std::string& filename);
/// True when the name ends in ".gz".
bool KTIsGzipName(const std::string& filename);

/// Input stream of molecules.
class ktmolistream {
public:
  ktmolistream();
  ~ktmolistream();
  ktmolistream(const ktmolistream&) = delete;
  ktmolistream& operator=(const ktmolistream&) = delete;

  /// Opens a file; the format comes from the extension. False (after a
  /// KTThrow error naming the file) when the file cannot be opened or the
  /// extension is not a molecule format.
  bool open(const std::string& filename);
  /// Reads from text held in memory in the given format.
  bool openstring(const std::string& text, unsigned format);
  void close();
  bool IsValid() const;
  unsigned GetFormat() const { return format_; }
  const std::string& GetName() const { return name_; }

  /// Number of records taken from the input so far, good and bad.
  std::uint64_t NumRecords() const { return records_; }
  /// Number of records reported and skipped.
  std::uint64_t NumSkipped() const { return skipped_; }
  /// Number of records read by the direct V2000 parser (see SetDirectV2000).
  std::uint64_t NumDirectRecords() const { return direct_; }
  /// Plain V2000 records (real elements; single, double and triple bonds;
  /// charges and isotopes) are read by a direct parser that gives the same
  /// molecules as the toolkit's general one at a fraction of the cost, and
  /// every other record by the general parser. False sends every record
  /// through the general parser, for comparing the two. On by default.
  void SetDirectV2000(bool on) { directV2000_ = on; }

  /// True after a read error of the underlying file (corrupt gzip data, I/O):
  /// the rest of the file cannot be read.
  bool Failed() const;
  /// Progress: input bytes consumed and total (0 when unknown).
  std::uint64_t BytesRead() const;
  std::uint64_t BytesTotal() const;

  /// Reads the next usable record into mol (replacing its content; the title
  /// and SD data of the record come with it). False at end of input.
  bool ReadRecord(KTMolBase& mol);
  /// Reads the next molecule with all its conformers (consecutive records with
  /// the same title and connection table). False at end of input.
  bool ReadConformers(KTMCMolBase& mol);

  /// SD files: where the molecule last read by ReadConformers starts, as
  /// the offset of its first record in the uncompressed text (bytes).
  std::uint64_t MoleculeOffset() const { return start_.offset; }
  /// SD files: the input bytes on disk consumed (BytesRead) when the run of
  /// records sharing its first record's title began. Molecules of one run
  /// share it, so byte ranges of it cut a file between molecules only.
  std::uint64_t MoleculeRunStart() const { return start_.runStart; }
  /// SD files: moves past, without parsing them, the records of every run
  /// that starts (as MoleculeRunStart counts) before runStart, so that the
  /// next ReadConformers returns the first molecule of a later run. False at
  /// end of input, or for other formats.
  bool SkipRunsBefore(std::uint64_t runStart);

private:
  // Where a record or molecule starts (see MoleculeOffset, MoleculeRunStart).
  struct Start {
    std::uint64_t offset = 0, runStart = 0;
  };
  // The text of one SD record: its lines, the index of its "M  END" line and
  // the file line it starts on.
  struct SDFText {
    std::vector<std::string> lines;
    std::size_t end = 0;
    std::uint64_t firstLine = 0;
    Start start;
  };
  /// The next line, counted; false at end of input or after a read error.
  bool ReadLine(std::string& line);
  bool NextSDFText(SDFText& text);
  bool ParseSDFText(const SDFText& text, KTMolBase& mol);
  bool ReadDirectV2000(const SDFText& text, KTMolBase& mol);
  bool ReadSDFRecord(KTMolBase& mol);
  bool ReadMOL2Record(KTMolBase& mol);
  bool ReadSMILESRecord(KTMolBase& mol);
  bool NextRawRecord(KTMolBase& mol);
  // Multi-conformer files repeat a molecule's connection table for every
  // conformer; such records are read by their coordinates only (see
  // MolStreams.cpp). ReadRepeatedTable leaves the coordinates in
  // coordinates_ when the record repeats the last fully parsed one.
  bool ReadRepeatedTable(const SDFText& text);
  void RememberConnectionTable(const SDFText& text, const KTMolBase& mol);
  bool AddRepeatedConformer(const SDFText& text, KTMCMolBase& mol);
  void Skip(std::uint64_t line, const std::string& title, const std::string& reason);

  std::unique_ptr<KTPlatform::ktistream> in_;
  std::string name_;
  unsigned format_ = KTFormat::Undefined;
  std::uint64_t records_ = 0, skipped_ = 0, line_ = 0, direct_ = 0;
  bool directV2000_ = true;
  bool readErrorReported_ = false;
  std::string pendingLine_;     // look-ahead line of the MOL2 reader
  bool hasPendingLine_ = false;
  std::unique_ptr<KTGraphMol> pending_; // look-ahead record of conformer grouping
  Start start_, pendingStart_;            // of the molecule read and of pending_
  std::string runTitle_;                  // title of the last SD record
  std::uint64_t runStart_ = 0;            // where its run of records began
  SDFText sdfText_;                       // the record being read
  std::unique_ptr<KTGraphMol> lastSDF_;   // last fully parsed SD record (3-D, V2000) ...
  std::vector<std::string> lastSDFLines_; // ... and its lines up to "M  END"
  std::vector<float> coordinates_;        // of a repeated record
  std::unique_ptr<KTV2000Table> table_;   // of a plain record, storage reused
};

/// Output stream of molecules.
class ktmolostream {
public:
  ktmolostream();
  ~ktmolostream();
  ktmolostream(const ktmolostream&) = delete;
  ktmolostream& operator=(const ktmolostream&) = delete;

  /// Opens a file for writing; the format comes from the extension (".gz"
  /// compresses). False after a KTThrow error when it cannot be opened or the
  /// extension is not a molecule format.
  bool open(const std::string& filename);
  /// Writes into memory in the given format; read it back with GetString().
  bool openstring(unsigned format);
  const std::string& GetString() const;
  /// Flushes and closes; false when any write failed.
  bool close();
  bool IsValid() const;
  unsigned GetFormat() const { return format_; }

  /// Writes one record per conformer (all conformers of a multi-conformer
  /// molecule), each with the conformer's SD data. SD records are V2000, or
  /// V3000 for a conformer with a coordinate outside V2000's -9999.9999 to
  /// 99999.9999. False on a write error.
  bool WriteMolecule(const KTMolBase& mol);
  /// Writes the given conformer of mol only.
  bool WriteConformer(const KTMolBase& mol, const KTConfBase& conf);

private:
  std::unique_ptr<KTPlatform::ktostream> out_;
  std::string name_;
  unsigned format_ = KTFormat::Undefined;
};

/// Convenience forms.
inline bool KTReadMolecule(ktmolistream& in, KTGraphMol& mol) { return in.ReadRecord(mol); }
inline bool KTReadMolecule(ktmolistream& in, KTMol& mol) { return in.ReadConformers(mol); }
inline bool KTWriteMolecule(ktmolostream& out, const KTMolBase& mol) { return out.WriteMolecule(mol); }

} // namespace KTChem
