// Shape-query builders: objects that turn input molecules into a ranked list
// of query models and then act as a query (KTShapeQueryBase) whose content is
// the active model's.
//
//   KTLigandSqBuilder builder;                    // consensus of aligned ligands
//   builder.SetupQuery(ligands, &KTImplicitMillsDean());
//   builder.SetMaxMoleculesPerModel(2);
//   if (builder.BuildQuery(&tracer))              // tracer may be null
//     KTWriteShapeQuery("consensus.sq", builder); // the best model
//   for (builder.ToFirst(); builder.GetActive(); ++builder) ...
//
// KTSimpleSQBuilder makes one model per input molecule. Builders serve one
// thread at a time. Problems are reported through KTSystem::KTThrow and
// answered with false; the builder stays usable.
#pragma once

#include "ktshape/color.h"
#include "ktshape/query.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Tracer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KTChem {
class ktmolistream;
}

namespace KTShape {

class KTOverlay;

/// The builder interface: a query (the active model's content) plus the
/// model list's cursor, the build and a builder title. The cursor moves
/// without bounds; outside the list the builder answers as an empty query.
class KTShapeQueryBuilderBase : public KTShapeQueryBase {
public:
  ~KTShapeQueryBuilderBase() override = default;
  const void* GetDataType() const override;
  bool IsDataType(const void* type) const override;
  /// The identity of KTShapeQueryBuilderBase.
  static const void* ClassDataType();
  /// A deep copy (models, inputs, settings); the caller owns and deletes it.
  KTShapeQueryBuilderBase* CreateCopy() const override = 0;

  /// Move the active index by 1 or n (unsigned arithmetic, no bounds).
  virtual KTShapeQueryBuilderBase& operator++() = 0;
  virtual KTShapeQueryBuilderBase& operator--() = 0;
  virtual KTShapeQueryBuilderBase& operator+=(unsigned n) = 0;
  virtual KTShapeQueryBuilderBase& operator-=(unsigned n) = 0;
  /// Index 0; the last model (0 when there is none).
  virtual void ToFirst() = 0;
  virtual void ToLast() = 0;
  /// The active model, or null when the index is outside the list; owned by
  /// the builder and valid until the next build or Clear().
  virtual KTShapeQueryBase* GetActive() = 0;
  virtual const KTShapeQueryBase* GetActive() const = 0;
  /// Number of models and the active index.
  virtual unsigned NumModels() const = 0;
  virtual std::uint32_t GetActiveIndex() const = 0;
  /// Replaces the models from the input molecules. tracer (may be null, not
  /// owned) hears about progress. False when there is nothing to build from.
  virtual bool BuildQuery(KTSystem::KTTracerBase* tracer = nullptr) = 0;
  /// The title given to built models ("" for a null pointer: none); true.
  virtual bool SetBuilderTitle(const char* title) = 0;
  virtual const char* GetBuilderTitle() const = 0;

protected:
  KTShapeQueryBuilderBase() = default;
  KTShapeQueryBuilderBase(const KTShapeQueryBuilderBase&) = default;
  KTShapeQueryBuilderBase& operator=(const KTShapeQueryBuilderBase&) = default;
};

/// The model list shared by the builders: owned models, the active index and
/// the builder title. Derived builders fill the list in BuildQuery.
class KTShapeQueryBuilderImpl : public KTShapeQueryBuilderBase {
public:
  ~KTShapeQueryBuilderImpl() override;
  KTShapeQueryBuilderImpl* CreateCopy() const override = 0;

  /// Deletes every model and the generic data; index 0. Title, inputs and
  /// settings stay.
  void Clear() override;

  KTShapeQueryBuilderImpl& operator++() override;
  KTShapeQueryBuilderImpl& operator--() override;
  KTShapeQueryBuilderImpl& operator+=(unsigned n) override;
  KTShapeQueryBuilderImpl& operator-=(unsigned n) override;
  void ToFirst() override { index_ = 0; }
  void ToLast() override;
  KTShapeQueryBase* GetActive() override;
  const KTShapeQueryBase* GetActive() const override;
  unsigned NumModels() const override { return static_cast<unsigned>(models_.size()); }
  std::uint32_t GetActiveIndex() const override { return index_; }
  bool SetBuilderTitle(const char* title) override;
  const char* GetBuilderTitle() const override { return title_.c_str(); }

