// One prepared database record. Both molecules travel in the platform's
// binary molecule form ("KTMolBase" records), which keeps every atom, bond,
// conformer, SD item and generic data item exactly, so a record read back is
// the molecule the screen would have had in hand after reading and preparing
// the source.
//
// Coordinates travel beside those records, whose own coordinate slots are
// zero (and cost nothing once compressed), because stored as they are they
// would make the database larger than the gzipped text it came from:
// - molecule text gives coordinates of four decimals, which are stored as
//   whole multiples of 1e-4 A, each the zigzag varint of its difference to the
//   same axis of the atom before (bonded atoms mostly follow each other); a
//   molecule whose floats do not all come back bit for bit from such a
//   multiple keeps raw floats;
// - a prepared atom that sits where an atom of the original sits in every
//   conformer (all heavy atoms, and colour atoms on one atom) refers to it;
//   only the others (colour atoms at centroids) carry coordinates.
//
// Record: u8 kind (0 unusable, 1 prepared), the reason (string), the original
// molecule record (string) and its coordinates; for kind 1 the prepared
// molecule record (string), one varint per prepared atom (0: coordinates of
// its own follow, j + 1: those of original atom j) and the coordinates of its
// own. Atoms are counted in index order, conformers in molecule order.
// Strings are a u32 length and their bytes (see Bytes.h).
#include "ktshape/prepareddb.h"

#include "platform/chem/Geometry.h"
#include "platform/platform/Streams.h"
#include "platform/system/BinaryIO.h"
#include "platform/system/Bytes.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace KTShape {

namespace {

constexpr std::uint8_t kUnusable = 0;
constexpr std::uint8_t kPrepared = 1;
constexpr std::uint8_t kRawFloats = 0;
constexpr std::uint8_t kTenThousandths = 1;

using AtomList = std::vector<const KTChem::KTAtomBase*>;

std::string MoleculeRecord(const KTChem::KTMolBase& mol) {
  KTPlatform::ktosstream out;
  KTSystem::KTBinaryWrite<KTChem::KTMolBase>(out, mol, KTSystem::KTPlatformBinaryHandler());
  return out.str();
}

// The whole record must be one molecule record and nothing more.
bool ReadMoleculeRecord(std::string bytes, KTChem::KTMolBase& mol) {
  KTPlatform::ktisstream in(std::move(bytes));
  const KTSystem::KTBinaryIOHandlerBase& forms = KTSystem::KTPlatformBinaryHandler();
  if (KTSystem::KTBinaryRead<KTChem::KTMolBase>(in, mol, forms) != KTSystem::KTBinaryStatus::Success)
    return false;
  char extra;
  return in.read(&extra, 1) == 0;
}

// The order the binary molecule form stores atoms in.
AtomList AtomsByIndex(const KTChem::KTMolBase& mol) {
  AtomList atoms;
  for (unsigned idx = 0; idx < mol.GetMaxAtomIdx(); ++idx)
    if (const KTChem::KTAtomBase* a = mol.GetAtom(idx))
      atoms.push_back(a);
  return atoms;
}

// ------------------------------------------------------------------ varints
void PutVarint(KTSystem::KTByteWriter& w, std::uint64_t v) {
  for (; v >= 0x80; v >>= 7)
    w.U8(static_cast<std::uint8_t>(v | 0x80));
  w.U8(static_cast<std::uint8_t>(v));
}

bool TakeVarint(KTSystem::KTByteReader& r, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    std::uint8_t b;
    if (!r.U8(b))
      return false;
    v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0)
      return true;
  }
  return false;
}

std::uint64_t ZigZag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ (v < 0 ? ~0ull : 0ull); }
std::int64_t UnZigZag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// ------------------------------------------------------------------ coordinates
// Division, not multiplication by 1e-4, so that the float is the one a
// reader of the decimal text got: both round the exact quotient.
float FromTenThousandths(std::int64_t k) { return static_cast<float>(static_cast<double>(k) / 10000.0); }

bool AsTenThousandths(float x, std::int64_t& k) {
  if (!std::isfinite(x) || std::fabs(x) > 1.0e5f)
    return false;
  k = std::llround(static_cast<double>(x) * 10000.0);
  const float back = FromTenThousandths(k);
  return std::memcmp(&back, &x, sizeof x) == 0; // also tells -0 from 0
}

