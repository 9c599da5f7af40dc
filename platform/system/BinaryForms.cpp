// Binary forms of the platform's own objects: generic data ("KTBase"),
// molecules ("KTMolBase"), scalar grids ("KTScalarGrid") and Gaussian
// containers ("KTGaussianContainer"). All numbers are little-endian (see
// Bytes.h); strings are a 32-bit length and their bytes.
//
// Generic data: u32 item count; per item its tag name (string), a kind byte
// (0 bool, 1 int, 2 unsigned, 3 float, 4 double, 5 string: the order of
// KTDataValue) and the value (u8, i32, u32, f32, f64, string). Tag names
// travel as text because tag ids are only valid inside one process.
//
// Molecule: title, dimension (u32); atom count, then each atom in index
// order: atomic number, charge (i32), isotope, implicit H count, aromatic
// (u8), hybridisation, radius (f32), partial charge (f32), name, int type
// (i32), generic data; the atom order as positions in that list; bond count
// and each bond in bond order: both atoms as positions, order, aromatic (u8),
// generic data; conformer count, active conformer position, then each
// conformer: title, 3 f32 per atom in index order, SD pair count and pairs,
// generic data; last the molecule's generic data. Indices are renumbered
// without gaps on reading (their relative order and the atom order are kept).
//
// Scalar grid: title, nx, ny, nz (u32), spacing, mid x, y, z (f32), the
// nx*ny*nz values (f32, linear-index order), generic data.
//
// Gaussian container: count; per Gaussian x, y, z, prefactor, width (f64),
// colour type (u32), generic data.
#include "platform/system/BinaryIO.h"

#include "platform/chem/Molecule.h"
#include "platform/system/Bytes.h"
#include "platform/system/Gaussian.h"
#include "platform/system/Grid.h"

#include <cmath>
#include <utility>

