// Progress reports of long library operations (query building, ...): the
// operation calls the tracer it is handed, and the caller decides what to
// show. A null tracer pointer means nobody listens.
#pragma once

#include <cstdint>
#include <string>

namespace KTSystem {

/// Receiver of progress. Every method has an empty default, so a tracer
/// overrides only what it shows. One operation calls Start once, then any
/// number of Text and Progress, then Finish once, from its own thread.
class KTTracerBase {
public:
  virtual ~KTTracerBase() = default;
  /// The operation begins; text names it (may be empty).
  virtual void Start(const std::string& text) {}
  /// A line of text about the current step.
  virtual void Text(const std::string& text) {}
  /// done of total steps are complete (total 0: unknown).
  virtual void Progress(std::uint64_t done, std::uint64_t total) {}
  /// The operation ended, successfully or not.
  virtual void Finish() {}
};

} // namespace KTSystem