bool AllTenThousandths(const KTChem::KTMCMolBase& mol, const AtomList& atoms) {
  std::int64_t k;
  for (const KTChem::KTConfBase* conf : mol.GetConfs())
    for (const KTChem::KTAtomBase* a : atoms) {
      float xyz[3];
      conf->GetCoords(a, xyz);
      if (!AsTenThousandths(xyz[0], k) || !AsTenThousandths(xyz[1], k) || !AsTenThousandths(xyz[2], k))
        return false;
    }
  return true;
}

void PutCoords(KTSystem::KTByteWriter& w, const KTChem::KTMCMolBase& mol, const AtomList& atoms) {
  const bool fixed = AllTenThousandths(mol, atoms);
  w.U8(fixed ? kTenThousandths : kRawFloats);
  for (const KTChem::KTConfBase* conf : mol.GetConfs()) {
    std::int64_t previous[3] = {0, 0, 0};
    for (const KTChem::KTAtomBase* a : atoms) {
      float xyz[3];
      conf->GetCoords(a, xyz);
      for (int axis = 0; axis < 3; ++axis) {
        std::int64_t k = 0;
        if (!fixed) {
          w.F32(xyz[axis]);
          continue;
        }
        AsTenThousandths(xyz[axis], k);
        PutVarint(w, ZigZag(k - previous[axis]));
        previous[axis] = k;
      }
    }
  }
}

bool TakeCoords(KTSystem::KTByteReader& r, KTChem::KTMCMolBase& mol, const AtomList& atoms) {
  std::uint8_t mode;
  if (!r.U8(mode) || mode > kTenThousandths)
    return false;
  for (KTChem::KTConfBase* conf : mol.GetConfs()) {
    std::int64_t previous[3] = {0, 0, 0};
    for (const KTChem::KTAtomBase* a : atoms) {
      float xyz[3];
      for (int axis = 0; axis < 3; ++axis) {
        std::uint64_t delta;
        if (mode == kRawFloats ? !r.F32(xyz[axis]) : !TakeVarint(r, delta))
          return false;
        if (mode == kTenThousandths) {
          previous[axis] += UnZigZag(delta);
          xyz[axis] = FromTenThousandths(previous[axis]);
        }
      }
      conf->SetCoords(a, xyz);
    }
  }
  return true;
}

// The original atom at the same place as `a` in every conformer, or null.
// Any atom found serves: the coordinates it gives back are the same floats.
struct PlaceFinder {
  PlaceFinder(const KTChem::KTMCMolBase& original, const AtomList& atoms) : mol(original), atoms(atoms) {
    const KTChem::KTConfBase& first = **original.GetConfs().begin();
    for (std::size_t j = 0; j < atoms.size(); ++j)
      byPlace.emplace(Key(first, atoms[j]), j);
  }
  static std::string Key(const KTChem::KTConfBase& conf, const KTChem::KTAtomBase* a) {
    float xyz[3];
    conf.GetCoords(a, xyz);
    return std::string(reinterpret_cast<const char*>(xyz), sizeof xyz);
  }
  // 0 when there is none, else the original position + 1.
  std::uint64_t Find(const KTChem::KTMCMolBase& prepared, const KTChem::KTAtomBase* a) const {
    const auto confs = prepared.GetConfs();
    const auto range = byPlace.equal_range(Key(**confs.begin(), a));
    for (auto it = range.first; it != range.second; ++it) {
      auto own = confs.begin();
      bool everywhere = true;
      for (const KTChem::KTConfBase* conf : mol.GetConfs())
        everywhere = everywhere && Key(*conf, atoms[it->second]) == Key(**own++, a);
      if (everywhere)
        return it->second + 1;
    }
    return 0;
  }
  const KTChem::KTMCMolBase& mol;
  const AtomList& atoms;
  std::unordered_multimap<std::string, std::size_t> byPlace;
};

// A copy with every coordinate zero, for the molecule record.
std::string RecordWithoutCoords(const KTChem::KTMCMolBase& mol) {
  KTChem::KTMol copy(mol);
  const std::vector<float> zeros(3 * static_cast<std::size_t>(copy.GetMaxAtomIdx()), 0.0f);
  for (KTChem::KTConfBase* conf : copy.GetConfs())
    conf->SetCoords(zeros.data());
  return MoleculeRecord(copy);
}

