// The CFF texts of the built-in colour force fields (loaded by
// KTColorForceField::Init(1..4)).
#pragma once

namespace KTShape {
/// Colour force field that perceives ionisable groups from their neutral form.
extern const char* const KTImplicitChargeCFFText;
/// Colour force field that recognises ions only by explicit formal charges.
extern const char* const KTExplicitChargeCFFText;
} // namespace KTShape
