/*
 * Shows library progress as a 24-character bar on stderr. Start resets the counts and the clock;
 * Text and Progress store the latest values and call Show. Show limits how often a line is drawn
 * and builds the text with Line. Finish ends an in-place terminal line with a newline.
 */
#include "ProgressTracer.h"

#include "platform/system/Throw.h"

#include <cstdio>
#include <unistd.h>

namespace KTShapeTool {

ProgressTracer::ProgressTracer(std::string command)
    : command_(std::move(command)), terminal_(isatty(STDERR_FILENO) != 0) {}

void ProgressTracer::Start(const std::string& text) {
  text_ = text;
  done_ = total_ = 0;
  // Setting lastShown_ to the start time means the first line appears only one full period after
  // Start.
  start_ = lastShown_ = std::chrono::steady_clock::now();
}

void ProgressTracer::Text(const std::string& text) {
  text_ = text;
  Show();
}

void ProgressTracer::Progress(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
  Show();
}

// Redrawing costs a terminal write: at most ten a second.
void ProgressTracer::Show() {
  const auto now = std::chrono::steady_clock::now();
  const auto period = terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(10000);
  // Nothing is drawn until a total is known, so Text alone before any Progress call prints
  // nothing.
  if (total_ == 0 || now - lastShown_ < period)
    return;
  lastShown_ = now;
  // On a terminal, the carriage return moves back to the start of the line, and the trailing
  // spaces cover the tail of a longer earlier line.
  if (terminal_)
    std::fprintf(stderr, "\r%s   ", Line().c_str());
  else
    std::fprintf(stderr, "ktshape %s: %s\n", command_.c_str(), Line().c_str());
}

void ProgressTracer::Finish() {
  // Plain lines already end with a newline, so only the terminal's open line needs closing.
  if (terminal_ && total_ > 0)
    std::fprintf(stderr, "\r%s\n", Line().c_str());
}

std::string ProgressTracer::Line() const {
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double fraction = total_ > 0 ? static_cast<double>(done_) / static_cast<double>(total_) : 0.0;
  // With done 30 and total 120, fraction is 0.25 and filled is 6, so the bar shows 6 '#' and 18
  // '.'.
  const int width = 24, filled = static_cast<int>(fraction * width);
  std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " +
                     KTSystem::KTFormat("%3.0f%%  %s, %.0f s", 100 * fraction, text_.c_str(), t);
  // The estimate is the projected total time minus the time elapsed: at t=10 s and fraction 0.25
  // it is 40-10=30 s. It is left out below 1% and when the work is complete.
  if (fraction > 0.01 && fraction < 1.0)
    line += KTSystem::KTFormat(", ETA %.0f s", t / fraction - t);
  return line;
}

} // namespace KTShapeTool
