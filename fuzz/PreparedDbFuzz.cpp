// Arbitrary bytes as a prepared database. The first byte chooses what the
// rest is: even, a whole file (header, blocks, index), read through
// KTPreparedDatabaseReader; odd, one molecule record as a block holds it
// after decompression, which random bytes would rarely reach through the
// block checksums. Whatever reads must survive a round trip: written again it
// reads back, and writing what was read back gives the same bytes.
// Run it with -detect_leaks=0 (and ASAN_OPTIONS=detect_leaks=0): RDKit leaks
// in its own parsers, which the force-field text of a header can reach.
#include "FuzzSupport.h"

#include "ktshape/prepareddb.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "prepared database round trip: %s\n", what);
  std::abort();
}

std::string Encoded(const KTShape::KTPreparedMolecule& record) {
  std::string bytes;
  KTShape::KTEncodePreparedMolecule(record, bytes);
  return bytes;
}

// A decoded record, encoded, must decode again and encode to the same bytes.
std::string CheckRecord(const KTShape::KTPreparedMolecule& record) {
  const std::string first = Encoded(record);
  KTShape::KTPreparedMolecule again;
  if (!KTShape::KTDecodePreparedMolecule(first, again))
    Fail("an encoded record does not decode");
  if (Encoded(again) != first)
    Fail("a record encodes differently after a round trip");
  return first;
}

std::string ScratchPath(const char* name) {
  static const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return dir + "/ktshape-fuzz-" + std::to_string(getpid()) + "-" + name;
}

// Every block that reads; the records re-encoded.
std::vector<std::string> ReadRecords(const KTShape::KTPreparedDatabaseReader& in) {
  std::vector<std::string> records;
  std::vector<KTShape::KTPreparedMolecule> block;
  for (std::size_t b = 0; b < in.NumBlocks(); ++b) {
    in.ReadBlock(b, block);
    for (const KTShape::KTPreparedMolecule& record : block)
      records.push_back(CheckRecord(record));
  }
  return records;
}

// Scratch files go when the input is done with.
struct Scratch {
  explicit Scratch(const char* name) : path(ScratchPath(name)) {}
  ~Scratch() { std::remove(path.c_str()); }
  const std::string path;
};

void CheckFile(const std::string& bytes) {
  const Scratch input("in.ktdb"), output("again.ktdb");
  const std::string& path = input.path;
  const std::string& again = output.path;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  KTShape::KTPreparedDatabaseReader in;
  if (!in.Open(path))
    return;
  const std::vector<std::string> records = ReadRecords(in);
  KTShape::KTPreparedDatabaseWriter out;
  if (!out.Open(again, in.GetColorForceField(), 4096))
    Fail("the force field read does not write");
  for (const std::string& record : records)
    out.WriteEncoded(record);
  if (!out.Close())
    Fail("the database does not write again");
  KTShape::KTPreparedDatabaseReader back;
  if (!back.Open(again) || !back.HasIndex())
    Fail("the database written again does not read");
  if (!KTShape::KTSameColorForceField(back.GetColorForceField(), in.GetColorForceField()))
    Fail("the force field changed");
  if (ReadRecords(back) != records)
    Fail("the records read back differ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KTFuzz::SilenceReports();
  if (size == 0)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    CheckFile(rest);
    return 0;
  }
  KTShape::KTPreparedMolecule record;
  if (KTShape::KTDecodePreparedMolecule(rest, record))
    CheckRecord(record);
  return 0;
}