namespace KTSystem {

using KTChem::KTAtomBase;
using KTChem::KTMolBase;
using KTPlatform::ktistream;
using KTPlatform::ktostream;

const void* KTBinaryDataType<KTBase>::Get() {
  static const char name[] = "KTSystem::KTBase";
  return name;
}
const void* KTBinaryDataType<KTMolBase>::Get() {
  static const char name[] = "KTChem::KTMolBase";
  return name;
}
const void* KTBinaryDataType<KTScalarGrid>::Get() {
  static const char name[] = "KTSystem::KTScalarGrid";
  return name;
}
const void* KTBinaryDataType<KTGaussianContainerBase>::Get() {
  static const char name[] = "KTSystem::KTGaussianContainerBase";
  return name;
}

namespace {

// ------------------------------------------------------------------ generic data
using DataItems = std::vector<std::pair<std::string, KTDataValue>>;

void EmitData(KTByteWriter& w, const KTBase& object) {
  std::vector<const KTDataItem*> items;
  for (const KTDataItem& item : object.GetDataItems())
    if (!KTBIsUnknownRecordTag(item.tag))
      items.push_back(&item);
  w.U32(static_cast<std::uint32_t>(items.size()));
  for (const KTDataItem* item : items) {
    w.String(KTGetTagName(item->tag));
    w.U8(static_cast<std::uint8_t>(item->value.index()));
    std::visit(
        [&w](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, bool>)
            w.U8(v ? 1 : 0);
          else if constexpr (std::is_same_v<V, int>)
            w.I32(v);
          else if constexpr (std::is_same_v<V, unsigned>)
            w.U32(v);
          else if constexpr (std::is_same_v<V, float>)
            w.F32(v);
          else if constexpr (std::is_same_v<V, double>)
            w.F64(v);
          else
            w.String(v);
        },
        item->value);
  }
}

// One value stored as Stored, read from the wire with read.
template <class Stored, class Wire>
bool Take(KTByteReader& r, bool (KTByteReader::*read)(Wire&), KTDataValue& value) {
  Wire wire{};
  if (!(r.*read)(wire))
    return false;
  value = static_cast<Stored>(wire);
  return true;
}

bool ParseValue(KTByteReader& r, std::uint8_t kind, KTDataValue& value) {
  switch (kind) {
  case 0: {
    std::uint8_t b;
    if (!r.U8(b) || b > 1)
      return false;
    value = b == 1;
    return true;
  }
  case 1: return Take<int>(r, &KTByteReader::I32, value);
  case 2: return Take<unsigned>(r, &KTByteReader::U32, value);
  case 3: return Take<float>(r, &KTByteReader::F32, value);
  case 4: return Take<double>(r, &KTByteReader::F64, value);
  case 5: return Take<std::string>(r, &KTByteReader::String, value);
  default: return false;
  }
}

bool ParseData(KTByteReader& r, DataItems& items) {
  std::uint32_t count;
  if (!r.U32(count))
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    std::uint8_t kind;
    KTDataValue value;
    if (!r.String(name) || name.empty() || !r.U8(kind) || !ParseValue(r, kind, value))
      return false;
    items.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

// Kept records never arrive as ordinary items: they are re-created only from
// records nobody claims, so a hand-made item cannot pose as one.
void ApplyData(const DataItems& items, KTBase& object) {
  for (const auto& [name, value] : items) {
    const unsigned tag = KTGetTag(name);
    if (!KTBIsUnknownRecordTag(tag))
      std::visit([&object, tag](const auto& v) { object.SetData(tag, v); }, value);
  }
}

bool ParseDataInto(KTByteReader& r, KTBase& object) {
  DataItems items;
  if (!ParseData(r, items))
    return false;
  ApplyData(items, object);
  return true;
}

// ------------------------------------------------------------------ molecules
// Elements beyond the periodic table would reach the chemistry toolkit, which
// does not expect them.
constexpr std::uint32_t kMaxAtomicNum = 118;

void EmitAtom(KTByteWriter& w, const KTAtomBase& a) {
  w.U32(a.GetAtomicNum());
  w.I32(a.GetFormalCharge());
  w.U32(a.GetIsotope());
  w.U32(a.GetImplicitHCount());
  w.U8(a.IsAromatic() ? 1 : 0);
  w.U32(a.GetHyb());
  w.F32(a.GetRadius());
  w.F32(a.GetPartialCharge());
  w.String(a.GetName());
  w.I32(a.GetIntType());
  EmitData(w, a);
}

bool ParseAtom(KTByteReader& r, KTMolBase& mol) {
  std::uint32_t atomicNum, isotope, implicitH, hyb;
  std::int32_t charge, intType;
  std::uint8_t aromatic;
  float radius, partialCharge;
  std::string name;
  if (!r.U32(atomicNum) || !r.I32(charge) || !r.U32(isotope) || !r.U32(implicitH) || !r.U8(aromatic) ||
      !r.U32(hyb) || !r.F32(radius) || !r.F32(partialCharge) || !r.String(name) || !r.I32(intType) ||
      atomicNum > kMaxAtomicNum)
    return false;
  KTAtomBase* a = mol.NewAtom(atomicNum);
  a->SetFormalCharge(charge);
  a->SetIsotope(isotope);
  a->SetImplicitHCount(implicitH);
  a->SetAromatic(aromatic != 0);
  a->SetHyb(hyb);
  a->SetRadius(radius);
  a->SetPartialCharge(partialCharge);
  a->SetName(name);
  a->SetIntType(intType);
  return ParseDataInto(r, *a);
}

// Atoms in index order, the list every position in the record refers to.
std::vector<const KTAtomBase*> AtomsByIndex(const KTMolBase& mol) {
  std::vector<const KTAtomBase*> atoms;
  for (unsigned idx = 0; idx < mol.GetMaxAtomIdx(); ++idx)
    if (const KTAtomBase* a = mol.GetAtom(idx))
      atoms.push_back(a);
  return atoms;
}

void EmitConf(KTByteWriter& w, const KTChem::KTConfBase& conf, const std::vector<const KTAtomBase*>& atoms) {
  w.String(conf.GetTitle());
  for (const KTAtomBase* a : atoms) {
    float xyz[3];
    conf.GetCoords(a, xyz);
    w.F32(xyz[0]);
    w.F32(xyz[1]);
    w.F32(xyz[2]);
  }
  w.U32(static_cast<std::uint32_t>(conf.GetSDData().size()));
  for (const auto& [tag, value] : conf.GetSDData()) {
    w.String(tag);
    w.String(value);
  }
  EmitData(w, conf);
}

void EmitMol(KTByteWriter& w, const KTMolBase& mol) {
  w.String(mol.GetTitle());
  w.U32(mol.GetDimension());
  const std::vector<const KTAtomBase*> atoms = AtomsByIndex(mol);
  std::vector<std::uint32_t> position(mol.GetMaxAtomIdx(), 0);
  w.U32(static_cast<std::uint32_t>(atoms.size()));
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    position[atoms[i]->GetIdx()] = static_cast<std::uint32_t>(i);
    EmitAtom(w, *atoms[i]);
  }
  for (const KTAtomBase* a : mol.GetAtoms())
    w.U32(position[a->GetIdx()]);
  w.U32(mol.NumBonds());
  for (const KTChem::KTBondBase* b : mol.GetBonds()) {
    w.U32(position[b->GetBgn()->GetIdx()]);
    w.U32(position[b->GetEnd()->GetIdx()]);
    w.U32(b->GetOrder());
    w.U8(b->IsAromatic() ? 1 : 0);
    EmitData(w, *b);
  }
  const auto* multi = dynamic_cast<const KTChem::KTMCMolBase*>(&mol);
  std::vector<const KTChem::KTConfBase*> confs;
  if (multi != nullptr)
    for (const KTChem::KTConfBase* c : multi->GetConfs())
      confs.push_back(c);
  else
    confs.push_back(&mol.GetActive());
  w.U32(static_cast<std::uint32_t>(confs.size()));
  std::uint32_t active = 0;
  for (std::size_t i = 0; i < confs.size(); ++i)
    if (confs[i] == &mol.GetActive())
      active = static_cast<std::uint32_t>(i);
  w.U32(active);
  for (const KTChem::KTConfBase* c : confs)
    EmitConf(w, *c, atoms);
  EmitData(w, mol);
}

bool ParseAtomOrder(KTByteReader& r, KTMolBase& mol, const std::vector<KTAtomBase*>& atoms) {
  std::vector<KTAtomBase*> order;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    std::uint32_t pos;
    if (!r.U32(pos) || pos >= atoms.size())
      return false;
    order.push_back(atoms[pos]);
  }
  return mol.OrderAtoms(order);
}

