/*
 * Merges the slider's press, move, release and action signals into one scrolled signal that
 * carries the slider position, and draws a mark for each value given to SetTic on top of the base
 * class's painting.
 */
#include "ui/TrackBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace platform {

TrackBar::TrackBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    // An action reports the position it moves to before the value follows.
    const auto report = [this] { Q_EMIT scrolled(sliderPosition()); };
    connect(this, &QSlider::sliderPressed, this, report);
    connect(this, &QSlider::sliderMoved, this, report);
    connect(this, &QSlider::sliderReleased, this, report);
    connect(this, &QSlider::actionTriggered, this, report);
}

void TrackBar::SetTic(int value)
{
    m_tics.append(value);
    update();
}

void TrackBar::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (m_tics.isEmpty())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = width() - handle.width();
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    for (int value : std::as_const(m_tics)) {
        // The thumb's centre travels from half a handle to the width less half a handle. With a
        // width of 200, a handle of 10 and a range of 0 to 100, value 50 lands at 5 + 95 = 100.
        const int x = handle.width() / 2
                      + QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
        painter.drawLine(x, height() - 4, x, height() - 1);
    }
}

} // namespace platform
