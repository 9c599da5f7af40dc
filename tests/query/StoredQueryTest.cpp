// Query files written by an earlier build of the tool must keep reading to
// the same query: users keep them. tests/data/cdk2_ligand.sq and .asq were
// written by `ktshape query --in cdk2.sdf --out ...` from the first CDK2
// ligand; reading them and writing again must give the stored bytes, and the
// content must be what that command puts in.
#include "TestSupport.h"

#include "ktshape/coloratoms.h"
#include "ktshape/queryio.h"

#include <gtest/gtest.h>

using namespace KTShape;

namespace {

std::string Rewritten(const KTShapeQuery& query, unsigned type) {
  KTPlatform::ktosstream out;
  EXPECT_TRUE(KTWriteShapeQuery(out, query, type));
  return out.str();
}

unsigned Count(KTSystem::KTIterBase<const KTSystem::KTGaussianBase>* gaussians) {
  unsigned n = 0;
  for (KTSystem::KTIter<const KTSystem::KTGaussianBase> g(gaussians); g; ++g)
    ++n;
  return n;
}

TEST(StoredQueryFiles, ReadToTheSameQueryAndWriteTheSameBytes) {
  const KTChem::KTMol ligand = KTTest::ReadMolecules("cdk2.sdf", 1).front();
  unsigned heavy = 0;
  for (const KTChem::KTAtomBase* atom : ligand.GetAtoms())
    heavy += atom->GetAtomicNum() > 1 ? 1 : 0;

  const struct {
    const char* file;
    unsigned type;
  } stored[] = {{"cdk2_ligand.sq", KTShapeQueryFileType::Binary}, {"cdk2_ligand.asq", KTShapeQueryFileType::Text}};
  for (const auto& s : stored) {
    SCOPED_TRACE(s.file);
    const std::string path = KTTest::DataFile(s.file);
    KTShapeQuery query;
    ASSERT_TRUE(KTReadShapeQuery(path.c_str(), query));
    EXPECT_STREQ(query.GetTitle(), "ZINC03814457");
    ASSERT_NE(query.GetColorForceField(), nullptr);
    EXPECT_TRUE(*query.GetColorForceField() == KTImplicitMillsDean());
    EXPECT_EQ(Rewritten(query, s.type), KTTest::ReadFile(path));

    if (s.type == KTShapeQueryFileType::Binary) {
      // The prepared ligand: heavy atoms and its colour atoms, crystal pose.
      EXPECT_TRUE(KTIsMolecularQuery(query));
      const KTChem::KTMolBase& mol = query.GetMolecule();
      unsigned colour = 0, atoms = 0;
      for (const KTChem::KTAtomBase* atom : mol.GetAtoms())
        (KTIsColorAtom(atom) ? colour : atoms) += 1;
      EXPECT_EQ(atoms, heavy);
      EXPECT_GT(colour, 0u);
      float first[3], expected[3];
      mol.GetCoords(mol.GetAtoms().front(), first);
      ligand.GetCoords(ligand.GetAtoms().front(), expected);
      for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(first[k], expected[k]);
    } else {
      // One shape Gaussian per heavy atom, one colour Gaussian per feature.
      EXPECT_FALSE(query.HasMolecule());
      const KTShapeQueryBase& read = query;
      EXPECT_EQ(Count(read.GetShapeGaussians()), heavy);
      EXPECT_GT(Count(read.GetColorGaussians()), 0u);
    }
  }
}

} // namespace
