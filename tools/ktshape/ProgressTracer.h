// Library progress (KTSystem::KTTracerBase) shown on stderr as a bar: redrawn
// in place on a terminal, a plain line every ten seconds otherwise.
#pragma once

#include "platform/system/Tracer.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace KTShapeTool {

class ProgressTracer : public KTSystem::KTTracerBase {
public:
  /// command names the lines written when stderr is not a terminal.
  explicit ProgressTracer(std::string command);
  void Start(const std::string& text) override;
  /// The latest text is shown after the bar.
  void Text(const std::string& text) override;
  void Progress(std::uint64_t done, std::uint64_t total) override;
  void Finish() override;

private:
  void Show();
  std::string Line() const;

  std::string command_, text_;
  std::uint64_t done_ = 0, total_ = 0;
  bool terminal_;
  std::chrono::steady_clock::time_point start_, lastShown_;
};

} // namespace KTShapeTool
