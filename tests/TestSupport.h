// Helpers shared by the test suites.
#pragma once

#include "platform/chem/Molecule.h"
#include "platform/opt/Func.h"
#include "platform/system/Throw.h"

#include <string>
#include <vector>

namespace KTTest {

/// Path of a file in tests/data.
std::string DataFile(const std::string& name);

/// Collects every KTThrow report while it lives (all levels), then restores
/// the previous handler and level.
class CapturedReports : public KTSystem::KTErrorHandlerBase {
public:
  CapturedReports();
  ~CapturedReports() override;
  void Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) override;

  struct Report {
    KTSystem::KTErrorLevel::Level level;
    std::string message;
  };
  const std::vector<Report>& Reports() const { return reports_; }
  /// True when some report contains the text.
  bool Contains(const std::string& text) const;
  /// Number of reports of a level.
  std::size_t Count(KTSystem::KTErrorLevel::Level level) const;
  /// All messages joined by newlines, for failure output.
  std::string All() const;
  void Clear() { reports_.clear(); }

private:
  std::vector<Report> reports_;
  KTSystem::KTErrorHandlerBase* previous_;
  KTSystem::KTErrorLevel::Level previousLevel_;
};

/// The first `count` molecules (all conformers) of a file in tests/data.
std::vector<KTChem::KTMol> ReadMolecules(const std::string& name, std::size_t count = 1000000);

/// The same, each prepared for overlap with default settings (hydrogens
/// suppressed, colour atoms perceived with the default force field).
std::vector<KTChem::KTMol> PreparedMolecules(const std::string& name, std::size_t count = 1000000);

/// The active conformer's coordinates as a function's variable vector (3
/// doubles per atom index).
std::vector<double> Coords(const KTChem::KTMolBase& mol);

/// Checks a function's analytic gradient at x against central differences
/// (step 1e-5), each component within tolerance * max(1, |difference|).
void ExpectGradientMatches(KTOpt::KTFunc1& f, std::vector<double> x, double tolerance, const std::string& what);

/// A fresh temporary directory for one test.
std::string TempDir(const std::string& name);
/// Writes text to a file; returns the path.
std::string WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

} // namespace KTTest
