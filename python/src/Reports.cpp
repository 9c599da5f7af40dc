#include "Reports.h"

#include "platform/system/Throw.h"

#include <algorithm>

namespace py = pybind11;

namespace KTShapePy {

namespace {

thread_local std::vector<std::string>* threadMessages = nullptr;

// Errors and warnings go to the collection of the thread that made them;
// reports of threads without one (library threads outside any call) are
// dropped, as the call that started those threads collects its own.
class ModuleHandler : public KTSystem::KTErrorHandlerBase {
public:
  void Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) override {
    if (threadMessages == nullptr || level > KTSystem::KTErrorLevel::Warning)
      return;
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    threadMessages->push_back(line);
  }
};

// Kept for the life of the process: Python objects held by C++ statics would
// be released after the interpreter has gone.
PyObject* errorType = nullptr;
PyObject* warningType = nullptr;

} // namespace

void BindReports(py::module_& m) {
  static ModuleHandler handler;
  KTSystem::KTSetErrorHandler(&handler);
  errorType = PyErr_NewExceptionWithDoc("ktshape.Error", "A ktshape call failed; the message says why.",
                                        PyExc_RuntimeError, nullptr);
  warningType = PyErr_NewExceptionWithDoc("ktshape.KTShapeWarning", "A warning from the ktshape library.",
                                          PyExc_UserWarning, nullptr);
  if (errorType == nullptr || warningType == nullptr)
    throw py::error_already_set();
  m.attr("Error") = py::handle(errorType);
  m.attr("KTShapeWarning") = py::handle(warningType);
}

CallReports::CallReports() : previous_(threadMessages) { threadMessages = &messages_; }
CallReports::~CallReports() { threadMessages = previous_; }

std::string CallReports::Joined() const {
  std::string text;
  for (const std::string& m : messages_)
    text += (text.empty() ? "" : "; ") + m;
  return text;
}

void CallReports::Fail(const std::string& what) const {
  const std::string reports = Joined();
  Raise(reports.empty() ? what : what + ": " + reports);
}

void CallReports::WarnCollected() const {
  for (const std::string& m : messages_)
    if (PyErr_WarnEx(warningType, m.c_str(), 2) < 0)
      throw py::error_already_set();
}

void Raise(const std::string& message) {
  PyErr_SetString(errorType, message.c_str());
  throw py::error_already_set();
}

} // namespace KTShapePy