bool ParseBonds(KTByteReader& r, KTMolBase& mol, const std::vector<KTAtomBase*>& atoms) {
  std::uint32_t count;
  if (!r.U32(count))
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t bgn, end, order;
    std::uint8_t aromatic;
    if (!r.U32(bgn) || !r.U32(end) || !r.U32(order) || !r.U8(aromatic) || bgn >= atoms.size() ||
        end >= atoms.size())
      return false;
    KTChem::KTBondBase* bond = mol.NewBond(atoms[bgn], atoms[end], order);
    if (bond == nullptr)
      return false;
    bond->SetAromatic(aromatic != 0);
    if (!ParseDataInto(r, *bond))
      return false;
  }
  return true;
}

bool ParseConf(KTByteReader& r, KTChem::KTConfBase& conf, const std::vector<KTAtomBase*>& atoms) {
  std::string title;
  if (!r.String(title))
    return false;
  conf.SetTitle(title);
  for (const KTAtomBase* a : atoms) {
    float xyz[3];
    if (!r.F32(xyz[0]) || !r.F32(xyz[1]) || !r.F32(xyz[2]))
      return false;
    conf.SetCoords(a, xyz);
  }
  std::uint32_t pairs;
  if (!r.U32(pairs))
    return false;
  for (std::uint32_t i = 0; i < pairs; ++i) {
    std::string tag, value;
    if (!r.String(tag) || !r.String(value))
      return false;
    conf.GetSDData().emplace_back(std::move(tag), std::move(value));
  }
  return ParseDataInto(r, conf);
}

