// Output.plt and Outplot.plt: the run's only lasting result. Every line ends in CR LF;
// a step line is two 23-character number fields (48 bytes with the line end).
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "model/Errors.h"
#include "model/TrajectoryRun.h"
#include "model/TrajectoryStore.h"

namespace velmora {

// The input/output error for the operating system's error number error: the program's
// own codes and messages for a missing file (2), a bad name (3), too many open files (4)
// and denied access (5), otherwise the number itself with "I/O error <number>".
InOutError InOutErrorFromErrno(int error);

// A file that could not be created: the window's code and message, and for the front ends
// that name what failed, the path and the system's error number.
class FileCreationError : public InOutError {
 public:
  FileCreationError(std::string path, int error)
      : InOutError(InOutErrorFromErrno(error)), m_path(std::move(path)), m_errno(error) {}
  FileCreationError(std::string path, int error, const std::string& message)
      : InOutError(InOutErrorFromErrno(error).Code(), message),
        m_path(std::move(path)),
        m_errno(error) {}
  const std::string& Path() const noexcept { return m_path; }
  int Errno() const noexcept { return m_errno; }

 private:
  std::string m_path;
  int m_errno;
};

inline constexpr const char* kOutputFileName = "Output.plt";
inline constexpr const char* kOutplotFileName = "Outplot.plt";
// Bytes each written file gathers before they go to the disk in one write. Measured per
// step line: 4 KiB costs about 80 ns more than 256 KiB, 64 KiB about 20 ns more, 1 MiB
// gains nothing further.
inline constexpr std::size_t kTrajectoryBufferBytes = 256 * 1024;

// Reads Output.plt back, number by number, after the run has closed it.
class OutputReader : public TrajectoryReadBack {
 public:
  explicit OutputReader(std::string directory = ".");
  ~OutputReader() override;
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

  void OpenOutputForReading();
  // True when no character is left to read. It skips nothing, so after the last line's
  // CR LF is still unread it is false once more and the next pair read is (0, 0).
  bool EndOfOutput() override;
  // The next number as x, then the next as y; the end of the file inside gives 0.
  void ReadStepPair(double& x, double& y) override;
  void CloseOutput();
  // Closes the file if it is open, without throwing.
  void Abandon() noexcept;

 private:
  class Impl;
  Impl* m_impl;
};

// Writes both files of one run and reads Output.plt back. Failures throw InOutError with
// the code and message of the cause. Abandon and the destructor close whatever is still
// open (flushing what was written) without throwing, so a run that an error ends leaks no
// handle and the next run can create the files again.
class TrajectoryFiles : public TrajectoryStore {
 public:
  // directory: where the two files live; "." is the working directory. bufferBytes: the
  // buffer of each file (at least one step line).
  explicit TrajectoryFiles(std::string directory = ".",
                           std::size_t bufferBytes = kTrajectoryBufferBytes);
  ~TrajectoryFiles() override;
  TrajectoryFiles(const TrajectoryFiles&) = delete;
  TrajectoryFiles& operator=(const TrajectoryFiles&) = delete;

  // Creates Output.plt empty (replacing any file of that name), then Outplot.plt.
  void CreateTrajectoryFiles() override;
  // "Zone" CR LF to Outplot.plt.
  void WriteZoneLine() override;
  // The step line of (x, y) to Output.plt, then to Outplot.plt.
  void WriteStepLine(double x, double y) override;
  // A whole particle traced elsewhere: its Zone line, then its step lines, as the calls
  // above would have written them.
  void WriteParticle(const std::string& stepLines);
  // Closes Output.plt, then Outplot.plt, writing out what they still buffer.
  void CloseTrajectoryFiles() override;
  // Output.plt, opened afresh for reading.
  TrajectoryReadBack& OpenOutputForReading() override;
  void CloseOutput() override;
  void Abandon() noexcept override;

 private:
  class Impl;
  Impl* m_impl;
};

// One particle's step lines, formatted and held in memory, for a run whose particles are
// traced on several threads and written in particle order by one of them.
class ParticleLines final : public TrajectoryStore {
 public:
  void CreateTrajectoryFiles() override {}
  // The start of the next particle: the lines of the last are gone.
  void WriteZoneLine() override { m_lines.clear(); }
  void WriteStepLine(double x, double y) override;
  void CloseTrajectoryFiles() override {}
  TrajectoryReadBack& OpenOutputForReading() override;
  void CloseOutput() override {}
  void Abandon() noexcept override {}

  std::string& Lines() { return m_lines; }

 private:
  std::string m_lines;
};

// A whole run that writes Output.plt and Outplot.plt in directory ("." is the working
// directory).
void Execute(RunHost& host, RunViews& views, const std::string& directory,
             RandomGenerator& random, RunObserver* observer = nullptr, ParticleRange range = {});

}  // namespace velmora
