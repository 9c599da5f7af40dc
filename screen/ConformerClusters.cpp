// Conformer clustering by a greedy chain of heads: each head collects every
// conformer still unplaced that overlays onto it at least as well as the
// threshold, and the unplaced conformer least like it heads the next
// cluster, so successive heads spread over the molecule's shapes.
#include "ktshape/teskdb.h"

#include "ktshape/legacy.h"
#include "ktshape/results.h"
#include "platform/system/Iterators.h"
#include "platform/system/Throw.h"

#include <cmath>
#include <memory>
#include <vector>

namespace KTShape {

using KTChem::KTConfBase;
using KTChem::KTMCMolBase;

namespace {

unsigned RefConfTag() {
  static const unsigned tag = KTSystem::KTGetTag("ref conf");
  return tag;
}

unsigned SimConfTag() {
  static const unsigned tag = KTSystem::KTGetTag("sim conf");
  return tag;
}

// Markers of an earlier clustering would make every conformer look placed.
void ClearClusterMarkers(const KTMCMolBase& mol) {
  for (KTConfBase* conf : mol.GetConfs()) {
    conf->DeleteData(RefConfTag());
    conf->DeleteData(SimConfTag());
  }
}

bool Placed(const KTConfBase& conf) { return conf.HasData(RefConfTag()) || conf.HasData(SimConfTag()); }

// One conformer as a molecule of its own, as the overlay engine takes it.
KTChem::KTMol ConformerAsMolecule(KTMCMolBase& mol, const KTConfBase* conf) {
  const KTConfBase* active = &mol.GetActive();
  mol.SetActive(conf);
  KTChem::KTMol single{KTChem::KTGraphMol(mol)};
  mol.SetActive(active);
  return single;
}

// The best TanimotoCombo of fit overlaid on the engine's reference; 0 when
// the overlay gives no finite score, so that the conformer is still placed
// (a NaN would neither join a cluster nor head one).
float BestTanimotoCombo(KTBestOverlay& engine, const KTChem::KTMol& fit) {
  std::unique_ptr<KTSystem::KTIterBase<KTBestOverlayResults>> results(engine.Overlay(fit));
  KTSystem::KTIterBase<KTBestOverlayScore>* ranked = nullptr;
  if (!results || !KTSortOverlayScores(ranked, *results, KTHighestTanimotoCombo(), 1, false))
    return 0.0f;
  const KTSystem::KTIter<KTBestOverlayScore> best(ranked);
  return best && std::isfinite(best->GetTanimotoCombo()) ? best->GetTanimotoCombo() : 0.0f;
}

// Appends to order, as members of the head at headPosition, the unplaced
// conformers whose score against the head reaches threshold; returns the
// unplaced conformer least like the head (the first of equals), or null when
// none is left.
KTConfBase* GatherCluster(KTMCMolBase& mol, KTBestOverlay& engine, unsigned headPosition, double threshold,
                          std::vector<KTConfBase*>& order) {
  float lowest = 10.0f;
  KTConfBase* next = nullptr;
  for (KTConfBase* conf : mol.GetConfs()) {
    if (Placed(*conf))
      continue;
    const float score = BestTanimotoCombo(engine, ConformerAsMolecule(mol, conf));
    if (score >= threshold) {
      conf->SetData(SimConfTag(), headPosition);
      order.push_back(conf);
      KTSystem::KTThrow::Debug("%u sim %.2f", conf->GetIdx(), score);
      continue;
    }
    KTSystem::KTThrow::Debug("%u not sim %.2f", conf->GetIdx(), score);
    if (score < lowest) {
      lowest = score;
      next = conf;
    }
  }
  return next;
}

} // namespace

unsigned ClusterConfs(KTMCMolBase& mol, double threshold, KTPlatform::ktostream& progress) {
  if (!mol || std::isnan(threshold)) {
    KTSystem::KTThrow::Error("ClusterConfs: cannot cluster %s (%s); it is left as it was", mol.GetTitle().c_str(),
                             !mol ? "no atoms" : "the threshold is not a number");
    return 0;
  }
  // The engine first: its one-time deprecation warning must not split the
  // progress line.
  KTBestOverlay engine;
  engine.SetColorForceField(KTColorFFType::ImplicitMillsDean);
  engine.SetColorOptimize(true);
  progress << mol.GetTitle() << KTPlatform::ktendl << mol.NumConfs() << " -> ";
  progress.flush();
  ClearClusterMarkers(mol);

  std::vector<KTConfBase*> order;
  unsigned clusters = 0;
  for (KTConfBase* head = &mol.GetActive(); head != nullptr;) {
    ++clusters;
    order.push_back(head);
    head->SetData(RefConfTag(), true);
    const auto position = static_cast<unsigned>(order.size() - 1);
    engine.SetRefMol(ConformerAsMolecule(mol, head));
    KTSystem::KTThrow::Debug("new ref %u -> %u", head->GetIdx(), position);
    head = GatherCluster(mol, engine, position, threshold, order);
  }
  KTSystem::KTThrow::Debug("%u ref confs found", clusters);
  mol.OrderConfs(order);
  mol.Sweep();
  // The count ends the progress line, so the next title starts a line of its own.
  progress << clusters << KTPlatform::ktendl;
  progress.flush();
  return clusters;
}

} // namespace KTShape
