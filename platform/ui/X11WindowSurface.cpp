/*
 * Writes 32-bit pixels to a window with plain X11 image requests. create checks once that the
 * window's format matches the caller's words, so put can send them without converting. put only
 * queues requests on the toolkit's connection, and flush pushes them out. The graphics context
 * made in create lives until the destructor.
 */
#include "ui/X11WindowSurface.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

// The xcb connection and the window are borrowed from the toolkit and must not be closed or
// destroyed here; only gc belongs to the surface.
struct X11WindowSurface::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    std::uint8_t depth = 0;
    std::size_t longestRequest = 0; // bytes
};

namespace {

// Replies of xcb are malloc'ed.
template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    // False when the request failed and xcb gave no reply; test it before using the arrow
    // operator.
    explicit operator bool() const { return reply != nullptr; }
};

const xcb_visualtype_t* FindVisual(const xcb_setup_t* setup, xcb_visualid_t id)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id)
                    return visuals.data;
            }
        }
    }
    return nullptr;
}

// Depth alone does not tell the size of a pixel: depth 24 may be stored in 24 or 32 bits, so the
// server's format list is asked. A depth missing from the list counts as unsuitable.
bool ThirtyTwoBitsAPixel(const xcb_setup_t* setup, std::uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    }
    return false;
}

} // namespace

std::unique_ptr<X11WindowSurface> X11WindowSurface::create(QWindow& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || !window.isExposed())
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->xcb = x11->connection();
    connection->window = static_cast<xcb_window_t>(window.winId());
    xcb_connection_t* const xcb = connection->xcb;
    const Freed<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, connection->window), nullptr)};
    const Freed<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, connection->window), nullptr)};
    if (!attributes || !geometry)
        return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(xcb);
    const xcb_visualtype_t* visual = FindVisual(setup, attributes->visual);
    // Any other byte order, mask or pixel size would show wrong colours or skewed rows, as put
    // passes the caller's memory on unchanged.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || visual == nullptr
        || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xff0000
        || visual->green_mask != 0xff00 || visual->blue_mask != 0xff || !ThirtyTwoBitsAPixel(setup, geometry->depth))
        return nullptr;
    connection->depth = geometry->depth;
    // The request's own fields take 24 bytes.
    connection->longestRequest = std::size_t{xcb_get_maximum_request_length(xcb)} * 4 - 24;
    // Created after the last check, so the early returns above leave nothing on the server to
    // free.
    connection->gc = xcb_generate_id(xcb);
    xcb_create_gc(xcb, connection->gc, connection->window, 0, nullptr);
    return std::unique_ptr<X11WindowSurface>(new X11WindowSurface(std::move(connection)));
}

X11WindowSurface::X11WindowSurface(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection))
{
}

X11WindowSurface::~X11WindowSurface()
{
    // The flush sends the release now instead of leaving it in the output buffer. The connection
    // stays open for the toolkit.
    xcb_free_gc(connection_->xcb, connection_->gc);
    xcb_flush(connection_->xcb);
}

void X11WindowSurface::put(const std::uint32_t* pixels, const QRect& target)
{
    if (target.isEmpty())
        return;
    const auto rowBytes = static_cast<std::size_t>(target.width()) * 4;
    // A large rectangle goes in bands that each fit in one request.
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, connection_->longestRequest / rowBytes));
    for (int top = 0; top < target.height(); top += bandRows) {
        const int rows = std::min(bandRows, target.height() - top);
        xcb_put_image(connection_->xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->window, connection_->gc,
                      static_cast<std::uint16_t>(target.width()), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(target.left()), static_cast<std::int16_t>(target.top() + top), 0,
                      connection_->depth, static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
                      reinterpret_cast<const std::uint8_t*>(pixels + static_cast<std::ptrdiff_t>(top) * target.width()));
    }
}

void X11WindowSurface::flush()
{
    xcb_flush(connection_->xcb);
}

} // namespace platform
