// Byte streams: plain files through POSIX descriptors (so open errors carry
// an exact errno), ".gz" files through zlib's gz* layer, and strings.
#include "platform/platform/Streams.h"

#include "platform/system/Strings.h"

#include "platform/system/Throw.h"

#include <zlib.h> // gzFile for ".gz" input and output

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace KTPlatform {

namespace {

// In any letter case, as file types are recognised: "HITS.SDF.GZ" is compressed too.
bool HasGzipSuffix(const std::string& filename) {
  if (filename.size() <= 3)
    return false;
  const char* end = filename.c_str() + filename.size() - 3;
  return end[0] == '.' && (end[1] == 'g' || end[1] == 'G') && (end[2] == 'z' || end[2] == 'Z');
}

// The text of a zlib failure (for Z_ERRNO zlib has already put strerror's
// text in it). zlib prefixes it with the "<fd:N>" name of a gzdopen stream,
// which tells the user nothing.
const char* GzipReason(gzFile gz) {
  int code = Z_OK;
  const char* message = gzerror(gz, &code);
  const char* afterfd = std::strstr(message, ">: ");
  return std::strncmp(message, "<fd:", 4) == 0 && afterfd ? afterfd + 3 : message;
}

// The caller's fixed buffer as the target of ktistream::readline; its room
// was checked by the caller.
struct BufferLine {
  char* text;
  std::size_t length = 0;
  void append(const char* bytes, std::size_t n) {
    std::memcpy(text + length, bytes, n);
    length += n;
  }
  std::size_t size() const { return length; }
  char back() const { return text[length - 1]; }
  void pop_back() { --length; }
};

struct StringLine {
  std::string& text;
  void append(const char* bytes, std::size_t n) { text.append(bytes, n); }
  std::size_t size() const { return text.size(); }
  char back() const { return text.back(); }
  void pop_back() { text.pop_back(); }
};

} // namespace

// ---------------------------------------------------------------- ktistream

ktistream::~ktistream() = default;

void ktistream::Restart(std::string name) {
  name_ = std::move(name);
  begin_ = end_ = 0;
  sourcedone_ = eof_ = failed_ = false;
  delivered_ = 0;
}

// Keeps the unread bytes (at most the one a newline look-ahead left) and
// appends what the source has next; false when nothing new arrived. After a
// source error the buffered bytes are dropped, so reads stop at once.
bool ktistream::fillbuffer() {
  if (!sourcedone_) {
    std::size_t kept = end_ - begin_;
    std::memmove(buffer_, buffer_ + begin_, kept);
    begin_ = 0;
    end_ = kept;
    std::size_t got = fill(buffer_ + end_, sizeof buffer_ - end_);
    end_ += got;
    if (got > 0 && !failed_)
      return true;
    sourcedone_ = true;
  }
  if (failed_)
    begin_ = end_ = 0;
  eof_ = begin_ == end_;
  return false;
}

std::size_t ktistream::read(void* buf, std::size_t n) {
  char* out = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n && (begin_ < end_ || fillbuffer())) {
    std::size_t take = std::min(n - done, end_ - begin_);
    std::memcpy(out + done, buffer_ + begin_, take);
    consume(take);
    done += take;
  }
  return done;
}

// After a piece that filled its limit: a newline right behind it still ends
// this line, so a line of exactly the limit is not followed by an empty one.
// Returns the bytes taken: 0, 1 for "\n", 2 for "\r\n".
std::size_t ktistream::takenewline() {
  if (begin_ == end_ && !fillbuffer())
    return 0;
  if (buffer_[begin_] == '\n') {
    consume(1);
    return 1;
  }
  if (buffer_[begin_] != '\r' || (end_ - begin_ < 2 && !fillbuffer()) ||
      buffer_[begin_ + 1] != '\n')
    return 0;
  consume(2);
  return 2;
}

