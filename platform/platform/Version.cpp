/*
 * Keeps a process-wide list of version functions behind a mutex. Registering appends a function at
 * most once and ignores null. Listing copies the list under the lock, then calls each function, so
 * records come back in registration order.
 */
#include "platform/platform/Version.h"

#include <algorithm>
#include <mutex>

namespace KTPlatform {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<KTVersionFunction> functions;
};

// Function-local so registration from other libraries' static initialisers
// never meets an unconstructed registry.
Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

} // namespace

void KTRegisterVersion(KTVersionFunction function) {
  if (function == nullptr)
    return;
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (std::find(r.functions.begin(), r.functions.end(), function) == r.functions.end())
    r.functions.push_back(function);
}

std::vector<KTVersionRecord> KTGetRegisteredVersions() {
  std::vector<KTVersionFunction> functions;
  {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    functions = r.functions;
  }
  std::vector<KTVersionRecord> records;
  // The functions run after the lock is released, so one of them may register or list without
  // deadlocking on the non-recursive mutex.
  for (KTVersionFunction f : functions)
    records.push_back(f());
  return records;
}

} // namespace KTPlatform