  // The query, answered by the active model. Outside the list: false, an
  // empty molecule and grid shared by all builders, "", no force field and
  // empty iterators (owned by the caller, like the models' own).
  bool HasMolecule() const override;
  const KTChem::KTMolBase& GetMolecule() const override;
  bool HasShapeGrid() const override;
  const KTSystem::KTScalarGrid& GetShapeGrid() const override;
  const char* GetTitle() const override;
  using KTShapeQueryBase::SetTitle;
  /// Retitles the active model; false (nothing changes) outside the list.
  bool SetTitle(const char* title) override;
  bool HasShape() const override;
  bool HasColor() const override;
  const KTColorForceField* GetColorForceField() const override;
  KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* GetShapeGaussians() const override;
  KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* GetColorGaussians() const override;

protected:
  KTShapeQueryBuilderImpl() = default;
  KTShapeQueryBuilderImpl(const KTShapeQueryBuilderImpl& other);
  KTShapeQueryBuilderImpl& operator=(const KTShapeQueryBuilderImpl&) = delete;

  /// The query of a built model molecule: its title (or the builder title
  /// when withBuilderTitle and that is set), the force field when the
  /// molecule has colour atoms.
  std::unique_ptr<KTShapeQuery> MakeModel(const KTChem::KTMolBase& mol, const KTColorForceField* cff,
                                          bool withBuilderTitle) const;

  std::vector<std::unique_ptr<KTShapeQueryBase>> models_;
  std::uint32_t index_ = 0;
  std::string title_;
};

/// Makes one model per input molecule (its active conformation).
class KTSimpleSQBuilderImpl : public KTShapeQueryBuilderImpl {
public:
  KTSimpleSQBuilderImpl() = default;
  KTSimpleSQBuilderImpl(const KTSimpleSQBuilderImpl& other);
  KTSimpleSQBuilderImpl* CreateCopy() const override { return new KTSimpleSQBuilderImpl(*this); }

  /// Replace the input molecules with prepared copies of the given ones
  /// (hydrogens suppressed; with a force field its colour atoms perceived, or
  /// kept and re-typed when they already belong to it; without one, shape
  /// only). cff is copied (null: shape only). Molecules without atoms or 3-D
  /// coordinates are reported and left out. False when none is usable or the
  /// force field is not ready (then nothing changes).
  bool SetupQuery(const KTChem::KTMolBase& mol, const KTColorForceField* cff);
  bool SetupQuery(KTChem::ktmolistream& in, const KTColorForceField* cff);
  bool SetupQuery(const std::vector<KTChem::KTGraphMol>& mols, const KTColorForceField* cff);
  /// The prepared input molecules.
  const std::vector<KTChem::KTGraphMol>& GetMolecules() const { return molecules_; }

  /// One model per input molecule, in input order, each with the builder
  /// title when that is set. False without input molecules.
  bool BuildQuery(KTSystem::KTTracerBase* tracer = nullptr) override;

private:
  std::unique_ptr<KTColorForceField> cff_;
  std::vector<KTChem::KTGraphMol> molecules_;
};

/// Builds consensus models from aligned ligands: every combination of 1 to
/// MaxMoleculesPerModel input molecules is merged into one model molecule,
/// scored by how well every input molecule overlays onto it (the mean
/// coordinate Tanimoto, RMSTanimoto, of each molecule's best overlay against
/// its own pose), and the best BestModels models are kept, best first.
class KTLigandSqBuilderImpl : public KTShapeQueryBuilderImpl {
public:
  /// Distance (Angstrom) within which heavy atoms of different ligands are
  /// folded into one when MergeShapeAtoms is on; bonded atoms are further
  /// apart, so atoms of one ligand are never merged.
  static constexpr float shapeMergeDistance = 1.0f;
  /// Distance (Angstrom) within which colour atoms of one type are merged.
  static constexpr float colorMergeDistance = 0.75f;

  KTLigandSqBuilderImpl() = default;
  KTLigandSqBuilderImpl(const KTLigandSqBuilderImpl& other);
  KTLigandSqBuilderImpl* CreateCopy() const override { return new KTLigandSqBuilderImpl(*this); }
  /// Also forgets the model scores.
  void Clear() override;