template <class Line> bool ktistream::readline(Line& line, std::size_t limit) {
  bool anybyte = false;
  std::size_t newline = 0;
  while (line.size() < limit && (begin_ < end_ || fillbuffer())) {
    anybyte = true;
    const char* start = buffer_ + begin_;
    std::size_t avail = std::min(end_ - begin_, limit - line.size());
    const char* found = static_cast<const char*>(std::memchr(start, '\n', avail));
    std::size_t take = found ? static_cast<std::size_t>(found - start) : avail;
    line.append(start, take);
    if (found) {
      consume(take + 1);
      newline = 1;
      break;
    }
    consume(take);
  }
  if (anybyte && newline == 0 && line.size() == limit)
    newline = takenewline();
  // Only a lone "\n" can leave the line's own last byte as a carriage return
  // of a "\r\n"; takenewline() already swallowed a split "\r\n" whole.
  if (newline == 1 && line.size() > 0 && line.back() == '\r')
    line.pop_back();
  return anybyte && !failed_;
}

bool ktistream::getline(char* buf, std::size_t maxlen) {
  if (maxlen < 2) {
    KTSystem::KTThrow::Error("KTPlatform::ktistream::getline: a buffer of %zu bytes holds no "
                             "character of %s; pass at least 2",
                             maxlen, name_.c_str());
    if (maxlen == 1)
      buf[0] = '\0';
    return false;
  }
  BufferLine line{buf};
  bool ok = readline(line, maxlen - 1);
  buf[line.length] = '\0';
  return ok;
}

bool ktistream::getline(std::string& line, std::size_t maxlen) {
  line.clear();
  if (maxlen == 0) {
    KTSystem::KTThrow::Error("KTPlatform::ktistream::getline: a limit of 0 bytes reads nothing "
                             "of %s; pass at least 1",
                             name_.c_str());
    return false;
  }
  StringLine target{line};
  return readline(target, maxlen);
}

// ---------------------------------------------------------------- ktisstream

ktisstream::ktisstream(std::string text) : ktistream("<string>"), text_(std::move(text)) {}

std::size_t ktisstream::fill(char* buf, std::size_t n) {
  std::size_t take = std::min(n, text_.size() - pos_);
  std::memcpy(buf, text_.data() + pos_, take);
  pos_ += take;
  return take;
}

// ---------------------------------------------------------------- ktifstream

struct ktifstream::Impl {
  int fd = -1;          // plain input; standard input is not ours to close
  bool ownsfd = false;
  gzFile gz = nullptr;  // ".gz" input; owns its descriptor
  std::uint64_t size = 0;
};

ktifstream::ktifstream() : ktistream("") {}

ktifstream::ktifstream(const std::string& filename) : ktistream(filename) { open(filename); }

ktifstream::~ktifstream() { close(); }

namespace {

bool CannotOpen(const char* cls, const std::string& filename, int err) {
  KTSystem::KTThrow::Error("KTPlatform::%s: cannot open %s (%s)", cls, filename.c_str(),
                           std::strerror(err));
  return false;
}

// zlib reads non-gzip data through unchanged, so a ".gz" name alone proves
// nothing: the magic bytes decide.
bool StartsWithGzipMagic(int fd, const std::string& filename) {
  unsigned char magic[2] = {0, 0};
  ssize_t got = ::pread(fd, magic, sizeof magic, 0);
  if (got < 0)
    return CannotOpen("ktifstream", filename, errno);
  if (got == 2 && magic[0] == 0x1f && magic[1] == 0x8b)
    return true;
  KTSystem::KTThrow::Error("KTPlatform::ktifstream: %s is not a gzip file", filename.c_str());
  return false;
}

} // namespace

bool ktifstream::open(const std::string& filename) {
  close();
  auto impl = std::make_unique<Impl>();
  if (filename == "-") {
    Restart("<stdin>");
    impl->fd = STDIN_FILENO;
    impl_ = std::move(impl);
    return true;
  }
  Restart(filename);
  int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return CannotOpen("ktifstream", filename, errno);
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return CannotOpen("ktifstream", filename, err);
  }
  impl->size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (!HasGzipSuffix(filename)) {
    impl->fd = fd;
    impl->ownsfd = true;
    impl_ = std::move(impl);
    return true;
  }
  if (!StartsWithGzipMagic(fd, filename)) {
    ::close(fd);
    return false;
  }
  impl->gz = gzdopen(fd, "rb");
  if (!impl->gz) {
    ::close(fd);
    return CannotOpen("ktifstream", filename, ENOMEM);
  }
  // zlib's default 8 KiB input buffer costs a system call per few lines.
  gzbuffer(impl->gz, 1u << 17);
  impl_ = std::move(impl);
  return true;
}