bool ParseConfs(KTByteReader& r, KTChem::KTMol& mol, const std::vector<KTAtomBase*>& atoms) {
  std::uint32_t count, active;
  if (!r.U32(count) || !r.U32(active) || count == 0 || active >= count)
    return false;
  // A conformer is added only once its bytes are there, so a declared count
  // beyond the body costs nothing.
  if (!ParseConf(r, mol.GetActive(), atoms))
    return false;
  for (std::uint32_t i = 1; i < count; ++i) {
    KTChem::KTConfBase* conf = mol.NewConf();
    if (!ParseConf(r, *conf, atoms))
      return false;
    if (i == active)
      mol.SetActive(conf);
  }
  return true;
}

bool ParseMol(KTByteReader& r, KTMolBase& target) {
  KTChem::KTMol mol;
  std::string title;
  std::uint32_t dimension, count;
  if (!r.String(title) || !r.U32(dimension) || !r.U32(count))
    return false;
  mol.SetTitle(title);
  mol.SetDimension(dimension);
  for (std::uint32_t i = 0; i < count; ++i)
    if (!ParseAtom(r, mol))
      return false;
  std::vector<KTAtomBase*> atoms(mol.GetAtoms());
  if (!ParseAtomOrder(r, mol, atoms) || !ParseBonds(r, mol, atoms) || !ParseConfs(r, mol, atoms) ||
      !ParseDataInto(r, mol))
    return false;
  target.Assign(mol);
  return true;
}

// ------------------------------------------------------------------ grids
void EmitGrid(KTByteWriter& w, const KTScalarGrid& grid) {
  w.String(grid.GetTitle());
  w.U32(grid.GetXDim());
  w.U32(grid.GetYDim());
  w.U32(grid.GetZDim());
  w.F32(grid.GetSpacing());
  w.F32(grid.GetXMid());
  w.F32(grid.GetYMid());
  w.F32(grid.GetZMid());
  for (unsigned i = 0; i < grid.GetSize(); ++i)
    w.F32(grid.GetValue(i));
  EmitData(w, grid);
}

bool ParseGrid(KTByteReader& r, KTScalarGrid& target) {
  std::string title;
  std::uint32_t n[3];
  float spacing, mid[3];
  if (!r.String(title) || !r.U32(n[0]) || !r.U32(n[1]) || !r.U32(n[2]) || !r.F32(spacing) || !r.F32(mid[0]) ||
      !r.F32(mid[1]) || !r.F32(mid[2]))
    return false;
  const std::uint64_t size = static_cast<std::uint64_t>(n[0]) * n[1] * n[2];
  KTScalarGrid grid;
  // The values must be present before the lattice is allocated.
  if (size > r.Left() / 4 || (size > 0 && !grid.Resize(n[0], n[1], n[2], spacing, mid[0], mid[1], mid[2])))
    return false;
  for (std::uint64_t i = 0; i < size; ++i) {
    float v = 0.0f;
    r.F32(v); // cannot fail: the values were counted above
    grid.SetValue(static_cast<unsigned>(i), v);
  }
  grid.SetTitle(title);
  if (!ParseDataInto(r, grid))
    return false;
  target = std::move(grid);
  return true;
}

// ------------------------------------------------------------------ Gaussians
void EmitGaussians(KTByteWriter& w, const KTGaussianContainerBase& container) {
  w.U32(container.NumGaussians());
  for (KTIter<const KTGaussianBase> it(container.GetGaussians()); it; ++it) {
    w.F64(it->GetX());
    w.F64(it->GetY());
    w.F64(it->GetZ());
    w.F64(it->GetPrefactor());
    w.F64(it->GetWidth());
    w.U32(it->GetColorType());
    EmitData(w, *it);
  }
}

