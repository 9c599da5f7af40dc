// Byte streams of the platform layer: files (with transparent gzip for names
// ending in ".gz"), in-memory strings, and the standard streams.
//
// Streams report problems through KTSystem::KTThrow and through their state:
// a failed open leaves IsValid() false; a read error (for example a corrupt
// gzip member) sets Failed() and makes further reads return nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace KTPlatform {

/// Input byte stream. Owned by whoever created it; not thread-safe.
class ktistream {
public:
  virtual ~ktistream();

  /// True when the stream is open and usable (a file that could not be
  /// opened, or a ".gz" file that does not start with the gzip magic, is not).
  virtual bool IsValid() const = 0;

  /// Reads up to n bytes into buf; returns the number of bytes read (0 at
  /// end of input or after an error).
  std::size_t read(void* buf, std::size_t n);

  /// Reads one line into buf (at most maxlen bytes including the terminating
  /// NUL). The newline is removed, and so is a carriage return before it.
  /// A line longer than maxlen-1 bytes is returned in pieces: the first
  /// maxlen-1 bytes now, the rest on the following calls.
  /// Returns false at end of input (when no byte was read) or on error.
  bool getline(char* buf, std::size_t maxlen);

  /// The same into a std::string, with no length limit beyond maxlen bytes
  /// per piece (see above).
  bool getline(std::string& line, std::size_t maxlen = 1u << 20);

  /// True once end of input has been reached (also after a read error,
  /// since nothing more follows it).
  bool eof() const { return eof_; }
  /// True after a read error (corrupt compressed data, I/O error).
  bool Failed() const { return failed_; }
  /// Number of bytes delivered so far (uncompressed).
  std::uint64_t tell() const { return delivered_; }
  /// Total input size in bytes when known (file size on disk, compressed for
  /// ".gz"), otherwise 0. Used for progress reports.
  virtual std::uint64_t size() const { return 0; }
  /// Input bytes consumed so far on disk (compressed for ".gz"); equals
  /// tell() for uncompressed streams.
  virtual std::uint64_t rawtell() const { return delivered_; }
  /// The file name, or a short description ("<string>", "<stdin>").
  const std::string& GetName() const { return name_; }

protected:
  explicit ktistream(std::string name) : name_(std::move(name)) {}
  /// Refills the look-ahead buffer; returns bytes placed (0 at end or error).
  virtual std::size_t fill(char* buf, std::size_t n) = 0;
  void SetFailed() { failed_ = true; }
  /// Forgets all state and buffered bytes, for a stream reopened on a new source.
  void Restart(std::string name);

private:
  bool fillbuffer();
  template <class Line> bool readline(Line& line, std::size_t limit);
  std::size_t takenewline();
  void consume(std::size_t n) { begin_ += n; delivered_ += n; }

  std::string name_;
  char buffer_[1 << 16];
  std::size_t begin_ = 0, end_ = 0;
  bool sourcedone_ = false, eof_ = false, failed_ = false;
  std::uint64_t delivered_ = 0;
};

/// Output byte stream. Owned by whoever created it; not thread-safe.
class ktostream {
public:
  virtual ~ktostream();
  virtual bool IsValid() const = 0;
  /// Writes n bytes; returns false on error (the stream then stays failed).
  virtual bool write(const void* buf, std::size_t n) = 0;
  /// Flushes buffered bytes to the target; false on error.
  virtual bool flush() { return true; }
  bool Failed() const { return failed_; }

  ktostream& operator<<(const std::string& s);
  ktostream& operator<<(const char* s);
  ktostream& operator<<(char c);
  ktostream& operator<<(int v);
  ktostream& operator<<(unsigned v);
  ktostream& operator<<(long v);
  ktostream& operator<<(unsigned long v);
  /// Floats print with the shortest decimal form that reads back to the same
  /// float ("0.5", "2", "1.7"); doubles likewise for double.
  ktostream& operator<<(float v);
  ktostream& operator<<(double v);

protected:
  void SetFailed() { failed_ = true; }
  void ClearFailed() { failed_ = false; }

private:
  bool failed_ = false;
};

/// End of line for ktostream ("\n").
extern const char* const ktendl;

/// Input from a file. Names ending in ".gz" are decompressed (the file must
/// start with the gzip magic bytes; otherwise the stream is not valid and an
/// error is reported). The name "-" reads standard input.
class ktifstream : public ktistream {
public:
  ktifstream();
  explicit ktifstream(const std::string& filename);
  ~ktifstream() override;
  /// Opens (closing any open file first); false and a KTThrow error when the
  /// file cannot be opened or is not the gzip file its name promises.
  bool open(const std::string& filename);
  void close();
  bool IsValid() const override;
  std::uint64_t size() const override;
  std::uint64_t rawtell() const override;

protected:
  std::size_t fill(char* buf, std::size_t n) override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Input from an in-memory string (the string is copied).
class ktisstream : public ktistream {
public:
  explicit ktisstream(std::string text);
  bool IsValid() const override { return true; }
  std::uint64_t size() const override { return text_.size(); }

protected:
  std::size_t fill(char* buf, std::size_t n) override;

private:
  std::string text_;
  std::size_t pos_ = 0;
};

/// Output to a file; names ending in ".gz" are gzip-compressed. The name "-"
/// writes standard output. Data reach the file on flush() or close().
class ktofstream : public ktostream {
public:
  ktofstream();
  explicit ktofstream(const std::string& filename);
  ~ktofstream() override;
  bool open(const std::string& filename);
  /// Flushes and closes; false when any write or the close failed.
  bool close();
  bool IsValid() const override;
  bool write(const void* buf, std::size_t n) override;
  bool flush() override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Output collected in memory.
class ktosstream : public ktostream {
public:
  bool IsValid() const override { return true; }
  bool write(const void* buf, std::size_t n) override;
  const std::string& str() const { return text_; }
  void clear() { text_.clear(); }

private:
  std::string text_;
};

/// Opens a file for reading by name; nullptr (after a KTThrow error) when it
/// cannot be opened. The caller owns the stream (close with KTCloseIStream or
/// by deleting it).
ktistream* KTOpenIStream(const std::string& filename);
void KTCloseIStream(ktistream* in);
/// Opens a file for writing by name (".gz" compresses); nullptr on failure.
ktostream* KTOpenOStream(const std::string& filename);
/// Flushes, closes and deletes; false when data could not be written.
bool KTCloseOStream(ktostream* out);

/// Standard error and standard output as ktostream objects.
ktostream& kterr();
ktostream& ktout();

} // namespace KTPlatform
