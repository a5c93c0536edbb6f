#pragma once

// The desktop's own style, whose overflow-button icon is read when it is
// first drawn rather than when a widget is made. The menu bar asks for its
// overflow button's icon as it is created; reading that picture loads every
// image-format plugin the toolkit has (with their libraries, some 0.4-0.9 MB
// of memory) for a button that the fixed-size window shows only when its
// menus do not fit.

#include <QProxyStyle>

namespace platform {

class DeferredIconStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override;
};

} // namespace platform