bool ParseGaussian(KTByteReader& r, KTGaussianBase& g) {
  double v[5];
  std::uint32_t colorType;
  for (double& x : v)
    if (!r.F64(x) || !std::isfinite(x))
      return false;
  if (!r.U32(colorType))
    return false;
  g = KTGaussianBase(v[0], v[1], v[2], v[3], v[4], colorType);
  return ParseDataInto(r, g);
}

// All or nothing: a container is only extended once every Gaussian parsed.
bool ParseGaussians(KTByteReader& r, KTGaussianContainerBase& target) {
  std::uint32_t count;
  if (!r.U32(count))
    return false;
  std::vector<KTGaussianBase> parsed;
  for (std::uint32_t i = 0; i < count; ++i) {
    KTGaussianBase g;
    if (!ParseGaussian(r, g))
      return false;
    parsed.push_back(std::move(g));
  }
  for (const KTGaussianBase& g : parsed)
    target.Add(g);
  return true;
}

// ------------------------------------------------------------------ functors
// A form whose body is parsed from memory: the body is read whole (in bounded
// chunks) first, so a parser never touches the stream.
template <class T> class FormReadFxn : public KTBinaryReadFxn<T> {
public:
  using Parse = bool (*)(KTByteReader&, T&);
  FormReadFxn(const char* tag, Parse parse) : tag_(tag), parse_(parse) {}
  std::string GetTag() const override { return tag_; }
  KTBinaryReadFxnBase* CreateCopy() const override { return new FormReadFxn(*this); }
  unsigned operator()(ktistream& in, T& object, std::uint32_t length, const KTBinaryIOHandlerBase&) const override {
    std::string body;
    if (!KTBReadBody(in, length, body))
      return KTBinaryStatus::Truncated;
    KTByteReader r(body);
    return parse_(r, object) ? KTBinaryStatus::Success : KTBinaryStatus::Malformed;
  }

private:
  const char* tag_;
  Parse parse_;
};

template <class T> class FormWriteFxn : public KTBinaryWriteFxn<T> {
public:
  using Emit = void (*)(KTByteWriter&, const T&);
  FormWriteFxn(const char* tag, Emit emit) : tag_(tag), emit_(emit) {}
  std::string GetTag() const override { return tag_; }
  KTBinaryWriteFxnBase* CreateCopy() const override { return new FormWriteFxn(*this); }
  bool operator()(ktostream& out, const T& object, const KTBinaryIOHandlerBase&) const override {
    KTByteWriter w;
    emit_(w, object);
    return KTBWriteRecord(out, tag_, w.Bytes());
  }

private:
  const char* tag_;
  Emit emit_;
};

template <class T>
void RegisterForm(KTBinaryIOHandlerBase& handler, const char* tag, typename FormReadFxn<T>::Parse parse,
                  typename FormWriteFxn<T>::Emit emit) {
  handler.AddReadFxn(std::make_unique<FormReadFxn<T>>(tag, parse));
  handler.AddWriteFxn(std::make_unique<FormWriteFxn<T>>(tag, emit));
}

} // namespace

bool KTInitPlatformBinaryHandlers(KTBinaryIOHandlerBase& handler) {
  RegisterForm<KTBase>(handler, "KTBase", ParseDataInto, EmitData);
  RegisterForm<KTMolBase>(handler, "KTMolBase", ParseMol, EmitMol);
  RegisterForm<KTScalarGrid>(handler, "KTScalarGrid", ParseGrid, EmitGrid);
  RegisterForm<KTGaussianContainerBase>(handler, "KTGaussianContainer", ParseGaussians, EmitGaussians);
  return true;
}

} // namespace KTSystem
