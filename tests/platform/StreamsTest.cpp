// Byte streams: line splitting on every kind of source, gzip round trips and
// damage, open failures, and the text form of numbers.
#include "platform/platform/Streams.h"

#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KTPlatform;

// Keeps every report made while it is alive, so tests can assert on the text.
class CapturedReports : public KTSystem::KTErrorHandlerBase {
public:
  // Installs itself as the error handler and puts the previous one back on destruction, so
  // captures must end in reverse order of creation.
  CapturedReports() : previous_(KTSystem::KTSetErrorHandler(this)) {}
  ~CapturedReports() override { KTSystem::KTSetErrorHandler(previous_); }
  // Error-level reports go to errors, every other level to others.
  void Handle(KTSystem::KTErrorLevel::Level level, const std::string& message) override {
    (level == KTSystem::KTErrorLevel::Error ? errors : others).push_back(message);
  }
  std::vector<std::string> errors, others;

private:
  KTSystem::KTErrorHandlerBase* previous_;
};

// A path in the test temp dir, unique per test and process so parallel
// test processes never share a file.
std::string TempPath(const std::string& leaf) {
  // current_test_info is null outside a running test, so this helper only works inside a test
  // body.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "ktstreams_" + test->name() + "_" +
         std::to_string(::getpid()) + "_" + leaf;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes, and a file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, before any caller
  // reads the file back.
  std::ofstream(path, std::ios::binary) << bytes;
}

void WriteThroughStream(const std::string& path, const std::string& text) {
  // Writing through ktofstream rather than std::ofstream lets a ".gz" path produce compressed
  // bytes, as the callers check.
  ktofstream out(path);
  // ASSERT only returns from this helper, so the calling test carries on after a failure here.
  ASSERT_TRUE(out.IsValid());
  ASSERT_TRUE(out.write(text.data(), text.size()));
  ASSERT_TRUE(out.close());
}

// Varied lines (not one repeated string) so the gzip form is several
// deflate blocks and the text spans several read buffers.
std::string ManyLines(int count) {
  std::string text;
  std::uint32_t state = 12345;
  for (int i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    // The first line is "record 0\t87628868", since 12345 * 1664525 + 1013904223 taken modulo 2^32
    // is 87628868.
    text += "record " + std::to_string(i) + '\t' + std::to_string(state) + '\n';
  }
  return text;
}

// A source that hands out its text a few bytes per fill and can then fail,
// so every line boundary also falls on a fill boundary and errors can be
// placed exactly.
class TrickleStream : public ktistream {
public:
  // chunk caps the bytes each fill hands out, and with failatend the stream is marked failed at
  // the first fill that finds the text used up.
  TrickleStream(std::string text, std::size_t chunk, bool failatend = false)
      : ktistream("<trickle " + std::to_string(chunk) + ">"), text_(std::move(text)),
        chunk_(chunk), failatend_(failatend) {}
  bool IsValid() const override { return true; }

protected:
  std::size_t fill(char* buf, std::size_t n) override {
    // With nonzero n and chunk, take is zero only once the text is exhausted, which is when the
    // failure is raised.
    std::size_t take = std::min({n, chunk_, text_.size() - pos_});
    if (take == 0 && failatend_)
      SetFailed();
    text_.copy(buf, take, pos_);
    // pos_ never passes text_.size(), so the subtraction above cannot wrap.
    pos_ += take;
    return take;
  }

private:
  std::string text_;
  std::size_t chunk_, pos_ = 0;
  bool failatend_;
};

std::vector<std::string> PiecesThroughBuffer(ktistream& in, std::size_t limit) {
  // The buffer form of getline takes the whole buffer size, terminating NUL included, so limit
  // content bytes need limit + 1.
  std::vector<char> buf(limit + 1);
  std::vector<std::string> pieces;
  while (in.getline(buf.data(), buf.size()))
    pieces.emplace_back(buf.data());
  return pieces;
}

std::vector<std::string> PiecesThroughString(ktistream& in, std::size_t limit) {
  std::vector<std::string> pieces;
  std::string line;
  // The string form takes the content limit directly, so both readers split at the same width.
  while (in.getline(line, limit))
    pieces.push_back(line);
  return pieces;
}

