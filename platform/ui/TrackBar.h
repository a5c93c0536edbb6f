#pragma once

// A horizontal slider with tick marks at chosen values, not only at a fixed
// interval.

#include <QList>
#include <QSlider>

namespace platform {

class TrackBar : public QSlider {
    Q_OBJECT

public:
    explicit TrackBar(QWidget* parent = nullptr);

    void SetTic(int value);
    QList<int> Tics() const { return m_tics; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> m_tics;
};

} // namespace platform
