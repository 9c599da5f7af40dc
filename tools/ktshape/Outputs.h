// Writing what the comparing commands produce: overlaid molecules with their
// scores, into files that appear only when complete.
#pragma once

#include "ktshape/results.h"
#include "platform/chem/MolStreams.h"

#include <string>

namespace KTShapeTool {

/// Writes molecules to a temporary file beside the target (".partial." before
/// the name, so the format still comes from the extension) and moves it into
/// place on Commit; a run that fails leaves no partial file behind.
class AtomicMolWriter {
public:
  ~AtomicMolWriter();
  /// False with a one-line reason for an unknown extension or an unwritable path.
  bool Open(const std::string& path, std::string& error);
  bool Write(const KTChem::KTMolBase& mol) { return out_.WriteMolecule(mol); }
  bool Commit(std::string& error);

private:
  KTChem::ktmolostream out_;
  std::string path_, temporary_;
  bool committed_ = false;
};

/// The temporary name a file is written under before it is moved into place:
/// ".partial." before the file name, so its extension still says its format.
std::string PartialPath(const std::string& path);

} // namespace KTShapeTool
