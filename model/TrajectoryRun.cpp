#include "model/TrajectoryRun.h"

#include <cmath>

#include "model/Constants.h"
#include "model/FloatingPoint.h"
#include "model/ForceModel.h"
#include "model/Particle.h"
#include "model/SemiImplicitEuler.h"

namespace velmora {

namespace {

// Whatever ends the run, no handle of the store outlives it.
class ReleaseAtExit {
 public:
  explicit ReleaseAtExit(TrajectoryStore& store) : m_store(store) {}
  ~ReleaseAtExit() { m_store.Abandon(); }
  ReleaseAtExit(const ReleaseAtExit&) = delete;
  ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;

 private:
  TrajectoryStore& m_store;
};

// The release height ratio is converted anew at each use. Event processing may have
// left flags behind that are no error of the run, hence the clearing.
double ReleaseHeight(RunHost& host) {
  ClearFloatingPointErrors();
  return Store(host.RealField(Field::InitPosition) * kGapHeight);
}

// The loop's tests in their order; the first that fails names the end.
ParticleFate FateOf(const ParticleState& s, double tMax) {
  if (!(s.y > 0)) return ParticleFate::LowerPlate;
  if (!(s.y < kGapHeight)) return ParticleFate::UpperPlate;
  if (!(s.t < tMax)) return ParticleFate::TimeLimit;
  return ParticleFate::XLimit;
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

void Execute(RunHost& host, RunViews& views, TrajectoryStore& store, RunObserver* observer) {
  const ReleaseAtExit release(store);
  ClearFloatingPointErrors();
  host.SetRunCaption("Stop");
  host.SetDetailsEnabled(false);
  views.FrameViews();
  host.SetProgressVisible(true);

  const int n = host.IntegerField(Field::NumParticle);
  host.SetProgressMax(n);
  const double d = Store(host.RealField(Field::DiameterEdit) * kMetresPerMicron);
  const double dt = TimeStep(d, host.RealField(Field::DensityEdit));
  const double tMax = Store(dt * kStepsPerParticle);

  store.CreateTrajectoryFiles();

  const double y0 = ReleaseHeight(host);
  double yMax = y0;
  double yMin = y0;
  views.ShowHeightWindow(y0);

  for (int i = 1; i <= n; ++i) {
    if (!host.RunFlag()) break;
    store.WriteZoneLine();
    host.SetProgressPosition(i);
    host.SetPercentText(PercentText(i, n));

    ParticleState s;
    s.y = ReleaseHeight(host);
    views.StartTraces(y0);
    long steps = 0;

    // A particle ends at the first failing test: lower plate, upper plate, time, x limit.
    while (s.y > 0 && s.y < kGapHeight && s.t < tMax && s.x < kTracedLength) {
      double aX, aY;
      CalculateForces(host, s.x, s.y, s.xPrev, s.yPrev, s.u, s.v, s.uPrev, s.vPrev, dt, aX, aY);
      Kick(s, aX, aY, dt);
      // The store holds the position at the start of the step, written once the new
      // velocity has been stored without error.
      store.WriteStepLine(s.x, s.y);
      Drift(s, dt);
      if (s.y > yMax) yMax = s.y;
      if (s.y < yMin) yMin = s.y;
      views.DrawStep(s.xPrev, s.yPrev, s.x, s.y);
      s.t = StoreFiniteSum(s.t, dt);
      host.ProcessEvents();
      ++steps;
    }
    if (observer) observer->ParticleEnded(i, FateOf(s, tMax), steps, s.t, s.x, s.y);
  }

  store.CloseTrajectoryFiles();
  TrajectoryReadBack& written = store.OpenOutputForReading();
  const double replotY0 = ReleaseHeight(host);
  views.ReplotMainView(replotY0, yMax, yMin, written);
  store.CloseOutput();

  host.SetProgressVisible(false);
  host.SetRunCaption("Run");
  host.SetDetailsEnabled(true);
  if (observer) observer->RunEnded(replotY0, yMax, yMin);
}

}  // namespace velmora
