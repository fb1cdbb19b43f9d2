// The painter's thread pool and the descriptors its threads hold (PainterThreads.h).
#include <gtest/gtest.h>

#include <QThreadPool>

#include "PainterThreads.h"
#include "support/Descriptors.h"

namespace velmora::testing {
namespace {

constexpr int kThreads = 4;

// What the window's tests met: a pool that starts its threads as pieces arrive opens a
// descriptor with each, and one kept whole opens none, however often every thread is busy.
TEST(PainterThreadsTest, AKeptPoolOpensNoDescriptorWhenEveryThreadIsBusy) {
  QThreadPool pool;
  pool.setMaxThreadCount(kThreads);
  int before = OpenDescriptorCount();
  RunPiecesAtOnce(pool, kThreads);
  EXPECT_EQ(OpenDescriptorCount() - before, kThreads);

  QThreadPool kept;
  kept.setMaxThreadCount(kThreads);
  KeepEveryThread(kept);
  before = OpenDescriptorCount();
  for (int i = 0; i < 3; ++i) RunPiecesAtOnce(kept, kThreads);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// The pool the painter uses in this program is kept from the start (main.cpp), so that the
// descriptors the window's tests count are the window's own.
TEST(PainterThreadsTest, ThePaintersPoolIsKeptWhole) {
  QThreadPool& painters = *QThreadPool::globalInstance();
  const int before = OpenDescriptorCount();
  RunPiecesAtOnce(painters, painters.maxThreadCount());
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_LT(painters.expiryTimeout(), 0);
}

}  // namespace
}  // namespace velmora::testing
