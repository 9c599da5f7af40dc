/*
 * Turns the --ff choice into a loaded colour force field and names a loaded field for messages. A
 * built-in name is tried first. Any other text is read as a CFF file, which must then define both
 * patterns and interactions.
 */
#include "ForceFieldChoice.h"

#include "CommandLine.h"

namespace KTShapeTool {

const char* ForceFieldChoices() {
  return "colour force field: implicit (default), explicit, implicit-norings, explicit-norings, or a CFF file";
}

std::string ForceFieldName(const KTShape::KTColorForceField& cff) {
  const std::string name = KTShape::KTBuiltinColorForceFieldName(cff);
  // An empty built-in name means the field came from a file, so its own title identifies it
  // instead.
  return name.empty() ? std::string("a custom force field (\"") + cff.GetTitle() + "\")" : name;
}

bool LoadForceField(const std::string& choice, KTShape::KTColorForceField& cff, std::string& error) {
  // A nonzero type means the choice is a built-in name, so a file with that exact name is never
  // read as a CFF file.
  if (const unsigned type = KTShape::KTBuiltinColorForceFieldType(choice))
    return cff.Init(type);
  // Whatever the library reports while reading the file is joined onto the one-line reason.
  CollectedReports reports;
  if (!cff.Init(choice, false)) {
    error = "cannot use \"" + choice + "\" as a colour force field (give implicit, explicit, "
            "implicit-norings, explicit-norings or a readable CFF file): " + reports.Joined();
    return false;
  }
  // A file can be read successfully yet still define nothing usable, so it is rejected here.
  if (!cff.Ready()) {
    error = "force field " + choice + " defines no pattern or no interaction";
    return false;
  }
  return true;
}

} // namespace KTShapeTool
