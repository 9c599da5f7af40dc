// The simple builder: one query model per input molecule.
#include "ktshape/builders.h"

#include "BuilderInputs.h"


namespace KTShape {

namespace {
const char* const builderName = "KTSimpleSQBuilder";
}

// The force field goes through BuilderInputs::CopyOf and the molecule list is copied with it, so
// the copy builds from the same inputs.
KTSimpleSQBuilderImpl::KTSimpleSQBuilderImpl(const KTSimpleSQBuilderImpl& other)
    : KTShapeQueryBuilderImpl(other), cff_(BuilderInputs::CopyOf(other.cff_.get())),
      molecules_(other.molecules_) {}

bool KTSimpleSQBuilderImpl::SetupQuery(const KTChem::KTMolBase& mol, const KTColorForceField* cff) {
  // The three overloads differ only in the input wrapper handed to Collect, which fills molecules_
  // and cff_ under builderName.
  return BuilderInputs::Collect(builderName, cff, BuilderInputs::OneMolecule{mol}, molecules_, cff_);
}

bool KTSimpleSQBuilderImpl::SetupQuery(KTChem::ktmolistream& in, const KTColorForceField* cff) {
  return BuilderInputs::Collect(builderName, cff, BuilderInputs::MoleculeStream{in}, molecules_, cff_);
}

bool KTSimpleSQBuilderImpl::SetupQuery(const std::vector<KTChem::KTGraphMol>& mols, const KTColorForceField* cff) {
  return BuilderInputs::Collect(builderName, cff, BuilderInputs::MoleculeList{mols}, molecules_, cff_);
}

bool KTSimpleSQBuilderImpl::BuildQuery(KTSystem::KTTracerBase* tracer) {
  // SetupQuery must run first: with no molecules the call fails before Clear, so earlier models
  // stay as they were.
  if (molecules_.empty())
    return false;
  Clear();
  if (tracer)
    tracer->Start("");
  for (const KTChem::KTGraphMol& mol : molecules_) {
    // One model per stored molecule, in input order.
    models_.push_back(MakeModel(mol, cff_.get(), true));
    if (tracer)
      tracer->Progress(models_.size(), molecules_.size());
  }
  if (tracer)
    tracer->Finish();
  return true;
}

} // namespace KTShape