  /// As KTSimpleSQBuilderImpl::SetupQuery; molecules keep all conformers
  /// (their active one is the pose the model is built from).
  bool SetupQuery(KTChem::ktmolistream& in, const KTColorForceField* cff);
  bool SetupQuery(const std::vector<KTChem::KTGraphMol>& mols, const KTColorForceField* cff);
  const std::vector<KTChem::KTMol>& GetMolecules() const { return molecules_; }

  /// Builds and ranks the models (see the class comment). The tracer hears
  /// Start(""), per size "Building using k molecules per model", per model
  /// Progress(done, total) and "Building & Testing Model #done out of total"
  /// (done counts from 1), then Finish(). False without input molecules.
  bool BuildQuery(KTSystem::KTTracerBase* tracer = nullptr) override;
  /// The kept models' scores, best first (parallel to the models).
  const std::vector<double>& GetScores() const { return scores_; }

  /// Largest combination size; 0 is refused (false, unchanged). Default 3.
  bool SetMaxMoleculesPerModel(unsigned n);
  unsigned GetMaxMoleculesPerModel() const { return maxMoleculesPerModel_; }
  /// 1: heavy atoms of different ligands closer than shapeMergeDistance
  /// become one atom at their mean position, with a shape strength
  /// (KTGetShapeAtomStrength) counting the atoms it stands for, so the common
  /// core is not counted twice. Only 0 or 1 (false otherwise). Default 0.
  bool SetMergeShapeAtoms(unsigned on);
  unsigned GetMergeShapeAtoms() const { return mergeShapeAtoms_; }
  /// 1: colour atoms of one type closer than colorMergeDistance are merged.
  /// Only 0 or 1 (false otherwise). Default 1.
  bool SetMergeColorAtoms(unsigned on);
  unsigned GetMergeColorAtoms() const { return mergeColorAtoms_; }
  /// Number of models kept; 0 is refused (false, unchanged). Default 1.
  bool SetBestModels(unsigned n);
  unsigned GetBestModels() const { return bestModels_; }

private:
  void BuildSize(unsigned k, KTOverlay& overlay, KTSystem::KTTracerBase* tracer, std::uint64_t done,
                 std::uint64_t total);
  KTChem::KTGraphMol MergedModel(const std::vector<char>& mask, std::vector<unsigned>& strengths) const;
  double ScoreModel(KTOverlay& overlay, const KTChem::KTMolBase& merged) const;
  void KeepModel(const KTChem::KTMolBase& merged, const std::vector<unsigned>& strengths, double score);

