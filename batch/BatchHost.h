// The runner's RunHost: the window's fields and switches come from the command line, the
// run flag from Ctrl-C, and the progress display is the terminal's progress line, if any.
#pragma once

#include <cstdint>
#include <string>

#include "batch/BatchOptions.h"
#include "model/RunHost.h"

namespace velmora {

class ProgressLine;

class BatchHost : public RunHost {
 public:
  // progress: where the run's progress goes; null where nothing shows it.
  BatchHost(const BatchOptions& options, char separator, ProgressLine* progress);

  long double RealField(Field field) override;
  std::int32_t IntegerField(Field field) override;
  bool ForceChecked(Force force) override;
  bool RunFlag() override;
  void SetRunCaption(const std::string&) override {}
  void SetDetailsEnabled(bool) override {}
  void SetProgressVisible(bool visible) override;
  void SetProgressPosition(int position) override;
  void SetPercentText(const std::string&) override {}
  void ProcessEvents() override;

 protected:
  void DoSetProgressMax(int maximum) override;

 private:
  const std::string& Text(Field field) const;

  struct Converted {
    bool valid = false;
    long double value = 0;
  };

  const BatchOptions& m_options;
  char m_separator;
  Converted m_converted[5];
  ProgressLine* m_progress;
};

}  // namespace velmora
