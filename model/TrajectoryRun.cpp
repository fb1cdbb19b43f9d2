#include "model/TrajectoryRun.h"

#include <cmath>

#include "model/Constants.h"
#include "model/FloatingPoint.h"
#include "model/ForceModel.h"
#include "model/Particle.h"
#include "output/TrajectoryFiles.h"

namespace velmora {

namespace {

// One particle during its integration (m, m/s, s).
struct ParticleState {
  double x = 0, y = 0, u = 0, v = 0;
  double xPrev = 0, yPrev = 0, uPrev = 0, vPrev = 0;
  double t = 0;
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

void Execute(RunHost& host, RunViews& views, const std::string& directory,
             RunObserver* observer) {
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

  // Closes both files (flushing what was written) if anything below throws.
  TrajectoryFiles files(directory);
  files.CreateTrajectoryFiles();

  const double y0 = ReleaseHeight(host);
  double yMax = y0;
  double yMin = y0;
  views.ShowHeightWindow(y0);

  for (int i = 1; i <= n; ++i) {
    if (!host.RunFlag()) break;
    files.WriteZoneLine();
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
      s.uPrev = s.u;
      s.vPrev = s.v;
      // Semi-implicit Euler: the velocity first, then the position with the new velocity.
      StorePair(static_cast<long double>(aX) * dt + s.u, static_cast<long double>(aY) * dt + s.v,
                s.u, s.v);
      s.xPrev = s.x;
      s.yPrev = s.y;
      // The file holds the position at the start of the step.
      files.WriteStepLine(s.x, s.y);
      StorePair(static_cast<long double>(s.u) * dt + s.x, static_cast<long double>(s.v) * dt + s.y,
                s.x, s.y);
      if (s.y > yMax) yMax = s.y;
      if (s.y < yMin) yMin = s.y;
      views.DrawStep(s.xPrev, s.yPrev, s.x, s.y);
      s.t = StoreFiniteSum(s.t, dt);
      host.ProcessEvents();
      ++steps;
    }
    if (observer) observer->ParticleEnded(i, FateOf(s, tMax), steps, s.t, s.x, s.y);
  }

  files.CloseTrajectoryFiles();
  OutputReader reader(directory);
  reader.OpenOutputForReading();
  const double replotY0 = ReleaseHeight(host);
  views.ReplotMainView(replotY0, yMax, yMin, reader);
  reader.CloseOutput();

  host.SetProgressVisible(false);
  host.SetRunCaption("Run");
  host.SetDetailsEnabled(true);
  if (observer) observer->RunEnded(replotY0, yMax, yMin);
}

}  // namespace velmora
