/*
 * Writes the tab-separated score table: Open writes a header of "Title" plus the KTScoreColumns
 * names, AddRow appends one line per score, and Commit either flushes standard output or closes
 * the temporary file and renames it onto the target. A write error is remembered and reported only
 * by Commit.
 */
#include "ScoreTable.h"

#include "ktshape/streaming.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace KTShapeTool {

// Reached with file_ still set only when Commit never ran, so the unfinished temporary is deleted
// and an existing target stays as it was.
ScoreTableWriter::~ScoreTableWriter() {
  if (file_ != nullptr && file_ != stdout) {
    std::fclose(file_);
    std::remove(temporary_.c_str());
  }
}

bool ScoreTableWriter::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (path == "-") {
    file_ = stdout;
  } else {
    // The temporary sits beside the target, so the rename in Commit moves it within one directory.
    temporary_ = path + ".partial";
    file_ = std::fopen(temporary_.c_str(), "w");
    if (file_ == nullptr) {
      error = "cannot write " + path + " (" + std::strerror(errno) + ")";
      return false;
    }
  }
  std::string header = "Title";
  for (const std::string& column : KTShape::KTScoreColumns())
    header += "\t" + column;
  // A failed header write does not make Open fail; it sets failed_, which Commit reports.
  failed_ = std::fprintf(file_, "%s\n", header.c_str()) < 0;
  return true;
}

void ScoreTableWriter::AddRow(const std::string& title, const KTShape::KTBestOverlayScore& score) {
  AddRow(title, KTShape::KTScoreValues(score));
}

void ScoreTableWriter::AddRow(const std::string& title, const std::vector<std::string>& values) {
  // A tab or line break inside a title would shift or split the row.
  std::string row = title;
  for (char& c : row)
    if (c == '\t' || c == '\n' || c == '\r')
      c = ' ';
  for (const std::string& value : values)
    row += "\t" + value;
  // failed_ only ever goes from false to true, so one failed row makes Commit fail.
  failed_ = failed_ || std::fprintf(file_, "%s\n", row.c_str()) < 0;
}

bool ScoreTableWriter::Commit(std::string& error) {
  if (file_ == stdout) {
    // Clearing file_ keeps the destructor from closing standard output.
    file_ = nullptr;
    if (std::fflush(stdout) != 0 || failed_) {
      error = "cannot write the score table to standard output";
      return false;
    }
    return true;
  }
  // The file is closed before the rename so that every buffered row is on disk; after any failure
  // the temporary is removed.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = "cannot write " + path_ + " (" + std::strerror(errno) + ")";
    std::remove(temporary_.c_str());
    return false;
  }
  return true;
}

} // namespace KTShapeTool
