// The views' controls at the window's design sizes, with no window: the captions they are
// given are kept, the decimal separator is the test's.
#pragma once

#include <string>

#include "output/PlotViews.h"

namespace velmora::testing {

class DesignViewHost : public ViewHost {
 public:
  std::string minY = "MinY";
  std::string maxY = "MaxY";
  char separator = '.';

  int ViewWidth(View view) override { return DesignViewSize(view).width; }
  int ViewHeight(View view) override { return DesignViewSize(view).height; }
  void SetMinYCaption(const std::string& text) override { minY = text; }
  void SetMaxYCaption(const std::string& text) override { maxY = text; }
  char DecimalSeparator() override { return separator; }
};

}  // namespace velmora::testing
