// What every fuzz target shares.
#pragma once

#include "platform/system/Throw.h"

#include <string>

namespace KTFuzz {

// Malformed input is expected to be reported; printing every report would
// only slow the fuzzer down. Installs a handler that drops them, once.
inline void SilenceReports() {
  class Silent : public KTSystem::KTErrorHandlerBase {
  public:
    void Handle(KTSystem::KTErrorLevel::Level, const std::string&) override {}
  };
  static Silent silent;
  static KTSystem::KTErrorHandlerBase* previous = KTSystem::KTSetErrorHandler(&silent);
  (void)previous;
}

} // namespace KTFuzz
