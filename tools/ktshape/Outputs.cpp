/*
 * Makes output files appear only once complete. Open writes to a ".partial." sibling, Write
 * streams into it, and Commit closes it and renames it over the target. If Commit never succeeds,
 * the destructor removes the temporary file.
 */
#include "Outputs.h"

#include "CommandLine.h"

#include <cstdio>

namespace KTShapeTool {

AtomicMolWriter::~AtomicMolWriter() {
  // An empty temporary_ means Open failed or never ran, so there is no file to remove.
  if (!committed_ && !temporary_.empty()) {
    out_.close();
    std::remove(temporary_.c_str());
  }
}

bool AtomicMolWriter::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (KTChem::KTGetFileFormat(path) == KTChem::KTFormat::Undefined) {
    error = "cannot write molecules to " + path + ": unknown file type (use .sdf, .sdf.gz, .mol2 or .smi)";
    return false;
  }
  temporary_ = PartialPath(path);
  CollectedReports reports;
  if (!out_.open(temporary_)) {
    error = "cannot write " + path + ": " + reports.Joined();
    // Cleared so the destructor does not remove a file this writer never created.
    temporary_.clear();
    return false;
  }
  return true;
}

bool AtomicMolWriter::Commit(std::string& error) {
  CollectedReports reports;
  // The rename runs only after a successful close; on failure committed_ stays false, and the
  // destructor deletes the temporary.
  if (!out_.close() || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = "cannot write " + path_ + (reports.Joined().empty() ? "" : ": " + reports.Joined());
    return false;
  }
  committed_ = true;
  return true;
}

std::string PartialPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // For example, "out/hits.sdf.gz" becomes "out/.partial.hits.sdf.gz", and "a.sdf" becomes
  // ".partial.a.sdf".
  return path.substr(0, base) + ".partial." + path.substr(base);
}

} // namespace KTShapeTool
