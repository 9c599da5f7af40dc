// ktshape cluster: groups the conformers of each molecule of a file by
// shape-and-colour similarity and writes them cluster by cluster, each
// conformer marked with its cluster.
#include "Commands.h"
#include "MoleculeInput.h"
#include "Outputs.h"

#include "ktshape/teskdb.h"
#include "platform/chem/MolStreams.h"
#include "platform/system/Strings.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace KTShapeTool {

namespace {

const char* const commandName = "cluster";
// Conformers of drug-sized molecules mostly score 1.2 to 1.8 against each
// other: at 1.2 nearly all fall into one cluster, at 1.4 about one in three
// heads a cluster.
constexpr double defaultThreshold = 1.4;

// Swallows the library's per-molecule progress lines under --quiet.
class DiscardStream : public KTPlatform::ktostream {
public:
  bool IsValid() const override { return true; }
  bool write(const void*, std::size_t) override { return true; }
};

bool ReadThreshold(const Arguments& args, double& threshold) {
  threshold = defaultThreshold;
  if (!args.Has("--threshold"))
    return true;
  if (KTSystem::KTStringToNumber(args.Get("--threshold"), threshold) && std::isfinite(threshold))
    return true;
  PrintError(commandName, "--threshold takes a number, a TanimotoCombo from 0 to 2 (got \"" +
                              args.Get("--threshold") + "\")");
  return false;
}

// SD data of the clustering on every conformer, now in cluster order: the
// cluster number (from 1), whether it heads its cluster, and the conformer
// index (0-based, in input order) of its head. A member names its head by
// position ("sim conf"), and heads come before their members.
void MarkClusters(const KTChem::KTMCMolBase& mol) {
  const std::vector<KTChem::KTConfBase*> confs = mol.GetConfs();
  std::map<unsigned, unsigned> clusterOfHead; // head position -> cluster number
  for (unsigned position = 0; position < confs.size(); ++position) {
    KTChem::KTConfBase& conf = *confs[position];
    const bool head = conf.GetData<bool>("ref conf");
    const unsigned headPosition = head ? position : conf.GetData<unsigned>("sim conf");
    if (head)
      clusterOfHead.emplace(position, static_cast<unsigned>(clusterOfHead.size() + 1));
    KTChem::KTSetSDData(conf, "Cluster", std::to_string(clusterOfHead[headPosition]));
    KTChem::KTSetSDData(conf, "ClusterHead", head ? "1" : "0");
    KTChem::KTSetSDData(conf, "ClusterHeadIdx", std::to_string(confs[headPosition]->GetIdx()));
  }
}

int Run(const Arguments& args) {
  if (!args.Has("--in") || !args.Has("--out")) {
    PrintError(commandName, "--in FILE and --out FILE are required (see ktshape cluster --help)");
    return exitUsage;
  }
  double threshold = defaultThreshold;
  if (!ReadThreshold(args, threshold))
    return exitUsage;
  const std::string input = args.Get("--in");
  KTChem::ktmolistream in;
  if (!in.open(input))
    return exitUsage; // the stream has said why
  std::string error;
  AtomicMolWriter out;
  if (!out.Open(args.Get("--out"), error)) {
    PrintError(commandName, error);
    return exitUsage;
  }
  const bool quiet = args.Has("--quiet");
  DiscardStream discard;
  KTPlatform::ktostream& progress = quiet ? discard : KTPlatform::kterr();

  KTChem::KTMol mol;
  unsigned long molecules = 0, conformers = 0, clusters = 0;
  SkipLog skipped;
  while (KTChem::KTReadMolecule(in, mol)) {
    const std::string reason = UnusableReason(mol);
    if (!reason.empty()) {
      skipped.Add(mol.GetTitle(), in.NumRecords(), input, reason);
      continue;
    }
    clusters += KTShape::ClusterConfs(mol, threshold, progress);
    MarkClusters(mol);
    if (!out.Write(mol)) {
      PrintError(commandName, "cannot write " + args.Get("--out"));
      return exitFailure;
    }
    ++molecules;
    conformers += mol.NumConfs();
  }
  if (in.Failed())
    return exitUsage;
  if (molecules == 0) {
    PrintError(commandName, skipped.NothingDone("no molecule of " + input + " could be clustered"));
    return exitUsage;
  }
  if (!out.Commit(error)) {
    PrintError(commandName, error);
    return exitFailure;
  }
  skipped.Report(commandName, quiet, molecules, "molecules clustered", in.NumSkipped());
  if (!quiet)
    std::fprintf(stderr, "ktshape cluster: %lu molecules, %lu conformers in %lu clusters\n", molecules, conformers,
                 clusters);
  return exitOk;
}

} // namespace

const Command& ClusterCommand() {
  static const Command command = [] {
    Command c{commandName,
              "Clusters the conformers of each molecule of a file by shape and colour and writes them cluster\n"
              "by cluster. The first conformer heads the first cluster; every conformer not yet placed whose\n"
              "best overlay onto the head reaches the threshold TanimotoCombo (shape plus colour Tanimoto,\n"
              "0 to 2; implicit force field, colour optimised) joins it, and the least similar of the rest\n"
              "heads the next cluster. Each written conformer carries the SD data Cluster (its cluster, from\n"
              "1), ClusterHead (1 for a head, else 0) and ClusterHeadIdx (the 0-based position in the input of\n"
              "its cluster's head). stderr gets each title with \"conformers -> clusters\" and a summary.",
              {{"--in", "FILE", "multi-conformer molecules (.sdf, .sdf.gz, .mol2; consecutive records with one "
                                "title and connection table are conformers of one molecule)"},
               {"--out", "FILE", "the molecules with their conformers in cluster order (.sdf, .mol2, .smi, "
                                 "gzipped with .gz); written only when complete"},
               {"--threshold", "X",
                "TanimotoCombo a conformer needs against a head to join its cluster (default 1.4; above 2 "
                "every conformer is its own cluster, 0 puts all in one)"}},
              Run};
    AddStandardOptions(c, "do not print the progress lines, warnings and the summary");
    return c;
  }();
  return command;
}

} // namespace KTShapeTool
