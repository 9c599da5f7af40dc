// Packed molecules: a whole molecule kept as one gzip-compressed binary
// molecule record (the platform's "KTMolBase" form, which carries every
// conformer with its coordinates, SD data and conformer data) on an otherwise
// empty molecule. The record's bytes are stored as they are: a KTBase string
// holds any bytes, and the gzip trailer's CRC-32 catches a damaged item.
#include "ktshape/teskdb.h"

#include "ktshape/coloratoms.h"
#include "platform/platform/Gzip.h"
#include "platform/system/BinaryIO.h"
#include "platform/system/Throw.h"

#include <cmath>
#include <utility>
#include <vector>

namespace KTShape {

using KTChem::KTAtomBase;
using KTChem::KTMCMolBase;
using KTChem::KTMol;

std::string TESKDBMolKey() { return "_molstring_"; }
std::string TESKDBNumConfs() { return "_numconfs_"; }

namespace {

unsigned MolStringTag() {
  static const unsigned tag = KTSystem::KTGetTag(TESKDBMolKey());
  return tag;
}

unsigned NumConfsTag() {
  static const unsigned tag = KTSystem::KTGetTag(TESKDBNumConfs());
  return tag;
}

// The screening items a packed molecule keeps across unpacking.
const std::vector<unsigned>& KeptTags() {
  static const std::vector<unsigned> tags = {KTSystem::KTGetTag("TESK_Serial_Number"),
                                             KTSystem::KTGetTag("Worst")};
  return tags;
}

// ------------------------------------------------------------------ colour atoms
// The colour string keeps only name, type and parent identifiers, and the
// identifiers count atoms in atom order: it rebuilds a colour atom exactly
// only when the atom trails the molecule's other atoms, carries nothing but
// its type and parents, and sits at its parents' centroid in every conformer.
bool AtCentroidOfParents(const KTMCMolBase& mol, const KTAtomBase* atom) {
  KTSystem::KTIter<const KTAtomBase> parents(KTGetColorParents(atom));
  std::vector<const KTAtomBase*> members;
  for (; parents; ++parents)
    members.push_back(&*parents);
  if (members.empty())
    return false;
  for (const KTChem::KTConfBase* conf : mol.GetConfs()) {
    float sum[3] = {0.0f, 0.0f, 0.0f}, xyz[3];
    for (const KTAtomBase* member : members) {
      conf->GetCoords(member, xyz);
      for (int k = 0; k < 3; ++k)
        sum[k] += xyz[k];
    }
    conf->GetCoords(atom, xyz);
    for (int k = 0; k < 3; ++k)
      if (std::fabs(sum[k] / static_cast<float>(members.size()) - xyz[k]) > 1e-3f)
        return false;
  }
  return true;
}

bool RebuildableColorAtom(const KTMCMolBase& mol, const KTAtomBase* atom) {
  for (const KTSystem::KTDataItem& item : atom->GetDataItems())
    if (item.tag != KTGetColorAtomTag() && item.tag != KTGetColorParentTag())
      return false;
  return !atom->GetData<std::string>(KTGetColorParentTag()).empty() && AtCentroidOfParents(mol, atom);
}

bool ColorStringRebuildsColorAtoms(const KTMCMolBase& mol) {
  bool colorSeen = false;
  for (const KTAtomBase* atom : mol.GetAtoms()) {
    const bool color = KTIsColorAtom(atom);
    if ((colorSeen && !color) || (color && !RebuildableColorAtom(mol, atom)))
      return false;
    colorSeen = colorSeen || color;
  }
  return true;
}

// The conformer data items, by conformer position.
using ConformerItems = std::vector<std::vector<KTSystem::KTDataItem>>;

ConformerItems ConformerData(const KTMCMolBase& mol) {
  ConformerItems items;
  for (const KTChem::KTConfBase* conf : mol.GetConfs())
    items.push_back(conf->GetDataItems());
  return items;
}

void RestoreConformerData(const KTMCMolBase& mol, const ConformerItems& items) {
  const std::vector<KTChem::KTConfBase*> confs = mol.GetConfs();
  for (std::size_t c = 0; c < confs.size() && c < items.size(); ++c)
    for (const KTSystem::KTDataItem& item : items[c])
      confs[c]->SetData(item.tag, item.value);
}

// The colour string holds the cached self colour as six-decimal text, so
// the exact values travel as conformer data beside it.
void CompressColorAtoms(KTMol& mol) {
  const ConformerItems items = ConformerData(mol);
  KTCompressColorAtoms(mol);
  RestoreConformerData(mol, items);
}

// Rebuilding colour atoms renames every other atom by its identifier and
// rounds the cached self colour; the names and the exact values the molecule
// came with are put back.
void ExpandColorAtoms(KTMol& mol) {
  std::vector<std::pair<KTAtomBase*, std::string>> names;
  for (KTAtomBase* atom : mol.GetAtoms())
    names.emplace_back(atom, atom->GetName());
  const ConformerItems items = ConformerData(mol);
  KTUncompressColorAtoms(mol);
  for (auto& [atom, name] : names)
    atom->SetName(name);
  RestoreConformerData(mol, items);
}

// ------------------------------------------------------------------ records
bool PackedRecord(const KTMol& mol, std::string& packed) {
  KTPlatform::ktosstream record;
  return KTSystem::KTBinaryWrite<KTChem::KTMolBase>(record, mol, KTSystem::KTPlatformBinaryHandler()) &&
         KTPlatform::KTGzipString(record.str(), packed);
}

bool ReadPackedRecord(const std::string& packed, KTMol& mol, std::string& reason) {
  std::string record;
  if (!KTPlatform::KTGunzipString(packed, record, reason))
    return false;
  KTPlatform::ktisstream in(std::move(record));
  const unsigned status =
      KTSystem::KTBinaryRead<KTChem::KTMolBase>(in, mol, KTSystem::KTPlatformBinaryHandler());
  char extra;
  if (status == KTSystem::KTBinaryStatus::Success && in.read(&extra, 1) == 0)
    return true;
  reason = status == KTSystem::KTBinaryStatus::Success ? "bytes after the molecule record"
                                                       : "unreadable molecule record (status " +
                                                             std::to_string(status) + ")";
  return false;
}

} // namespace

bool CompressMol(KTMCMolBase& mol) {
  if (mol.HasData(MolStringTag()))
    return true;
  KTMol copy(mol);
  if (KTHasColorAtoms(copy) && ColorStringRebuildsColorAtoms(copy))
    CompressColorAtoms(copy);
  std::string packed;
  if (!PackedRecord(copy, packed)) {
    KTSystem::KTThrow::Error("CompressMol: cannot pack %s; it stays unpacked", mol.GetTitle().c_str());
    return false;
  }
  const std::string title = mol.GetTitle();
  const unsigned numConfs = mol.NumConfs();
  mol.Clear();
  mol.NewAtom(0);
  mol.SetData(MolStringTag(), std::move(packed));
  mol.SetData(NumConfsTag(), numConfs);
  mol.SetTitle(title);
  return true;
}

bool UncompressMol(KTMCMolBase& mol) {
  const KTSystem::KTDataValue* item = mol.Find(MolStringTag());
  if (item == nullptr)
    return true;
  const std::string* packed = std::get_if<std::string>(item);
  KTMol unpacked;
  std::string reason = "not a string";
  if (packed == nullptr || !ReadPackedRecord(*packed, unpacked, reason)) {
    KTSystem::KTThrow::Error("UncompressMol: the packed molecule %s is damaged (%s); it stays packed",
                             mol.GetTitle().c_str(), reason.c_str());
    return false;
  }
  for (unsigned tag : KeptTags())
    if (const KTSystem::KTDataValue* kept = mol.Find(tag))
      unpacked.SetData(tag, *kept);
  unpacked.SetTitle(mol.GetTitle());
  if (KTHasCompressedColorAtoms(unpacked))
    ExpandColorAtoms(unpacked);
  mol.Assign(unpacked);
  return true;
}

} // namespace KTShape
