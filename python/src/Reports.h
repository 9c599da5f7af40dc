// The library's reports as Python sees them: the module installs one report
// handler for the process that keeps each thread's errors and warnings; a
// binding that calls the library opens a CallReports, and a failure becomes
// a ktshape.Error carrying the library's own messages, while warnings of a
// successful call become Python warnings (ktshape.KTShapeWarning).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace KTShapePy {

/// Installs the process-wide handler and registers ktshape.Error and
/// ktshape.KTShapeWarning on the module.
void BindReports(pybind11::module_& m);

/// The reports made by the calling thread while it lives.
class CallReports {
public:
  CallReports();
  ~CallReports();
  CallReports(const CallReports&) = delete;
  CallReports& operator=(const CallReports&) = delete;

  /// Errors and warnings so far, on one line ("; " between them).
  std::string Joined() const;
  /// Raises ktshape.Error: what failed, then the library's reports.
  [[noreturn]] void Fail(const std::string& what) const;
  /// Issues the warnings collected so far as Python warnings (needs the GIL).
  void WarnCollected() const;

private:
  std::vector<std::string>* previous_;
  std::vector<std::string> messages_;
};

/// Raises ktshape.Error with the message.
[[noreturn]] void Raise(const std::string& message);

} // namespace KTShapePy
