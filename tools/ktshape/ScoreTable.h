// The tab-separated score table every comparing command writes: a header
// row, then one row per scored conformer or molecule.
#pragma once

#include "ktshape/results.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace KTShapeTool {

/// Writes the table to a file (or "-" for standard output). Rows go to a
/// temporary file beside the target, which replaces the target only when
/// Commit() succeeds, so a failed run never leaves a partial table.
class ScoreTableWriter {
public:
  ~ScoreTableWriter();
  /// False with a reason when the file cannot be created.
  bool Open(const std::string& path, std::string& error);
  void AddRow(const std::string& title, const KTShape::KTBestOverlayScore& score);
  /// A row of score values already in text (KTShape::KTScoreValues order).
  void AddRow(const std::string& title, const std::vector<std::string>& values);
  /// Flushes and moves the table into place; false with a reason on failure.
  bool Commit(std::string& error);

private:
  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

} // namespace KTShapeTool
