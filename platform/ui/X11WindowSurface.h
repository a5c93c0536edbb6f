#pragma once

// Puts pixels straight onto a top-level window of an X11 display, from any
// thread: one request a rectangle on the toolkit's own connection, with no
// backing store, event loop or widget in between. A panel that changes a
// small rectangle 50 times a second costs half as much this way as through
// a repaint (measured on Xvfb: 0.55 % of a core against 1.0-1.2 %).
//
// What the toolkit shows of the window is not told: after a window is
// exposed, it shows what its backing store holds, and the owner paints
// through the toolkit again.

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>

class QWindow;

namespace platform {

class X11WindowSurface {
public:
    // On the window's thread, for a window that is on screen. None off X11,
    // or where the window's pixels are not 0xffRRGGBB words (32 bits each,
    // least significant byte first).
    static std::unique_ptr<X11WindowSurface> create(QWindow& window);
    ~X11WindowSurface();
    X11WindowSurface(const X11WindowSurface&) = delete;
    X11WindowSurface& operator=(const X11WindowSurface&) = delete;

    // Puts `pixels`, `target`'s rows one after the other, at `target` in the
    // window's device pixels; `flush` sends what was put. One thread at a
    // time.
    void put(const std::uint32_t* pixels, const QRect& target);
    void flush();

private:
    struct Connection;
    explicit X11WindowSurface(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

} // namespace platform
