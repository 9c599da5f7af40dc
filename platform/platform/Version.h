// Registry of the versions of loaded libraries, so a host program can list
// which builds it runs on.
#pragma once

#include <string>
#include <vector>

namespace KTPlatform {

/// What a library says about itself.
struct KTVersionRecord {
  std::string family;  ///< tool-kit family
  std::string library; ///< library name
  std::string release; ///< release string
};

using KTVersionFunction = KTVersionRecord (*)();

/// Registers a library's version function (called at load time; thread-safe).
/// Registering the same function twice keeps one entry.
void KTRegisterVersion(KTVersionFunction function);
/// The records of every registered library, in registration order.
std::vector<KTVersionRecord> KTGetRegisteredVersions();

} // namespace KTPlatform
