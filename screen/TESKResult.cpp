/*
 * Builds the output molecule of one hit. InitConf copies the fit molecule with the scored
 * conformer's coordinates and SD data, moves it onto the reference with the score's transform, and
 * tags it with the score values as SD data. overlayConf_ holds that best conformer alone.
 * overlayConfs_ starts as the same molecule and gains one transformed, tagged conformer for each
 * AddScore call. AddScore on an empty result falls back to InitConf.
 */
#include "ktshape/screen.h"

#include "platform/system/Strings.h"
#include "platform/system/Throw.h"

#include <cmath>

namespace KTShape {

namespace {

const KTChem::KTConfBase* FitConformer(const KTBestOverlayScore& score, const KTChem::KTMCMolBase& mol,
                                       const char* method) {
  const KTChem::KTConfBase* conf = mol.GetConf(score.GetFitConfIdx());
  // Callers treat a null conformer as failure and return false.
  if (conf == nullptr)
    KTSystem::KTThrow::Error("KTTESKResult::%s: molecule \"%s\" has no conformer %u; give the molecule the score "
                             "was computed on",
                             method, mol.GetTitle().c_str(), score.GetFitConfIdx());
  return conf;
}

// A hit conformer is named after its molecule and conformer, so that the
// conformers of one molecule stay apart in an output file.
std::string ConformerTitle(const KTChem::KTMolBase& mol, const KTBestOverlayScore& score) {
  // For a molecule titled X, conformer 3 is titled X_3.
  return mol.GetTitle() + "_" + std::to_string(score.GetFitConfIdx());
}

} // namespace

bool KTTESKResult::InitConf(const KTBestOverlayScore& score, const KTChem::KTMCMolBase& mol) {
  const KTChem::KTConfBase* conf = FitConformer(score, mol, "InitConf");
  if (conf == nullptr)
    return false;
  score_ = score;
  overlayConf_ = mol;
  overlayConf_.SetCoords(conf->GetCoords());
  // The SD data of the scored conformer replaces that of the active conformer, so the tags written
  // below sit beside that conformer's own data.
  overlayConf_.GetActive().GetSDData() = conf->GetSDData();
  overlayConf_.SetTitle(ConformerTitle(mol, score));
  overlayConf_.GetActive().SetTitle(overlayConf_.GetTitle());
  // Applied only after the scored conformer's coordinates are in place, so the transform moves
  // that conformer.
  score.Transform(overlayConf_);
  TagScores(overlayConf_, score);
  // Copied after tagging, so overlayConfs_ starts with the same coordinates, titles and tags.
  overlayConfs_ = overlayConf_;
  return true;
}

bool KTTESKResult::AddScore(const KTBestOverlayScore& score, const KTChem::KTMCMolBase& mol) {
  // No first conformer yet, so this score becomes the best one.
  if (!overlayConf_)
    return InitConf(score, mol);
  const KTChem::KTConfBase* source = FitConformer(score, mol, "AddScore");
  if (source == nullptr)
    return false;
  KTChem::KTConfBase* conf = overlayConfs_.NewConf(source->GetCoords());
  conf->SetTitle(ConformerTitle(mol, score));
  conf->GetSDData() = source->GetSDData();
  score.Transform(*conf);
  // TagScores writes on the active conformer; the best stays active.
  KTChem::KTConfBase* best = &overlayConfs_.GetActive();
  overlayConfs_.SetActive(conf);
  TagScores(overlayConfs_, score);
  overlayConfs_.SetActive(best);
  return true;
}

void KTTESKResult::TagScores(KTChem::KTMolBase& mol, const KTBestOverlayScore& score) const {
  SetConfData(mol, "RefConfIdx", score.GetRefConfIdx());
  SetConfData(mol, "FitConfIdx", score.GetFitConfIdx());
  SetConfData(mol, "RefSelfOverlap", score.GetRefSelfOverlap());
  SetConfData(mol, "FitSelfOverlap", score.GetFitSelfOverlap());
  SetConfData(mol, "Overlap", score.GetOverlap());
  SetConfData(mol, "ShapeTanimoto", score.GetShapeTanimoto());
  // A fit without colour atoms (shape-only screening) has no colour scores
  // worth writing.
  if (std::fabs(score.GetFitSelfColor()) <= 0.001f)
    return;
  SetConfData(mol, "RefSelfColor", score.GetRefSelfColor());
  SetConfData(mol, "FitSelfColor", score.GetFitSelfColor());
  SetConfData(mol, "ColorScore", score.GetColorScore());
  SetConfData(mol, "ColorTanimoto", score.GetColorTanimoto());
}

void KTTESKResult::SetConfData(KTChem::KTMolBase& mol, const std::string& tag, double value) const {
  // Fixed notation with six decimals: 0.5 becomes "0.500000", and a conformer index of 3 is
  // written as "3.000000".
  KTChem::KTSetSDData(mol, tag, KTSystem::KTNumberToString(value, 'f', 6));
}

} // namespace KTShape
