// Helpers shared by the test suites.
#pragma once

#include "platform/chem/Molecule.h"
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

/// A fresh temporary directory for one test.
std::string TempDir(const std::string& name);
/// Writes text to a file; returns the path.
std::string WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

} // namespace KTTest
