#include "model/TrajectoryRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "model/FloatingPoint.h"
#include "model/ForceModel.h"
#include "model/ModelTerms.h"
#include "model/SemiImplicitEuler.h"

namespace velmora {

namespace {

// The release height ratio is converted anew at each use. Event processing may have
// left flags behind that are no error of the run, hence the clearing.
double ReadReleaseHeight(RunHost& host) {
  ClearFloatingPointErrors();
  return ReleaseHeight(host.RealField(Field::InitPosition));
}

}  // namespace

const char* FateName(ParticleFate fate) {
  switch (fate) {
    case ParticleFate::LowerPlate: return "lower_plate";
    case ParticleFate::UpperPlate: return "upper_plate";
    case ParticleFate::TimeLimit: return "time_limit";
    case ParticleFate::XLimit: break;
  }
  return "x_limit";
}

std::string PercentText(int i, int n) {
  // The division comes first, in extended precision; halves go to the even neighbour.
  const long double q = static_cast<long double>(i) / n;
  const long double p = q * 100;
  return std::to_string(static_cast<long long>(std::nearbyint(p))) + "%";
}

RunValues SetUpRun(RunHost& host, RunViews& views, TrajectoryStore& store) {
  ClearFloatingPointErrors();
  host.SetRunCaption("Stop");
  host.SetDetailsEnabled(false);
  views.FrameViews();
  host.SetProgressVisible(true);

  RunValues run;
  run.n = host.IntegerField(Field::NumParticle);
  host.SetProgressMax(run.n);
  const double d = DiameterMetres(host.RealField(Field::DiameterEdit));
  run.dt = TimeStep(d, host.RealField(Field::DensityEdit));
  run.tMax = TimeLimit(run.dt);

  store.CreateTrajectoryFiles();

  run.y0 = ReadReleaseHeight(host);
  views.ShowHeightWindow(run.y0);
  return run;
}

ParticleEnd TraceParticle(RunHost& host, RunViews& views, TrajectoryStore& store,
                          RandomGenerator& random, const RunValues& run, int i) {
  store.WriteZoneLine();
  host.SetProgressPosition(i);
  host.SetPercentText(PercentText(i, run.n));
  random.StartParticle(i);

  ParticleState s;
  s.y = ReadReleaseHeight(host);
  views.StartTraces(run.y0);
  ParticleEnd end;
  end.particle = i;
  end.yMax = end.yMin = run.y0;
  const double dt = run.dt;
  const double tMax = run.tMax;
  // A few additions per step against a force evaluation's hundreds of nanoseconds.
  DiffusionTracker diffusion;
  diffusion.Release(s.x, s.y);

  // A particle ends at the first failing exit test.
  std::optional<ParticleFate> fate;
  while (!(fate = ExitFate(s.x, s.y, s.t, tMax))) {
    double aX, aY;
    CalculateForces(host, random, s.x, s.y, s.xPrev, s.yPrev, s.u, s.v, s.uPrev, s.vPrev, dt,
                    aX, aY);
    Kick(s, aX, aY, dt);
    // The store holds the position at the start of the step, written once the new
    // velocity has been stored without error.
    store.WriteStepLine(s.x, s.y);
    Drift(s, dt);
    diffusion.AfterStep(s.x, s.y, s.u, s.v);
    if (s.y > end.yMax) end.yMax = s.y;
    if (s.y < end.yMin) end.yMin = s.y;
    views.DrawStep(s.xPrev, s.yPrev, s.x, s.y);
    s.t = StoreFiniteSum(s.t, dt);
    host.ProcessEvents();
    ++end.steps;
  }
  end.fate = *fate;
  end.t = s.t;
  end.x = s.x;
  end.y = s.y;
  end.diffusion = diffusion.Sample();
  return end;
}

double WindUpRun(RunHost& host, RunViews& views, TrajectoryStore& store, double yMax,
                 double yMin) {
  store.CloseTrajectoryFiles();
  const bool replot = store.KeepsTrajectories();
  TrajectoryReadBack* written = replot ? &store.OpenOutputForReading() : nullptr;
  const double replotY0 = ReadReleaseHeight(host);
  if (written) {
    views.ReplotMainView(replotY0, yMax, yMin, *written);
    store.CloseOutput();
  }
  host.SetProgressVisible(false);
  host.SetRunCaption("Run");
  host.SetDetailsEnabled(true);
  return replotY0;
}

void Execute(RunHost& host, RunViews& views, TrajectoryStore& store, RandomGenerator& random,
             RunObserver* observer, ParticleRange range) {
  const ReleaseAtExit release(store);
  const RunValues run = SetUpRun(host, views, store);
  double yMax = run.y0;
  double yMin = run.y0;
  const int last = std::min(range.last, run.n);
  // Counted in 64 bits: the last particle may be the largest int, past which an int
  // counter would wrap round instead of ending the loop.
  for (std::int64_t k = range.first; k <= last; ++k) {
    if (!host.RunFlag()) break;
    const int i = static_cast<int>(k);
    const ParticleEnd end = TraceParticle(host, views, store, random, run, i);
    TakeExtremes(end, yMax, yMin);
    if (observer) observer->ParticleEnded(i, end);
  }
  const double replotY0 = WindUpRun(host, views, store, yMax, yMin);
  if (observer) observer->RunEnded(replotY0, yMax, yMin);
}

}  // namespace velmora