void ktifstream::close() {
  if (!impl_)
    return;
  if (impl_->gz)
    gzclose_r(impl_->gz);
  else if (impl_->ownsfd)
    ::close(impl_->fd);
  impl_.reset();
}

bool ktifstream::IsValid() const { return impl_ != nullptr; }

std::uint64_t ktifstream::size() const { return impl_ ? impl_->size : 0; }

std::uint64_t ktifstream::rawtell() const {
  if (!impl_ || !impl_->gz)
    return ktistream::rawtell();
  z_off_t offset = gzoffset(impl_->gz);
  return offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
}

std::size_t ktifstream::fill(char* buf, std::size_t n) {
  if (!impl_)
    return 0;
  if (impl_->gz) {
    int got = gzread(impl_->gz, buf, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
    if (got > 0)
      return static_cast<std::size_t>(got);
    // A truncated member ends with 0 bytes and Z_BUF_ERROR rather than -1.
    int code = Z_OK;
    gzerror(impl_->gz, &code);
    if (code == Z_OK)
      return 0;
    KTSystem::KTThrow::Error("KTPlatform::ktifstream: cannot decompress %s (%s)",
                             GetName().c_str(), GzipReason(impl_->gz));
  } else {
    ssize_t got;
    do
      got = ::read(impl_->fd, buf, n);
    while (got < 0 && errno == EINTR);
    if (got >= 0)
      return static_cast<std::size_t>(got);
    KTSystem::KTThrow::Error("KTPlatform::ktifstream: cannot read %s (%s)", GetName().c_str(),
                             std::strerror(errno));
  }
  SetFailed();
  return 0;
}

// ---------------------------------------------------------------- ktostream

ktostream::~ktostream() = default;

const char* const ktendl = "\n";

namespace {

template <class T> ktostream& PrintFormatted(ktostream& out, const char* format, T value) {
  char text[48];
  int length = std::snprintf(text, sizeof text, format, value);
  out.write(text, static_cast<std::size_t>(length));
  return out;
}

} // namespace

ktostream& ktostream::operator<<(const std::string& s) {
  write(s.data(), s.size());
  return *this;
}

ktostream& ktostream::operator<<(const char* s) {
  if (s)
    write(s, std::strlen(s));
  return *this;
}

ktostream& ktostream::operator<<(char c) {
  write(&c, 1);
  return *this;
}

ktostream& ktostream::operator<<(int v) { return PrintFormatted(*this, "%d", v); }
ktostream& ktostream::operator<<(unsigned v) { return PrintFormatted(*this, "%u", v); }
ktostream& ktostream::operator<<(long v) { return PrintFormatted(*this, "%ld", v); }
ktostream& ktostream::operator<<(unsigned long v) { return PrintFormatted(*this, "%lu", v); }
ktostream& ktostream::operator<<(float v) { return *this << KTSystem::KTNumberToString(v); }
ktostream& ktostream::operator<<(double v) { return *this << KTSystem::KTNumberToString(v); }

bool ktosstream::write(const void* buf, std::size_t n) {
  text_.append(static_cast<const char*>(buf), n);
  return true;
}

// ---------------------------------------------------------------- ktofstream

struct ktofstream::Impl {
  std::string name;
  std::FILE* file = nullptr; // plain output; standard output is not ours to close
  bool ownsfile = false;
  gzFile gz = nullptr;       // ".gz" output; owns its descriptor
};

ktofstream::ktofstream() = default;

ktofstream::ktofstream(const std::string& filename) { open(filename); }

ktofstream::~ktofstream() { close(); }

bool ktofstream::open(const std::string& filename) {
  close();
  ClearFailed();
  auto impl = std::make_unique<Impl>();
  impl->name = filename == "-" ? "<stdout>" : filename;
  if (filename == "-") {
    impl->file = stdout;
    impl_ = std::move(impl);
    return true;
  }
  int fd = ::open(filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (HasGzipSuffix(filename))
      impl->gz = gzdopen(fd, "wb6");
    else
      impl->file = ::fdopen(fd, "wb");
    impl->ownsfile = true;
  }
  if (!impl->gz && !impl->file) {
    int err = fd < 0 ? errno : ENOMEM;
    if (fd >= 0)
      ::close(fd);
    SetFailed();
    return CannotOpen("ktofstream", filename, err);
  }
  impl_ = std::move(impl);
  return true;
}

namespace {

bool CannotWrite(const std::string& name, const char* reason) {
  KTSystem::KTThrow::Error("KTPlatform::ktofstream: cannot write %s (%s)", name.c_str(), reason);
  return false;
}

} // namespace

bool ktofstream::write(const void* buf, std::size_t n) {
  if (!impl_ || Failed()) {
    SetFailed();
    return false;
  }
  if (impl_->gz) {
    const char* bytes = static_cast<const char*>(buf);
    // gzwrite takes an unsigned count and answers 0 for both an error and an
    // empty write, so empty writes never reach it.
    for (std::size_t done = 0; done < n;) {
      unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(n - done, 1u << 30));
      if (gzwrite(impl_->gz, bytes + done, chunk) <= 0) {
        SetFailed();
        return CannotWrite(impl_->name, GzipReason(impl_->gz));
      }
      done += chunk;
    }
    return true;
  }
  if (std::fwrite(buf, 1, n, impl_->file) == n)
    return true;
  SetFailed();
  return CannotWrite(impl_->name, std::strerror(errno));
}

