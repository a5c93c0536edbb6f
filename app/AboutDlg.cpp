#include "AboutDlg.h"

#include "ResourceIds.h"
#include "ui/ResourceCursor.h"

#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {
constexpr int IDD_ABOUT = 100;
} // namespace

CAboutDlg::CAboutDlg()
    : Dialog(IDD_ABOUT)
{
}

void CAboutDlg::OnInitDialog()
{
    // The picture is the whole box.
    if (const auto* picture = findChild<QLabel*>())
        setFixedSize(picture->size());
    setCursor(platform::resourceCursor(IDC_HAND, *this, Qt::ArrowCursor));
}

void CAboutDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        Dialog::mousePressEvent(event);
        return;
    }
    setCursor(Qt::ArrowCursor);
    EndDialog(0);
}

void CAboutDlg::keyPressEvent(QKeyEvent* event)
{
    // The box has no button for Enter to press: Enter is OK.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        EndDialog(platform::IDOK);
        return;
    }
    Dialog::keyPressEvent(event);
}
