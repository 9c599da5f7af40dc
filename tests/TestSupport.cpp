/*
 * Implements the shared test helpers: data paths, capture of library reports, reading and
 * preparing molecules, a numeric gradient check, and scratch files. CapturedReports installs
 * itself as the error handler for its lifetime and restores the previous handler and level on
 * destruction, so captures can nest.
 */
#include "TestSupport.h"

#include "ktshape/prep.h"
#include "platform/chem/MolStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace KTTest {

std::string DataFile(const std::string& name) { return std::string(KTSHAPE_TEST_DATA) + "/" + name; }

CapturedReports::CapturedReports()
    : previous_(KTSystem::KTSetErrorHandler(this)), previousLevel_(KTSystem::KTGetErrorLevel()) {
  // The Debug level lets reports of every level reach Handle.
  KTSystem::KTSetErrorLevel(KTSystem::KTErrorLevel::Debug);
}

CapturedReports::~CapturedReports() {
  KTSystem::KTSetErrorHandler(previous_);
  KTSystem::KTSetErrorLevel(previousLevel_);
}

void CapturedReports::Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) {
  reports_.push_back({level, message});
}

bool CapturedReports::Contains(const std::string& text) const {
  for (const Report& r : reports_)
    if (r.message.find(text) != std::string::npos)
      return true;
  return false;
}

std::size_t CapturedReports::Count(KTSystem::KTErrorLevel::Level level) const {
  std::size_t n = 0;
  for (const Report& r : reports_)
    n += r.level == level;
  return n;
}

std::string CapturedReports::All() const {
  std::string text;
  for (const Report& r : reports_)
    text += r.message + "\n";
  return text;
}

std::vector<KTChem::KTMol> ReadMolecules(const std::string& name, std::size_t count) {
  KTChem::ktmolistream in;
  // A failed open is recorded as a test failure but does not stop the helper.
  EXPECT_TRUE(in.open(DataFile(name))) << name;
  std::vector<KTChem::KTMol> mols;
  KTChem::KTMol mol;
  // Stops at count molecules or at the end of the file, whichever comes first.
  while (mols.size() < count && KTChem::KTReadMolecule(in, mol))
    mols.push_back(mol);
  return mols;
}

std::vector<KTChem::KTMol> PreparedMolecules(const std::string& name, std::size_t count) {
  std::vector<KTChem::KTMol> mols = ReadMolecules(name, count);
  KTShape::KTOverlapPrep prep;
  for (KTChem::KTMol& mol : mols)
    prep.Prep(mol);
  return mols;
}

std::vector<double> Coords(const KTChem::KTMolBase& mol) {
  std::vector<double> x(3 * static_cast<std::size_t>(mol.GetMaxAtomIdx()));
  mol.GetCoords(x.data());
  return x;
}

// x is taken by value so each component can be perturbed and put back.
void ExpectGradientMatches(KTOpt::KTFunc1& f, std::vector<double> x, double tolerance, const std::string& what) {
  std::vector<double> grad(x.size(), 0.0);
  f(x.data(), grad.data());
  const double h = 1e-5;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double keep = x[i];
    x[i] = keep + h;
    const double plus = f(x.data());
    x[i] = keep - h;
    const double minus = f(x.data());
    x[i] = keep;
    const double numeric = (plus - minus) / (2 * h);
    // The tolerance is relative above 1 and absolute below: with tolerance 1e-4 a difference of
    // 200 allows an error of 0.02, one of 0.5 allows 1e-4. ASSERT stops the check at the first bad
    // component.
    ASSERT_NEAR(grad[i], numeric, tolerance * std::max(1.0, std::fabs(numeric))) << what << " variable " << i;
  }
}

std::string TempDir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the suite and test names fall back to "x".
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                              ("ktshape_" + std::string(info ? info->test_suite_name() : "x") + "_" +
                               std::string(info ? info->name() : "x") + "_" + name);
  // Anything left from an earlier run is removed so the directory starts empty.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string WriteFile(const std::string& path, const std::string& text) {
  // Binary mode writes the text byte for byte, without newline translation.
  std::ofstream out(path, std::ios::binary);
  out << text;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

} // namespace KTTest
