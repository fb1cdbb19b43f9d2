// The PNG pictures of a headless run are drawn by the window's own view code; here the
// window's views after a run go through the PNG writer and Qt's PNG reader and must come
// back as the very pixels the window shows.
#include <QImage>

#include "GuiFixture.h"
#include "model/RandomGenerator.h"
#include "output/PngWriter.h"

namespace velmora::testing {
namespace {

TEST_F(MainWindowTest, PngOfEachViewIsThePictureOnScreen) {
  m_form->SetRandomGenerator(RandomGenerator::ForSeed(3));
  SetText("NumParticle", "3");
  SetText("DiameterEdit", "0.05");  // Brownian motion wide enough to leave every band
  Click("Run");
  ASSERT_TRUE(m_errors.empty());

  const struct {
    const char* name;
    View view;
    QSize size;
  } views[] = {{"Image3", View::Image3, {649, 385}},
               {"Image2", View::Image2, {129, 89}},
               {"Image1", View::Image1, {129, 89}}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.name);
    const std::string png = EncodePng(m_form->Views().PictureOf(v.view));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                     static_cast<int>(png.size()), "PNG"));
    const QImage shown = Find(v.name)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), v.size);
    ASSERT_EQ(decoded.convertToFormat(QImage::Format_RGB32), shown);
  }
}

}  // namespace
}  // namespace velmora::testing