void PutPrepared(KTSystem::KTByteWriter& w, const KTChem::KTMCMolBase& original, const KTChem::KTMol& prepared) {
  w.String(RecordWithoutCoords(prepared));
  const AtomList originalAtoms = AtomsByIndex(original), atoms = AtomsByIndex(prepared);
  const bool sameConfs = original.NumConfs() == prepared.NumConfs();
  const PlaceFinder finder(original, originalAtoms);
  AtomList own;
  for (const KTChem::KTAtomBase* a : atoms) {
    const std::uint64_t ref = sameConfs ? finder.Find(prepared, a) : 0;
    PutVarint(w, ref);
    if (ref == 0)
      own.push_back(a);
  }
  PutCoords(w, prepared, own);
}

bool TakePrepared(KTSystem::KTByteReader& r, const KTChem::KTMol& original, KTChem::KTMol& prepared) {
  std::string record;
  if (!r.String(record) || !ReadMoleculeRecord(std::move(record), prepared))
    return false;
  const AtomList originalAtoms = AtomsByIndex(original), atoms = AtomsByIndex(prepared);
  AtomList own;
  std::vector<std::pair<const KTChem::KTAtomBase*, const KTChem::KTAtomBase*>> copied;
  for (const KTChem::KTAtomBase* a : atoms) {
    std::uint64_t ref;
    if (!TakeVarint(r, ref) || ref > originalAtoms.size())
      return false;
    if (ref == 0)
      own.push_back(a);
    else
      copied.emplace_back(a, originalAtoms[ref - 1]);
  }
  if (!copied.empty() && original.NumConfs() != prepared.NumConfs())
    return false;
  const std::vector<KTChem::KTConfBase*> sources = original.GetConfs();
  auto from = sources.begin();
  for (KTChem::KTConfBase* conf : prepared.GetConfs()) {
    for (const auto& [to, source] : copied) {
      float xyz[3];
      (*from)->GetCoords(source, xyz);
      conf->SetCoords(to, xyz);
    }
    if (!copied.empty())
      ++from;
  }
  return TakeCoords(r, prepared, own);
}

} // namespace

std::string KTUnusableForOverlay(const KTChem::KTMCMolBase& mol) {
  bool heavy = false;
  for (const KTChem::KTAtomBase* a : mol.GetAtoms())
    heavy = heavy || a->GetAtomicNum() > 1;
  if (!heavy)
    return "it has no heavy atoms";
  for (const KTChem::KTConfBase* conf : mol.GetConfs())
    if (KTChem::KTGetDimensionFromCoords(mol, *conf) != 3)
      return mol.NumConfs() > 1 ? "conformer " + std::to_string(conf->GetIdx()) + " has no 3-D coordinates"
                                : "it has no 3-D coordinates";
  return std::string();
}

bool KTPrepareMolecule(KTOverlapPrep& prep, const KTChem::KTMCMolBase& mol, KTPreparedMolecule& record) {
  record.original = mol;
  record.unusable = KTUnusableForOverlay(mol);
  record.prepared = KTChem::KTMol();
  if (!record.unusable.empty())
    return false;
  record.prepared = mol;
  prep.Prep(record.prepared);
  return true;
}

void KTEncodePreparedMolecule(const KTPreparedMolecule& record, std::string& bytes) {
  KTSystem::KTByteWriter w;
  const bool usable = record.unusable.empty();
  w.U8(usable ? kPrepared : kUnusable);
  w.String(record.unusable);
  w.String(RecordWithoutCoords(record.original));
  PutCoords(w, record.original, AtomsByIndex(record.original));
  if (usable)
    PutPrepared(w, record.original, record.prepared);
  bytes = std::move(w.Bytes());
}

bool KTDecodePreparedMolecule(const std::string& bytes, KTPreparedMolecule& record) {
  KTSystem::KTByteReader r(bytes);
  std::uint8_t kind;
  std::string original;
  if (!r.U8(kind) || kind > kPrepared || !r.String(record.unusable) || !r.String(original) ||
      (kind == kPrepared) != record.unusable.empty() || !ReadMoleculeRecord(std::move(original), record.original) ||
      !TakeCoords(r, record.original, AtomsByIndex(record.original)))
    return false;
  record.prepared = KTChem::KTMol();
  return (kind == kUnusable || TakePrepared(r, record.original, record.prepared)) && r.AtEnd();
}

} // namespace KTShape
