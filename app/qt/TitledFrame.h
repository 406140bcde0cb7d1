#pragma once
#include <QGroupBox>

namespace torvik {

// A group box drawn as the dialog template means it: the frame's top line
// runs through the middle of the title, so the control rectangles inside the
// frame clear it. The toolkit's styles may put the title above the frame
// instead, which pushes the frame down onto the controls.
class CTitledFrame final : public QGroupBox {
public:
    explicit CTitledFrame(const QString& title, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect FrameRect() const;  // the frame's outer rectangle
};

}  // namespace torvik
