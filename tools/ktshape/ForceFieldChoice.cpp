#include "ForceFieldChoice.h"

#include "CommandLine.h"

namespace KTShapeTool {

namespace {

// Built-in force fields by the names the tool accepts.
const struct {
  const char* name;
  unsigned type;
} builtinForceFields[] = {
    {"implicit", KTShape::KTColorFFType::ImplicitMillsDean},
    {"explicit", KTShape::KTColorFFType::ExplicitMillsDean},
    {"implicit-norings", KTShape::KTColorFFType::ImplicitMillsDeanNoRings},
    {"explicit-norings", KTShape::KTColorFFType::ExplicitMillsDeanNoRings},
};

} // namespace

const char* ForceFieldChoices() {
  return "colour force field: implicit (default), explicit, implicit-norings, explicit-norings, or a CFF file";
}

std::string ForceFieldName(const KTShape::KTColorForceField& cff) {
  for (const auto& builtin : builtinForceFields)
    if (KTShape::KTSameColorForceField(cff, *KTShape::KTBuiltinColorForceField(builtin.type)))
      return builtin.name;
  return std::string("a custom force field (\"") + cff.GetTitle() + "\")";
}

bool LoadForceField(const std::string& choice, KTShape::KTColorForceField& cff, std::string& error) {
  for (const auto& builtin : builtinForceFields)
    if (choice == builtin.name)
      return cff.Init(builtin.type);
  CollectedReports reports;
  if (!cff.Init(choice, false)) {
    error = "cannot use \"" + choice + "\" as a colour force field (give implicit, explicit, "
            "implicit-norings, explicit-norings or a readable CFF file): " + reports.Joined();
    return false;
  }
  if (!cff.Ready()) {
    error = "force field " + choice + " defines no pattern or no interaction";
    return false;
  }
  return true;
}

} // namespace KTShapeTool