  std::unique_ptr<KTColorForceField> cff_;
  std::vector<KTChem::KTMol> molecules_;
  unsigned maxMoleculesPerModel_ = 3;
  unsigned mergeShapeAtoms_ = 0;
  unsigned mergeColorAtoms_ = 1;
  unsigned bestModels_ = 1;
  std::vector<double> scores_;
};

/// A value handle that owns one builder implementation and forwards every
/// query and cursor operation to it; copying the handle copies the
/// implementation (models, inputs, settings).
template <class Impl> class KTShapeQueryBuilderHandle : public KTShapeQueryBuilderBase {
public:
  KTShapeQueryBuilderHandle() : impl_(std::make_unique<Impl>()) {}
  KTShapeQueryBuilderHandle(const KTShapeQueryBuilderHandle& other)
      : KTShapeQueryBuilderBase(other), impl_(other.impl_->CreateCopy()) {}
  KTShapeQueryBuilderHandle& operator=(const KTShapeQueryBuilderHandle& other) {
    if (this != &other) {
      KTShapeQueryBuilderBase::operator=(other);
      impl_.reset(other.impl_->CreateCopy());
    }
    return *this;
  }

  /// The implementation, owned by the handle.
  Impl& GetImpl() { return *impl_; }
  const Impl& GetImpl() const { return *impl_; }

  void Clear() override {
    ClearData();
    impl_->Clear();
  }
  KTShapeQueryBuilderBase& operator++() override { return Step(impl_->operator++()); }
  KTShapeQueryBuilderBase& operator--() override { return Step(impl_->operator--()); }
  KTShapeQueryBuilderBase& operator+=(unsigned n) override { return Step(impl_->operator+=(n)); }
  KTShapeQueryBuilderBase& operator-=(unsigned n) override { return Step(impl_->operator-=(n)); }
  void ToFirst() override { impl_->ToFirst(); }
  void ToLast() override { impl_->ToLast(); }
  KTShapeQueryBase* GetActive() override { return impl_->GetActive(); }
  const KTShapeQueryBase* GetActive() const override { return impl_->GetActive(); }
  unsigned NumModels() const override { return impl_->NumModels(); }
  std::uint32_t GetActiveIndex() const override { return impl_->GetActiveIndex(); }
  bool BuildQuery(KTSystem::KTTracerBase* tracer = nullptr) override { return impl_->BuildQuery(tracer); }
  bool SetBuilderTitle(const char* title) override { return impl_->SetBuilderTitle(title); }
  const char* GetBuilderTitle() const override { return impl_->GetBuilderTitle(); }

  bool HasMolecule() const override { return impl_->HasMolecule(); }
  const KTChem::KTMolBase& GetMolecule() const override { return impl_->GetMolecule(); }
  bool HasShapeGrid() const override { return impl_->HasShapeGrid(); }
  const KTSystem::KTScalarGrid& GetShapeGrid() const override { return impl_->GetShapeGrid(); }
  const char* GetTitle() const override { return impl_->GetTitle(); }
  using KTShapeQueryBase::SetTitle;
  bool SetTitle(const char* title) override { return impl_->SetTitle(title); }
  bool HasShape() const override { return impl_->HasShape(); }
  bool HasColor() const override { return impl_->HasColor(); }
  const KTColorForceField* GetColorForceField() const override { return impl_->GetColorForceField(); }
  KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* GetShapeGaussians() const override {
    return impl_->GetShapeGaussians();
  }
  KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* GetColorGaussians() const override {
    return impl_->GetColorGaussians();
  }

private:
  KTShapeQueryBuilderBase& Step(const KTShapeQueryBuilderBase&) { return *this; }
  std::unique_ptr<Impl> impl_;
};

/// One query model per molecule. See KTSimpleSQBuilderImpl.
class KTSimpleSQBuilder : public KTShapeQueryBuilderHandle<KTSimpleSQBuilderImpl> {
public:
  KTSimpleSQBuilder* CreateCopy() const override { return new KTSimpleSQBuilder(*this); }
  bool SetupQuery(const KTChem::KTMolBase& mol, const KTColorForceField* cff = nullptr) {
    return GetImpl().SetupQuery(mol, cff);
  }
  bool SetupQuery(KTChem::ktmolistream& in, const KTColorForceField* cff = nullptr) {
    return GetImpl().SetupQuery(in, cff);
  }
  bool SetupQuery(const std::vector<KTChem::KTGraphMol>& mols, const KTColorForceField* cff = nullptr) {
    return GetImpl().SetupQuery(mols, cff);
  }
};

/// Consensus query models from aligned ligands. See KTLigandSqBuilderImpl.
class KTLigandSqBuilder : public KTShapeQueryBuilderHandle<KTLigandSqBuilderImpl> {
public:
  KTLigandSqBuilder* CreateCopy() const override { return new KTLigandSqBuilder(*this); }
  /// True when the active model exists and is not empty.
  explicit operator bool() const { return !IsEmpty(); }

  bool SetupQuery(KTChem::ktmolistream& in, const KTColorForceField* cff = nullptr) {
    return GetImpl().SetupQuery(in, cff);
  }
  bool SetupQuery(const std::vector<KTChem::KTGraphMol>& mols, const KTColorForceField* cff = nullptr) {
    return GetImpl().SetupQuery(mols, cff);
  }
  const std::vector<double>& GetScores() const { return GetImpl().GetScores(); }
  bool SetMaxMoleculesPerModel(unsigned n) { return GetImpl().SetMaxMoleculesPerModel(n); }
  unsigned GetMaxMoleculesPerModel() const { return GetImpl().GetMaxMoleculesPerModel(); }
  bool SetMergeShapeAtoms(unsigned on) { return GetImpl().SetMergeShapeAtoms(on); }
  unsigned GetMergeShapeAtoms() const { return GetImpl().GetMergeShapeAtoms(); }
  bool SetMergeColorAtoms(unsigned on) { return GetImpl().SetMergeColorAtoms(on); }
  unsigned GetMergeColorAtoms() const { return GetImpl().GetMergeColorAtoms(); }
  bool SetBestModels(unsigned n) { return GetImpl().SetBestModels(n); }
  unsigned GetBestModels() const { return GetImpl().GetBestModels(); }
};

} // namespace KTShape
