/*
 * A run with no window reads back every stored step pair and discards it, and reports the views'
 * design sizes.
 */
#include "run/HeadlessViews.h"

#include "model/TrajectoryStore.h"

namespace velmora {

void ReplotOnlyViews::ReplotMainView(double, double, double, TrajectoryReadBack& written) {
  double x, y;
  while (!written.EndOfOutput()) written.ReadStepPair(x, y);
}

int HeadlessViewHost::ViewWidth(View view) { return DesignViewSize(view).width; }

int HeadlessViewHost::ViewHeight(View view) { return DesignViewSize(view).height; }

}  // namespace velmora
