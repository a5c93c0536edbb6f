#pragma once

// A horizontal slider with tick marks at chosen values, not only at a fixed
// interval, that reports every scroll the user makes.

#include <QList>
#include <QSlider>

namespace platform {

class TrackBar : public QSlider {
    Q_OBJECT

public:
    explicit TrackBar(QWidget* parent = nullptr);

    void SetTic(int value);
    QList<int> Tics() const { return m_tics; }

Q_SIGNALS:
    // Every action of the user on the slider, whether it moves or not: the
    // thumb pressed, dragged or released, a key, a click on the groove, the
    // wheel. Setting the value from code reports nothing.
    void scrolled(int position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> m_tics;
};

} // namespace platform
