// A group box drawn as the designed window has it: no panel of its own, so the parent's
// colour shows through, a one-pixel frame, and the caption standing on the frame's top line.
#pragma once

#include <QGroupBox>

namespace velmora {

class DesignScale;

class GroupBox : public QGroupBox {
 public:
  // An empty title draws the frame alone, its top line at the box's top edge.
  GroupBox(const QString& title, const DesignScale& scale, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_captionLeft;  // pixels from the box's left edge to the caption
  int m_captionGap;   // pixels of the top line left out on each side of the caption
};

}  // namespace velmora
