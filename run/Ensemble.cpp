/*
 * Checks an ensemble plan, then runs it on the fast or exact engine while writing the fates table
 * and the PNG pictures around the run. Each form that takes an EnsemblePlan resolves it with the
 * user's decimal separator and hands it to the ResolvedPlan form. RunEnsemble checks the plan and
 * opens its output files before the run. It passes each particle's end to the fates file and the
 * particle sink, then the summary to its sink, then encodes the pictures from the views.
 */
#include "run/Ensemble.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "output/PlotViews.h"
#include "output/PngWriter.h"
#include "run/ExactEnsemble.h"
#include "run/FastEnsemble.h"
#include "run/FatesTable.h"
#include "run/HeadlessViews.h"
#include "run/OutputFile.h"
#include "run/OutputPaths.h"
#include "text/DecimalSeparator.h"

namespace velmora {

namespace {

// A range past the run's N (count). A particle count that is no integer is left to the run,
// which fails on it as the window does.
std::string RangeBeyondTheRun(const EnsemblePlan& plan, const ResolvedField& count) {
  if (!plan.range || !count.IsNumber()) return {};
  const int n = count.Integer();
  // Only the range's last particle is compared with N: a plan range of 5:12 with N of 10 gives
  // "range 5:12 is outside the run's particles 1 to 10".
  if (plan.range->last <= n) return {};
  return "range " + std::to_string(plan.range->first) + ":" +
         std::to_string(plan.range->last) + " is outside the run's particles 1 to " +
         std::to_string(n);
}

std::string PlanProblem(const EnsemblePlan& plan, const ResolvedField& count) {
  // The first problem found is the one returned, so the SIMD environment is checked only for the
  // fast engine and only when no two outputs share a file.
  if (plan.engine == Engine::Fast && plan.trajectories)
    return "--engine fast writes no trajectory files: it needs --no-trajectories";
  std::string problem = SameFileConflict(plan);
  if (problem.empty() && plan.engine == Engine::Fast) problem = SimdEnvironmentProblem();
  if (problem.empty()) problem = RangeBeyondTheRun(plan, count);
  return problem;
}

void ThrowProblem(const ResolvedPlan& plan) {
  const std::string problem = EnsemblePlanProblem(plan);
  if (!problem.empty()) throw std::invalid_argument(problem);
}

}  // namespace

std::string EnsemblePlanProblem(const EnsemblePlan& plan) {
  // Only the particle count matters here, and it reads no separator.
  return PlanProblem(plan, ResolvedField(Field::NumParticle, plan.particles, '.'));
}

std::string EnsemblePlanProblem(const ResolvedPlan& plan) {
  return PlanProblem(plan.Plan(), plan[Field::NumParticle]);
}

EnsembleSummary RunEnsemble(const EnsemblePlan& plan, const EnsembleSinks& sinks) {
  return RunEnsemble(ResolvedPlan(plan, UserDecimalSeparator()), sinks);
}

EnsembleSummary RunEnsemble(const ResolvedPlan& resolved, const EnsembleSinks& sinks) {
  ThrowProblem(resolved);
  const EnsemblePlan& plan = resolved.Plan();
  const char separator = resolved.Separator();
  const bool fast = plan.engine == Engine::Fast;
  std::unique_ptr<OutputFile> fates;
  // Indexed as kPictures; a slot left null writes no picture.
  std::unique_ptr<OutputFile> pictures[3];
  try {
    // The run's own files are created before the run, so a bad path costs no run.
    if (!plan.fates.empty())
      fates = std::make_unique<OutputFile>(InDirectory(plan.directory, plan.fates));
    // The fast engine has no live main view to leave.
    if (!plan.pngPrefix.empty()) {
      const std::string prefix = InDirectory(plan.directory, plan.pngPrefix);
      for (int k = 0; k < 3; ++k)
        if (!fast || kPictures[k].view != View::Image3)
          pictures[k] = std::make_unique<OutputFile>(prefix + kPictures[k].suffix);
    }
    // The header goes in only once every output file has opened.
    if (fates) fates->Write(FatesHeader());

    HeadlessViewHost viewHost(separator);
    std::optional<PlotViews> ownViews;
    PlotViews* views = sinks.views;
    // Views of its own are made only when pictures are asked for and the caller gave none, so
    // views is never null where a picture is written.
    if (!views && !plan.pngPrefix.empty()) views = &ownViews.emplace(viewHost);
    // A particle's fates row is written before the caller's particle sink sees it.
    const std::function<void(const ParticleEnd&)> each = [&](const ParticleEnd& end) {
      if (fates) fates->Write(FatesRow(end));
      if (sinks.particle) sinks.particle(end);
    };
    const EnsembleSummary summary =
        fast ? RunFastEnsemble(resolved, sinks, each, views)
             : RunExactEnsemble(resolved, sinks, each, views);
    // The fates file is closed before the summary sink is called, and the pictures come from the
    // views only after the whole run.
    if (fates) fates->Close();
    if (sinks.summary) sinks.summary(summary);
    for (int k = 0; k < 3; ++k) {
      if (!pictures[k]) continue;
      pictures[k]->Write(EncodePng(views->PictureOf(kPictures[k].view)));
      pictures[k]->Close();
    }
    return summary;
  } catch (...) {
    // Picture files opened so far are discarded before the exception goes on to the caller.
    for (auto& picture : pictures)
      if (picture) picture->Discard();
    throw;
  }
}

void CheckEnsembleSetUp(const EnsemblePlan& plan) {
  CheckEnsembleSetUp(ResolvedPlan(plan, UserDecimalSeparator()));
}

void CheckEnsembleSetUp(const ResolvedPlan& plan) {
  ThrowProblem(plan);
  // After the shared plan check, the chosen engine checks its own set-up.
  if (plan.Plan().engine == Engine::Fast)
    CheckFastSetUp(plan);
  else
    CheckExactSetUp(plan);
}

}  // namespace velmora