bool ktofstream::flush() {
  if (!impl_ || Failed())
    return false;
  bool ok = impl_->gz ? gzflush(impl_->gz, Z_SYNC_FLUSH) == Z_OK : std::fflush(impl_->file) == 0;
  if (ok)
    return true;
  SetFailed();
  return CannotWrite(impl_->name, impl_->gz ? GzipReason(impl_->gz) : std::strerror(errno));
}

bool ktofstream::close() {
  if (!impl_)
    return !Failed();
  bool ok = !Failed();
  const char* reason = nullptr;
  if (impl_->gz) {
    int code = gzclose_w(impl_->gz);
    if (code != Z_OK)
      reason = code == Z_ERRNO ? std::strerror(errno) : zError(code);
  } else if (impl_->ownsfile ? std::fclose(impl_->file) != 0 : std::fflush(impl_->file) != 0) {
    reason = std::strerror(errno);
  }
  // A failure already reported by write() is not reported again.
  if (reason && ok)
    CannotWrite(impl_->name, reason);
  ok = ok && !reason;
  if (!ok)
    SetFailed();
  impl_.reset();
  return ok;
}

bool ktofstream::IsValid() const { return impl_ != nullptr && !Failed(); }

// ---------------------------------------------------------------- by name

ktistream* KTOpenIStream(const std::string& filename) {
  auto in = std::make_unique<ktifstream>(filename);
  return in->IsValid() ? in.release() : nullptr;
}

void KTCloseIStream(ktistream* in) { delete in; }

ktostream* KTOpenOStream(const std::string& filename) {
  auto out = std::make_unique<ktofstream>(filename);
  return out->IsValid() ? out.release() : nullptr;
}

bool KTCloseOStream(ktostream* out) {
  if (!out)
    return false;
  auto* file = dynamic_cast<ktofstream*>(out);
  bool ok = file ? file->close() : out->flush() && !out->Failed();
  delete out;
  return ok;
}

// ---------------------------------------------------------------- standard

namespace {

// Standard error without a file name or error reports of its own: reporting
// a failure to write stderr would only write stderr again.
class StandardError : public ktostream {
public:
  bool IsValid() const override { return true; }
  bool write(const void* buf, std::size_t n) override {
    if (std::fwrite(buf, 1, n, stderr) == n)
      return true;
    SetFailed();
    return false;
  }
  bool flush() override { return std::fflush(stderr) == 0; }
};

} // namespace

// Never destroyed, so destructors of other static objects can still print.
ktostream& kterr() {
  static ktostream* stream = new StandardError;
  return *stream;
}

ktostream& ktout() {
  static ktostream* stream = new ktofstream("-");
  return *stream;
}

} // namespace KTPlatform
