#include "batch/HeadlessViews.h"

#include "model/TrajectoryStore.h"

namespace velmora {

namespace {

// The views' client sizes in the window at its design resolution, in pixels.
constexpr int kMainViewWidth = 649, kMainViewHeight = 385;  // Image3
constexpr int kSmallViewWidth = 129, kSmallViewHeight = 89;  // Image1 and Image2

}  // namespace

void ReplotOnlyViews::ReplotMainView(double, double, double, TrajectoryReadBack& written) {
  double x, y;
  while (!written.EndOfOutput()) written.ReadStepPair(x, y);
}

int HeadlessViewHost::ViewWidth(View view) {
  return view == View::Image3 ? kMainViewWidth : kSmallViewWidth;
}

int HeadlessViewHost::ViewHeight(View view) {
  return view == View::Image3 ? kMainViewHeight : kSmallViewHeight;
}

}  // namespace velmora
