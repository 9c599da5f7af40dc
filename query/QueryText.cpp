// The text form of shape queries: one record per line, blocks for the custom
// force field and the shape grid.
#include "ktshape/queryio.h"

#include "platform/system/GridText.h"
#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

#include <memory>

namespace KTShape {

namespace {

using KTSystem::KTGaussianBase;

// Lines are read in pieces of at most this many bytes (terminator included),
// so the writer keeps every line it emits shorter.
constexpr std::size_t lineLimit = 1024;
const std::string titleKeyword = "TITLE ";

unsigned MolecularTag() {
  static const unsigned tag = KTSystem::KTGetTag("molecular");
  return tag;
}

std::string Fixed(double value) { return KTSystem::KTNumberToString(static_cast<float>(value), 'f', 6); }

// x y z prefactor width, the fields every Gaussian record starts with.
std::string CommonFields(const KTGaussianBase& g) {
  return Fixed(g.GetX()) + " " + Fixed(g.GetY()) + " " + Fixed(g.GetZ()) + " " + Fixed(g.GetPrefactor()) + " " +
         Fixed(g.GetWidth());
}

const char* MolecularField(const KTGaussianBase& g) { return g.GetData<bool>(MolecularTag()) ? "1" : "0"; }

// A title holding a line break, or longer than a line can carry, would come
// back as a record of its own and fail the read: such a title is written on
// one line, cut to fit.
std::string TitleLine(const std::string& title) {
  std::string line = titleKeyword + title;
  for (char& c : line)
    if (c == '\n' || c == '\r')
      c = ' ';
  if (line.size() > lineLimit - 1)
    line.resize(lineLimit - 1);
  if (line != titleKeyword + title)
    KTSystem::KTThrow::Warning("KTWriteAsciiShapeQuery: the title \"%.40s...\" does not fit on one line; it is "
                               "written with its line breaks as spaces and cut to %u characters",
                               title.c_str(), static_cast<unsigned>(lineLimit - 1 - titleKeyword.size()));
  return line;
}

// Built-in Mills-Dean force fields are written as their number; anything else
// as its full text. The number stands only for the whole built-in: a force
// field that merely agrees with it as far as it goes (an empty one, one with
// an interaction removed) would read back as the full built-in.
unsigned ForceFieldNumber(const KTColorForceField& cff) {
  if (KTSameColorForceField(cff, KTImplicitMillsDean()))
    return KTColorFFType::ImplicitMillsDean;
  if (KTSameColorForceField(cff, KTExplicitMillsDean()))
    return KTColorFFType::ExplicitMillsDean;
  return KTColorFFType::Custom;
}

void WriteLine(KTPlatform::ktostream& out, const std::string& line) { out << line << KTPlatform::ktendl; }

void WriteGaussians(KTPlatform::ktostream& out, KTSystem::KTIterBase<const KTGaussianBase>* gaussians, bool color) {
  std::unique_ptr<KTSystem::KTIterBase<const KTGaussianBase>> it(gaussians);
  for (; it && it->IsValid(); it->Next()) {
    const KTGaussianBase& g = it->Current();
    WriteLine(out, (color ? "COLORGAUSS " : "SHAPEGAUSS ") + CommonFields(g) +
                       (color ? " " + std::to_string(g.GetColorType()) : std::string()) + " " + MolecularField(g));
  }
}

void WriteBlock(KTPlatform::ktostream& out, const char* keyword, std::string body, const char* endMarker) {
  if (!body.empty() && body.back() != '\n')
    body += KTPlatform::ktendl;
  out << keyword << KTPlatform::ktendl << body << endMarker << KTPlatform::ktendl;
}

// ParseBlock with the number of lines it read, for line numbers in messages.
// Block lines are read whole, not in pieces of the record-line limit: the
// force-field writer expands SMARTS macros into lines of several thousand
// characters, and a line cut in two would no longer parse.
bool CollectBlock(KTPlatform::ktistream& in, std::string& block, const std::string& endMarker, unsigned& lines) {
  block.clear();
  std::string line;
  while (in.getline(line)) {
    ++lines;
    if (KTSystem::KTToUpper(line.substr(0, endMarker.size())) == endMarker)
      return true;
    if (!block.empty())
      block += '\n';
    block += line;
  }
  return false;
}

// The state of one KTReadAsciiShapeQuery call.
class TextReader {
public:
  TextReader(KTPlatform::ktistream& in, KTShapeQuery& query) : in_(in), query_(query) {}

  // Takes every line of the query; the first has been read into `line`.
  bool Read(std::string line) {
    do {
      ++lineNumber_;
      if (line.empty() || line[0] == '#')
        continue;
      switch (Take(line)) {
      case Outcome::Next:
        break;
      case Outcome::EndOfQuery:
        return true;
      case Outcome::Failed:
        return false;
      }
    } while (NextLine(line));
    // A read error is not the end of the query: what was read may be cut short.
    return taken_ && !in_.Failed();
  }

private:
  enum class Outcome { Next, EndOfQuery, Failed };

  bool NextLine(std::string& line) {
    char buffer[lineLimit];
    if (!in_.getline(buffer, lineLimit))
      return false;
    line = buffer;
    return true;
  }

