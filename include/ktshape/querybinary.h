// Binary records of shape queries (.sq): the whole-query read and write
// functors, one functor per member record, and their registration in a
// platform binary I/O handler.
#pragma once

#include "ktshape/query.h"
#include "platform/platform/Streams.h"
#include "platform/system/BinaryIO.h"

#include <cstdint>
#include <string>
#include <utility>

namespace KTShape {

/// Statuses of the query read functors (0 success).
namespace KTShapeQueryStatus {
constexpr unsigned Success = 0;
/// The whole-query body is shorter than its declared length.
constexpr unsigned ShortBody = 1;
/// A member does not hold what its tag promises (also a nested record of
/// another kind).
constexpr unsigned Malformed = 2;
/// A member body, or a record nested in it, is shorter than its declared
/// length.
constexpr unsigned ShortMember = 4;
/// A member ends where its flag byte, or the record its flag announces, was
/// expected.
constexpr unsigned NoFlag = 8;
/// A colour grid, which queries cannot hold.
constexpr unsigned Unsupported = 11;
} // namespace KTShapeQueryStatus

/// Writes the record "KTShapeQuery" of any KTShapeQueryBase: its member
/// records in a fixed order, then the records kept from reading that nobody
/// claimed. Register it with KTInitShapeQueryHandlers (the default handler
/// initialisation does so) and call KTSystem::KTBinaryWrite<KTShapeQueryBase>.
/// False when a member or the final write fails.
class KTShapeQueryWriteFxn : public KTSystem::KTBinaryWriteFxn<KTShapeQueryBase> {
public:
  std::string GetTag() const override { return "KTShapeQuery"; }
  /// The caller owns the copy.
  KTShapeQueryWriteFxn* CreateCopy() const override { return new KTShapeQueryWriteFxn(*this); }
  bool operator()(KTPlatform::ktostream& out, const KTShapeQueryBase& query,
                  const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// Reads the body of a "KTShapeQuery" record into a KTShapeQuery. The query
/// is not cleared first: Gaussians are appended, title, molecule, grid and
/// force field replaced only by members read successfully. Member failures
/// are absorbed; the status is KTShapeQueryStatus::ShortBody when the body
/// is not all there, else 0. The handler needs the platform forms
/// (KTSystem::KTInitBinaryIOHandler) for the nested molecule, grid and
/// Gaussian records.
class KTShapeQueryReadFxn : public KTSystem::KTBinaryReadFxn<KTShapeQuery> {
public:
  std::string GetTag() const override { return "KTShapeQuery"; }
  /// The caller owns the copy.
  KTShapeQueryReadFxn* CreateCopy() const override { return new KTShapeQueryReadFxn(*this); }
  unsigned operator()(KTPlatform::ktistream& in, KTShapeQuery& query, std::uint32_t length,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// Registers one KTShapeQueryWriteFxn and one KTShapeQueryReadFxn (replacing
/// any held before); returns true. The library registers it at load time with
/// KTSystem::KTRegisterBinaryHandlerInit, so every handler prepared with
/// KTSystem::KTInitBinaryIOHandler has both.
bool KTInitShapeQueryHandlers(KTSystem::KTBinaryIOHandlerBase& handler);

// ------------------------------------------------------------------ members
/// A member reader: reads exactly its body into memory (status
/// KTShapeQueryStatus::ShortMember when it is not all there) and parses only
/// that copy, so a malformed member cannot consume its neighbours' bytes.
class KTShapeQueryMemberReadFxn : public KTSystem::KTBinaryReadFxn<KTShapeQuery> {
public:
  explicit KTShapeQueryMemberReadFxn(std::string tag) : tag_(std::move(tag)) {}
  std::string GetTag() const override { return tag_; }
  unsigned operator()(KTPlatform::ktistream& in, KTShapeQuery& query, std::uint32_t length,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
  /// Parses a member body from body; a KTShapeQueryStatus.
  virtual unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                              const KTSystem::KTBinaryIOHandlerBase& handler) const = 0;

private:
  std::string tag_;
};

/// A member writer: writes its body into memory and then, unless the body is
/// empty, the member record (tag, length, body). False when a write fails.
class KTShapeQueryMemberWriteFxn : public KTSystem::KTBinaryWriteFxn<KTShapeQueryBase> {
public:
  explicit KTShapeQueryMemberWriteFxn(std::string tag) : tag_(std::move(tag)) {}
  std::string GetTag() const override { return tag_; }
  bool operator()(KTPlatform::ktostream& out, const KTShapeQueryBase& query,
                  const KTSystem::KTBinaryIOHandlerBase& handler) const override;
  /// Writes the member body; false when a write fails.
  virtual bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                           const KTSystem::KTBinaryIOHandlerBase& handler) const = 0;

private:
  std::string tag_;
};

/// "ShapeBase": the query's generic data as one nested "KTBase" record. The
/// reader takes the nested record straight from the stream and merges its
/// items into the query; a body of length 0 does nothing, and a record of
/// another kind found there is dropped.
class KTShapeQueryBaseReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryBaseReadFxn() : KTShapeQueryMemberReadFxn("ShapeBase") {}
  KTShapeQueryBaseReadFxn* CreateCopy() const override { return new KTShapeQueryBaseReadFxn(*this); }
  unsigned operator()(KTPlatform::ktistream& in, KTShapeQuery& query, std::uint32_t length,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryBaseWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryBaseWriteFxn() : KTShapeQueryMemberWriteFxn("ShapeBase") {}
  KTShapeQueryBaseWriteFxn* CreateCopy() const override { return new KTShapeQueryBaseWriteFxn(*this); }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// "ShapeData": the title as a string dump; a dump that does not read gives
/// KTShapeQueryStatus::Malformed.
class KTShapeQueryDataReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryDataReadFxn() : KTShapeQueryMemberReadFxn("ShapeData") {}
  KTShapeQueryDataReadFxn* CreateCopy() const override { return new KTShapeQueryDataReadFxn(*this); }
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryDataWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryDataWriteFxn() : KTShapeQueryMemberWriteFxn("ShapeData") {}
  KTShapeQueryDataWriteFxn* CreateCopy() const override { return new KTShapeQueryDataWriteFxn(*this); }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// "ShapeMol": flag "1" and a nested molecule record, or flag "0". Reading:
/// flag 0x00 does nothing, 0x80 to 0xFF is malformed, any other flag is
/// followed by a molecule record that replaces the query's molecule.
class KTShapeQueryMolReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryMolReadFxn() : KTShapeQueryMemberReadFxn("ShapeMol") {}
  KTShapeQueryMolReadFxn* CreateCopy() const override { return new KTShapeQueryMolReadFxn(*this); }
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryMolWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryMolWriteFxn() : KTShapeQueryMemberWriteFxn("ShapeMol") {}
  KTShapeQueryMolWriteFxn* CreateCopy() const override { return new KTShapeQueryMolWriteFxn(*this); }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// "KTShapeExclGrid": never written (queries hold no exclusion grid); a flag
/// read from older records is checked and ignored.
class KTShapeQueryExclGridReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryExclGridReadFxn() : KTShapeQueryMemberReadFxn("KTShapeExclGrid") {}
  KTShapeQueryExclGridReadFxn* CreateCopy() const override { return new KTShapeQueryExclGridReadFxn(*this); }
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryExclGridWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryExclGridWriteFxn() : KTShapeQueryMemberWriteFxn("KTShapeExclGrid") {}
  KTShapeQueryExclGridWriteFxn* CreateCopy() const override { return new KTShapeQueryExclGridWriteFxn(*this); }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// "KTShapeColorGrid": always the flag "0". Reading: 0x00 is fine, 0x80 to
/// 0xFF malformed, anything else KTShapeQueryStatus::Unsupported; the query
/// never changes.
class KTShapeQueryColorGridReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryColorGridReadFxn() : KTShapeQueryMemberReadFxn("KTShapeColorGrid") {}
  KTShapeQueryColorGridReadFxn* CreateCopy() const override { return new KTShapeQueryColorGridReadFxn(*this); }
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryColorGridWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryColorGridWriteFxn() : KTShapeQueryMemberWriteFxn("KTShapeColorGrid") {}
  KTShapeQueryColorGridWriteFxn* CreateCopy() const override { return new KTShapeQueryColorGridWriteFxn(*this); }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// "KTShapeShapeGrid": flag "1" and a nested grid record, or flag "0".
/// Reading: 0x00 clears the query's grid, 0x80 to 0xFF is malformed, any
/// other flag is followed by a grid record that replaces the query's grid.
class KTShapeQueryShapeGridReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryShapeGridReadFxn() : KTShapeQueryMemberReadFxn("KTShapeShapeGrid") {}
  KTShapeQueryShapeGridReadFxn* CreateCopy() const override { return new KTShapeQueryShapeGridReadFxn(*this); }
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryShapeGridWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryShapeGridWriteFxn() : KTShapeQueryMemberWriteFxn("KTShapeShapeGrid") {}
  KTShapeQueryShapeGridWriteFxn* CreateCopy() const override { return new KTShapeQueryShapeGridWriteFxn(*this); }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// "KTShapeCFF": the force-field type as an unsigned dump (0 none, 2 the
/// built-in explicit and 1 the built-in implicit Mills-Dean force field, both
/// compared exactly, title included; 5 any other), for 5 followed by the CFF
/// text as a string dump. Reading type 0 keeps the query's force field; a
/// built-in number loads that force field; text that does not parse and
/// numbers no built-in force field has are malformed and change nothing.
class KTShapeQueryCFFReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryCFFReadFxn() : KTShapeQueryMemberReadFxn("KTShapeCFF") {}
  KTShapeQueryCFFReadFxn* CreateCopy() const override { return new KTShapeQueryCFFReadFxn(*this); }
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryCFFWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryCFFWriteFxn() : KTShapeQueryMemberWriteFxn("KTShapeCFF") {}
  KTShapeQueryCFFWriteFxn* CreateCopy() const override { return new KTShapeQueryCFFWriteFxn(*this); }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// "KTShapeShapeGauss": the shape Gaussians as one nested Gaussian-container
/// record; reading appends them with AddShapeGaussian.
class KTShapeQueryShapeGaussiansReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryShapeGaussiansReadFxn() : KTShapeQueryMemberReadFxn("KTShapeShapeGauss") {}
  KTShapeQueryShapeGaussiansReadFxn* CreateCopy() const override {
    return new KTShapeQueryShapeGaussiansReadFxn(*this);
  }
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryShapeGaussiansWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryShapeGaussiansWriteFxn() : KTShapeQueryMemberWriteFxn("KTShapeShapeGauss") {}
  KTShapeQueryShapeGaussiansWriteFxn* CreateCopy() const override {
    return new KTShapeQueryShapeGaussiansWriteFxn(*this);
  }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

/// "KTShapeColorGauss": the same for colour Gaussians, appended with
/// AddColorGaussian.
class KTShapeQueryColorGaussiansReadFxn : public KTShapeQueryMemberReadFxn {
public:
  KTShapeQueryColorGaussiansReadFxn() : KTShapeQueryMemberReadFxn("KTShapeColorGauss") {}
  KTShapeQueryColorGaussiansReadFxn* CreateCopy() const override {
    return new KTShapeQueryColorGaussiansReadFxn(*this);
  }
  unsigned ReadMember(KTPlatform::ktistream& body, KTShapeQuery& query,
                      const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};
class KTShapeQueryColorGaussiansWriteFxn : public KTShapeQueryMemberWriteFxn {
public:
  KTShapeQueryColorGaussiansWriteFxn() : KTShapeQueryMemberWriteFxn("KTShapeColorGauss") {}
  KTShapeQueryColorGaussiansWriteFxn* CreateCopy() const override {
    return new KTShapeQueryColorGaussiansWriteFxn(*this);
  }
  bool WriteMember(KTPlatform::ktostream& body, const KTShapeQueryBase& query,
                   const KTSystem::KTBinaryIOHandlerBase& handler) const override;
};

} // namespace KTShape