TEST(KTStreams, GetlineSplitsLinesTheSameOnEverySource) {
  // Larger than every line in the cases, so only the cases with a small limit split lines.
  const std::size_t kBig = 1u << 20;
  const std::string edge(65535, 'a'); // one byte short of the read buffer
  // Wider than three read buffers of the size edge implies.
  const std::string wide(200000, 'x');
  struct Case {
    const char* what;
    std::string input;
    std::size_t limit; // content bytes per piece
    std::vector<std::string> pieces;
  };
  // Only "\n" ends a line, and only one "\r" directly before it is dropped; other carriage returns
  // stay in the text. A piece that fills the limit exactly and is followed by a line end yields no
  // extra empty piece. At limit 70000 the 200000-byte line splits into 70000 + 70000 + 60000.
  const std::vector<Case> cases = {
      {"plain lines", "a\nbb\nccc\n", kBig, {"a", "bb", "ccc"}},
      {"CRLF", "a\r\nbb\r\n", kBig, {"a", "bb"}},
      {"missing final newline", "a\nlast", kBig, {"a", "last"}},
      {"CRLF without final newline", "a\r\nb", kBig, {"a", "b"}},
      {"empty input", "", kBig, {}},
      {"only a newline", "\n", kBig, {""}},
      {"blank lines kept", "\n\r\n\nx\n", kBig, {"", "", "", "x"}},
      {"lone carriage returns kept", "a\rb\n\r", kBig, {"a\rb", "\r"}},
      {"one carriage return stripped", "a\r\r\n", kBig, {"a\r"}},
      {"long line in pieces", "abcdefghij\n", 4, {"abcd", "efgh", "ij"}},
      {"line of exactly the limit", "abcd\nef\n", 4, {"abcd", "ef"}},
      {"exact limit before CRLF", "abcd\r\nef\r\n", 4, {"abcd", "ef"}},
      {"carriage return at the limit", "abc\r\nx\n", 4, {"abc", "x"}},
      {"limit ends in a carriage return before CRLF", "abc\r\r\nx", 4, {"abc\r", "x"}},
      {"exact limit at end of input", "abcd", 4, {"abcd"}},
      {"limit of one byte", "ab\r\n\nc", 1, {"a", "b", "", "c"}},
      {"CRLF across the buffer edge", edge + "\r\nb\r\n", kBig, {edge, "b"}},
      {"exact limit, CRLF across the buffer edge", edge + "\r\nb", edge.size(), {edge, "b"}},
      {"exact limit, lone CR at the buffer edge", edge + "\rb\n", edge.size(), {edge, "\rb"}},
      {"line wider than the buffer", wide + "\nshort\n", kBig, {wide, "short"}},
      {"wide line in pieces",
       wide + "\nshort\n",
       70000,
       {wide.substr(0, 70000), wide.substr(0, 70000), wide.substr(0, 60000), "short"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are rewritten for each case under the same per-test names and removed at the end
    // of the case.
    const std::string plain = TempPath("lines.txt"), gzip = TempPath("lines.txt.gz");
    WriteThroughStream(plain, c.input);
    WriteThroughStream(gzip, c.input);
    ASSERT_EQ(ReadBytes(plain), c.input);
    // The gzip magic bytes show that the ".gz" name alone made ktofstream compress.
    ASSERT_EQ(ReadBytes(gzip).compare(0, 2, "\x1f\x8b"), 0);

    using Reader = std::vector<std::string> (*)(ktistream&, std::size_t);
    // Both getline forms must give identical pieces.
    for (Reader reader : {Reader(PiecesThroughBuffer), Reader(PiecesThroughString)}) {
      std::vector<std::unique_ptr<ktistream>> sources;
      // Five sources are read: in-memory, trickled one and five bytes per fill, the plain file and
      // the gzip file. Each reader gets a fresh set, since reading consumes them.
      sources.push_back(std::make_unique<ktisstream>(c.input));
      sources.push_back(std::make_unique<TrickleStream>(c.input, 1));
      sources.push_back(std::make_unique<TrickleStream>(c.input, 5));
      sources.push_back(std::make_unique<ktifstream>(plain));
      sources.push_back(std::make_unique<ktifstream>(gzip));
      for (auto& in : sources) {
        SCOPED_TRACE(in->GetName());
        // A fresh capture for each source, so any report at all, not just an error, fails that
        // source's check.
        CapturedReports reports;
        ASSERT_TRUE(in->IsValid());
        EXPECT_EQ(reader(*in, c.limit), c.pieces);
        EXPECT_TRUE(in->eof());
        EXPECT_FALSE(in->Failed());
        // tell counts the decompressed bytes delivered, so the gzip source also ends at the input
        // length.
        EXPECT_EQ(in->tell(), c.input.size());
        EXPECT_TRUE(reports.errors.empty() && reports.others.empty());
      }
    }
    std::remove(plain.c_str());
    std::remove(gzip.c_str());
  }
}

TEST(KTStreams, ReadErrorEndsTheStreamAtOnce) {
  struct Case {
    const char* what;
    std::string input;
    std::size_t chunk, limit;
    std::vector<std::string> pieces; // complete lines delivered before the error
  };
  // A failing fill ends the stream without delivering partial text. In the last case one fill of
  // five bytes gives the full piece "abcd", but the fill that would show whether the "\r" precedes
  // a newline fails, so "abcd" is dropped too.
  const std::vector<Case> cases = {
      {"error at the start", "", 4, 100, {}},
      {"error inside a line", "ab\ncd", 4, 100, {"ab"}},
      {"error after a newline", "ab\n", 4, 100, {"ab"}},
      {"error while looking for a newline after a full piece", "abcd\r", 5, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // true makes the fill after the text runs out mark the stream failed.
    TrickleStream in(c.input, c.chunk, true);
    EXPECT_EQ(PiecesThroughString(in, c.limit), c.pieces);
    EXPECT_TRUE(in.Failed());
    EXPECT_TRUE(in.eof());
    char buf[8];
    // Once failed, the stream also reports eof, and further reads return nothing.
    EXPECT_EQ(in.read(buf, sizeof buf), 0u);
  }
}

TEST(KTStreams, FilesRoundTripAndReportOnDiskProgress) {
  // The same rows formatted in memory give the text that every file must decode to.
  ktosstream expected;
  for (int i = 0; i < 20000; ++i)
    expected << "row " << i << '\t' << -i << '\t' << 0.25f * float(i) << '\t' << 1.0 / (i + 1)
             << '\t' << static_cast<unsigned long>(i) * 977ul << ktendl;
  const std::string& text = expected.str();

  // The upper-case name checks that the gzip choice ignores case, matching the strcasestr test
  // below.
  for (const char* leaf : {"roundtrip.txt", "roundtrip.txt.gz", "ROUNDTRIP.TXT.GZ"}) {
    SCOPED_TRACE(leaf);
    const std::string path = TempPath(leaf);
    const bool compressed = strcasestr(leaf, ".gz") != nullptr;
    CapturedReports reports;

    // KTOpenOStream chooses plain or gzip output from the file name alone.
    ktostream* out = KTOpenOStream(path);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 20000; ++i)
      *out << "row " << i << '\t' << -i << '\t' << 0.25f * float(i) << '\t' << 1.0 / (i + 1)
           << '\t' << static_cast<unsigned long>(i) * 977ul << ktendl;
    ASSERT_TRUE(KTCloseOStream(out));

    const std::string disk = ReadBytes(path);
    if (compressed) {
      EXPECT_EQ(disk.compare(0, 2, "\x1f\x8b"), 0);
      // The counting rows repeat enough that gzip must at least halve them.
      EXPECT_LT(disk.size(), text.size() / 2);
    } else {
      EXPECT_EQ(disk, text);
    }

    ktistream* in = KTOpenIStream(path);
    ASSERT_NE(in, nullptr);
    // size() is the on-disk length, which for the gzip files counts compressed bytes.
    EXPECT_EQ(in->size(), disk.size());
    std::string back;
    std::uint64_t lastraw = 0;
    // Odd chunk sizes so reads straddle the internal buffer in every phase.
    for (std::size_t chunk = 1;; chunk = chunk * 7 % 100003 + 1) {
      char buf[100004];
      std::size_t got = in->read(buf, chunk);
      back.append(buf, got);
      // rawtell counts bytes taken from the file, so it may only grow and never passes the file
      // size.
      EXPECT_GE(in->rawtell(), lastraw);
      EXPECT_LE(in->rawtell(), in->size());
      lastraw = in->rawtell();
      if (got == 0)
        break;
    }
    EXPECT_EQ(back, text);
    EXPECT_TRUE(in->eof());
    EXPECT_FALSE(in->Failed());
    EXPECT_EQ(in->tell(), text.size());
    // At the end every file byte has been consumed: the compressed length for gzip, the text
    // length for plain.
    EXPECT_EQ(in->rawtell(), compressed ? disk.size() : text.size());
    KTCloseIStream(in);
    EXPECT_TRUE(reports.errors.empty());
    std::remove(path.c_str());
  }
}

TEST(KTStreams, ConcatenatedGzipMembersReadWhole) {
  // "by another compressor\n" as written by gzip -n -9.
  const unsigned char foreign[] = {
      0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x4b, 0xaa, 0x54, 0x48,
      0xcc, 0xcb, 0x2f, 0xc9, 0x48, 0x2d, 0x52, 0x48, 0xce, 0xcf, 0x2d, 0x28, 0x4a, 0x2d,
      0x2e, 0xce, 0x2f, 0xe2, 0x02, 0x00, 0xfb, 0xa4, 0x9e, 0x45, 0x16, 0x00, 0x00, 0x00};
  const std::string big = ManyLines(30000);
  // The second member finishes a line the first began, the third is empty and the fourth spans
  // many deflate blocks, so the reader must carry a line across member boundaries.
  const std::vector<std::string> members = {"first\nsecond", " half\nthird\n", "", big};
  std::string joined;
  for (const std::string& member : members) {
    // Each member is written on its own so that it becomes a complete gzip stream, and then the
    // raw bytes are joined.
    const std::string part = TempPath("member.gz");
    WriteThroughStream(part, member);
    joined += ReadBytes(part);
    std::remove(part.c_str());
  }
  // A member from another compressor goes last, so the members need not come from ktofstream.
  joined.append(reinterpret_cast<const char*>(foreign), sizeof foreign);

  const std::string path = TempPath("joined.gz");
  WriteBytes(path, joined);
  CapturedReports reports;
  ktifstream in(path);
  std::vector<std::string> lines = PiecesThroughString(in, 1u << 20);
  EXPECT_FALSE(in.Failed());
  EXPECT_TRUE(reports.errors.empty());
  // Three lines come from the small members, 30000 from big and one from the foreign member.
  ASSERT_EQ(lines.size(), 3u + 30000u + 1u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "second half");
  EXPECT_EQ(lines[2], "third");
  EXPECT_EQ(lines[3], big.substr(0, big.find('\n')));
  EXPECT_EQ(lines.back(), "by another compressor");
  // tell counts decompressed bytes: 24 for the small members, big's length, and 22 for the foreign
  // line.
  EXPECT_EQ(in.tell(), std::string("first\nsecond half\nthird\n").size() + big.size() + 22);
  std::remove(path.c_str());
}

TEST(KTStreams, DamagedGzipFailsWithOneErrorNamingTheFile) {
  const std::string text = ManyLines(50000);
  const std::string source = TempPath("source.gz");
  WriteThroughStream(source, text);
  const std::string good = ReadBytes(source);
  std::remove(source.c_str());
  ASSERT_GT(good.size(), 1000u);

  std::string badcrc = good;
  // The last eight bytes of a gzip stream hold the CRC-32 and then the length, so this flips a bit
  // of the stored check.
  badcrc[good.size() - 8] ^= 0x01;
  std::string baddata = good;
  // Sixty-four 0xff bytes in the middle corrupt the deflate data itself, and since the exact
  // message can vary, only " (" is matched.
  for (std::size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i)
    baddata[i] = static_cast<char>(0xff);

  struct Case {
    const char* what;
    std::string bytes;
    const char* error; // after "KTPlatform::ktifstream: <path>"
  };
  const std::vector<Case> cases = {
      {"plain text under a .gz name", "title\nC 0 0 0\n", " is not a gzip file"},
      {"empty file", "", " is not a gzip file"},
      {"first magic byte only", good.substr(0, 1), " is not a gzip file"},
      {"header only", good.substr(0, 10), " (unexpected end of file)"},
      {"cut in the middle", good.substr(0, good.size() / 2), " (unexpected end of file)"},
      {"trailer cut off", good.substr(0, good.size() - 4), " (unexpected end of file)"},
      {"wrong checksum", badcrc, " (incorrect data check)"},
      {"garbled data", baddata, " ("},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TempPath("damaged.gz");
    WriteBytes(path, c.bytes);
    CapturedReports reports;
    ktifstream in(path);
    // Cases whose error says "not a gzip file" are refused at open, and the rest open and then
    // fail while being read.
    const bool opens = std::strstr(c.error, "not a gzip") == nullptr;
    ASSERT_EQ(in.IsValid(), opens);
    if (opens) {
      std::string line;
      // Draining by getline must stop at the damage rather than loop.
      while (in.getline(line))
        ;
      EXPECT_TRUE(in.Failed());
      EXPECT_TRUE(in.eof());
      char buf[16];
      EXPECT_EQ(in.read(buf, sizeof buf), 0u);
      EXPECT_FALSE(in.getline(line));
    }
    // Exactly one error is expected, even with the read and getline retries made after the
    // failure.
    ASSERT_EQ(reports.errors.size(), 1u);
    const std::string prefix = std::string("KTPlatform::ktifstream: ") +
                               (opens ? "cannot decompress " : "") + path + c.error;
    EXPECT_EQ(reports.errors[0].compare(0, prefix.size(), prefix), 0) << reports.errors[0];
    std::remove(path.c_str());
  }
}

TEST(KTStreams, UnopenableFilesReportTheReason) {
  const std::string dir = ::testing::TempDir();
  // A path under directories that do not exist, so both open modes fail with ENOENT.
  const std::string missing = TempPath("no/such/dir/file");
  struct Case {
    const char* what;
    std::string path;
    bool output;
    int err;
  };
  const std::vector<Case> cases = {
      {"missing input", missing + ".txt", false, ENOENT},
      {"missing gzip input", missing + ".sdf.gz", false, ENOENT},
      {"directory as input", dir, false, EISDIR},
      {"output in a missing directory", missing + ".txt", true, ENOENT},
      {"gzip output in a missing directory", missing + ".txt.gz", true, ENOENT},
      {"directory as output", dir, true, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedReports reports;
    if (c.output) {
      ktofstream out(c.path);
      EXPECT_FALSE(out.IsValid());
      EXPECT_FALSE(out.write("x", 1));
      EXPECT_FALSE(out.close());
      // The open helper also fails and makes its own report, hence the two identical errors
      // checked below.
      EXPECT_EQ(KTOpenOStream(c.path), nullptr);
    } else {
      ktifstream in(c.path);
      EXPECT_FALSE(in.IsValid());
      std::string line;
      EXPECT_FALSE(in.getline(line));
      EXPECT_EQ(KTOpenIStream(c.path), nullptr);
    }
    const std::string expected = std::string("KTPlatform::") +
                                 (c.output ? "ktofstream" : "ktifstream") + ": cannot open " +
                                 c.path + " (" + std::strerror(c.err) + ")";
    // One report comes from the stream constructor and one from the open helper, each carrying
    // strerror's text for the expected errno.
    EXPECT_EQ(reports.errors, std::vector<std::string>(2, expected));
  }
}

TEST(KTStreams, WriteFailuresAreReportedOnce) {
  // Every write to /dev/full fails with ENOSPC; the link gives it a ".gz" name.
  const std::string full = "/dev/full", fullgz = TempPath("full.gz");
  // The symlink gives /dev/full a ".gz" name so the compressed writer meets the same failure, and
  // if either step fails the test is skipped.
  if (::access(full.c_str(), W_OK) != 0 || ::symlink(full.c_str(), fullgz.c_str()) != 0)
    GTEST_SKIP() << full << " is not usable here";
  // Beyond every library buffer even when compressed, so write() itself fails
  // and close() then fails again without a second report.
  const std::string large = ManyLines(100000);
  // Small text stays buffered until close() meets the failure.
  for (const std::string* path : {&full, &fullgz}) {
    for (const std::string& text : {std::string("x\n"), large}) {
      SCOPED_TRACE(*path + ", " + std::to_string(text.size()) + " bytes");
      CapturedReports reports;
      ktofstream out(*path);
      ASSERT_TRUE(out.IsValid());
      // Writing twice past the first failure must not add a second report.
      out << text << text;
      // close fails both when the data was still buffered and when write had already failed.
      EXPECT_FALSE(out.close());
      EXPECT_TRUE(out.Failed());
      const std::string expected = "KTPlatform::ktofstream: cannot write " + *path + " (" +
                                   std::strerror(ENOSPC) + ")";
      EXPECT_EQ(reports.errors, std::vector<std::string>{expected});
    }
  }
  std::remove(fullgz.c_str());
}

TEST(KTStreams, LineLimitsThatHoldNothingAreReported) {
  CapturedReports reports;
  ktisstream in("abc\n");
  char buf[1] = {'z'};
  // A one-byte buffer holds only the terminator, so the call fails and reports, but still leaves
  // an empty string in buf.
  EXPECT_FALSE(in.getline(buf, 1));
  EXPECT_EQ(buf[0], '\0');
  // A size of zero also fails with a report.
  EXPECT_FALSE(in.getline(buf, 0));
  std::string line = "old";
  EXPECT_FALSE(in.getline(line, 0));
  // The string form clears its output even when it fails.
  EXPECT_TRUE(line.empty());
  ASSERT_EQ(reports.errors.size(), 3u);
  EXPECT_NE(reports.errors[0].find("KTPlatform::ktistream::getline: "), std::string::npos);
  // None of the refused calls consumed input, so the first line is still there.
  EXPECT_TRUE(in.getline(line));
  EXPECT_EQ(line, "abc");
}

TEST(KTStreams, NumbersPrintInShortestExactForm) {
  struct FloatCase {
    float value;
    const char* text;
  };
  // Each float prints with the fewest digits that read back exactly: 3.14159265f needs eight, as
  // "3.1415927", and the smallest subnormal 1.4e-45f needs one, as "1e-45". Exponents keep at
  // least two digits, as in "1e-07".
  for (const FloatCase& c : std::vector<FloatCase>{{0.5f, "0.5"},
                                                   {2.0f, "2"},
                                                   {1.7f, "1.7"},
                                                   {-1.0f, "-1"},
                                                   {0.1f, "0.1"},
                                                   {0.0f, "0"},
                                                   {3.14159265f, "3.1415927"},
                                                   {16777216.0f, "16777216"},
                                                   {1e-7f, "1e-07"},
                                                   {3.4028235e38f, "3.4028235e+38"},
                                                   {1.4e-45f, "1e-45"}}) {
    ktosstream out;
    out << c.value;
    EXPECT_EQ(out.str(), c.text) << c.text;
    float back = 0.0f;
    EXPECT_TRUE(KTSystem::KTStringToNumber(out.str(), back)) << c.text;
    EXPECT_EQ(back, c.value) << c.text;
  }
  float tooLarge = 0.0f;
  // 3.5e+38 lies above the largest float, 3.4028235e38, so the conversion must fail.
  EXPECT_FALSE(KTSystem::KTStringToNumber("3.5e+38", tooLarge));
  struct DoubleCase {
    double value;
    const char* text;
  };
  for (const DoubleCase& c : std::vector<DoubleCase>{{0.1, "0.1"},
                                                     {2.0, "2"},
                                                     {1.0 / 3.0, "0.3333333333333333"},
                                                     {0.1 + 0.2, "0.30000000000000004"},
                                                     {double(1.7f), "1.7000000476837158"},
                                                     {-1e100, "-1e+100"},
                                                     {5e-324, "5e-324"}}) {
    ktosstream out;
    out << c.value;
    EXPECT_EQ(out.str(), c.text) << c.text;
  }

  ktosstream integers;
  // A null const char* prints nothing, so "s" and "t" come out adjacent as "st".
  integers << INT_MIN << ' ' << UINT_MAX << ' ' << LONG_MIN << ' ' << ULONG_MAX << ' '
           << std::string("s") << static_cast<const char*>(nullptr) << "t" << ktendl;
  EXPECT_EQ(integers.str(), "-2147483648 4294967295 -9223372036854775808 "
                            "18446744073709551615 st\n");

  // Every printed float reads back bit for bit, across all exponents.
  for (std::uint64_t bits = 0; bits < 0x7f800000u; bits += 9973) {
    float value;
    const auto pattern = static_cast<std::uint32_t>(bits);
    std::memcpy(&value, &pattern, sizeof value);
    ktosstream out;
    out << value;
    // strtof checks the round trip here, so the printed text must also suit the C library's
    // parser.
    ASSERT_EQ(std::strtof(out.str().c_str(), nullptr), value) << out.str();
  }
}

} // namespace