  Outcome Take(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string keyword =
        space == std::string::npos ? line : KTSystem::KTToUpper(line.substr(0, space));
    const std::string text = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (keyword.empty()) {
      KTSystem::KTThrow::Warning("Unknown token beginning of line %u.", lineNumber_);
      return Outcome::Failed;
    }
    if (keyword == "ENDQUERY")
      return Outcome::EndOfQuery;
    if (keyword == "TITLE" && titleTaken_) {
      KTSystem::KTThrow::Warning("Duplicate title record found.  Skipping.");
      return Outcome::Next;
    }
    if (keyword == "FORCEFIELD" && forceFieldTaken_) {
      KTSystem::KTThrow::Warning("Duplicate FORCEFIELD record found.  Skipping.");
      return Outcome::Next;
    }
    if (!TakeRecord(keyword, text))
      return Outcome::Failed;
    taken_ = true;
    return Outcome::Next;
  }

  bool TakeRecord(const std::string& keyword, const std::string& text) {
    if (keyword == "COLORGAUSS" || keyword == "SHAPEGAUSS")
      return TakeGaussian(text, keyword == "COLORGAUSS");
    if (keyword == "CUSTOMCOLORFORCEFIELD") {
      KTPlatform::ktisstream block(Block("ENDFORCEFIELD"));
      KTColorForceField cff;
      cff.Init(block);
      query_.SetColorForceField(cff);
      return true;
    }
    if (keyword == "COLORGRID" || keyword == "SHAPEGRID") {
      KTPlatform::ktisstream block(Block("ENDGRID"));
      KTSystem::KTScalarGrid grid;
      KTSystem::KTReadAsciiGrid(block, grid);
      if (keyword == "SHAPEGRID")
        query_.SetShapeGrid(grid);
      return true;
    }
    if (keyword == "FORCEFIELD")
      return TakeForceField(text);
    if (keyword == "TITLE") {
      titleTaken_ = true;
      return query_.SetTitle(text);
    }
    KTSystem::KTThrow::Warning("Unknown token reading line %u", lineNumber_);
    return false;
  }

  bool TakeGaussian(const std::string& text, bool color) {
    KTGaussianBase g;
    if (!ParseGaussian(text, g, color)) {
      KTSystem::KTThrow::Warning("Unable to parse gaussian at line %u", lineNumber_);
      return false;
    }
    if (color)
      query_.AddColorGaussian(g);
    else
      query_.AddShapeGaussian(g);
    return true;
  }

  bool TakeForceField(const std::string& text) {
    unsigned type = 0;
    if (!KTSystem::KTStringToNumber(text, type)) {
      KTSystem::KTThrow::Warning("Unable to parse FORCEFIELD record at line %u", lineNumber_);
      return false;
    }
    KTColorForceField cff;
    cff.Init(type);
    query_.SetColorForceField(cff);
    forceFieldTaken_ = true;
    return true;
  }

  std::string Block(const std::string& endMarker) {
    std::string block;
    CollectBlock(in_, block, endMarker, lineNumber_);
    return block;
  }

  KTPlatform::ktistream& in_;
  KTShapeQuery& query_;
  unsigned lineNumber_ = 0;
  bool taken_ = false, titleTaken_ = false, forceFieldTaken_ = false;
};

} // namespace

bool KTWriteAsciiShapeQuery(KTPlatform::ktostream& out, const KTShapeQueryBase& query) {
  WriteLine(out, TitleLine(query.GetTitle()));
  const KTColorForceField* cff = query.GetColorForceField();
  const unsigned cffNumber = cff ? ForceFieldNumber(*cff) : KTColorFFType::Undefined;
  if (cff)
    WriteLine(out, "FORCEFIELD " + std::to_string(cffNumber));
  WriteGaussians(out, query.GetShapeGaussians(), false);
  WriteGaussians(out, query.GetColorGaussians(), true);
  if (cffNumber == KTColorFFType::Custom) {
    KTPlatform::ktosstream text;
    cff->Write(text);
    WriteBlock(out, "CUSTOMCOLORFORCEFIELD", text.str(), "ENDFORCEFIELD");
  }
  // A grid that has no text form (a value that is not finite) is left out,
  // after the grid writer's error, rather than written as an empty block.
  KTPlatform::ktosstream grid;
  if (query.HasShapeGrid() && KTSystem::KTWriteAsciiGrid(grid, query.GetShapeGrid()))
    WriteBlock(out, "SHAPEGRID", grid.str(), "ENDGRID");
  return true;
}

bool KTReadAsciiShapeQuery(KTPlatform::ktistream& in, KTShapeQuery& query) {
  // The first line is read before anything changes, so a query read past the
  // end of its stream stays as it was.
  char first[lineLimit];
  if (!in.getline(first, lineLimit))
    return false;
  query.Clear();
  return TextReader(in, query).Read(first);
}

bool ParseGaussian(const std::string& fields, KTGaussianBase& out, bool isColor) {
  const std::vector<std::string> tokens = KTSystem::KTTokenize(fields, " \t\n");
  if (tokens.size() != (isColor ? 7u : 6u))
    return false;
  float v[5];
  for (int i = 0; i < 5; ++i)
    if (!KTSystem::KTStringToNumber(tokens[i], v[i]))
      return false;
  unsigned colorType = 0;
  int molecular = 0;
  if ((isColor && !KTSystem::KTStringToNumber(tokens[5], colorType)) ||
      !KTSystem::KTStringToNumber(tokens.back(), molecular))
    return false;
  out.SetCenter(v[0], v[1], v[2]);
  out.SetPrefactor(v[3]);
  out.SetWidth(v[4]);
  if (isColor)
    out.SetColorType(colorType);
  out.SetData(MolecularTag(), molecular != 0);
  return true;
}

bool ParseBlock(KTPlatform::ktistream& in, std::string& block, std::string endMarker) {
  unsigned lines = 0;
  return CollectBlock(in, block, endMarker, lines);
}

} // namespace KTShape
