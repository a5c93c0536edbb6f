#pragma once

// A list with one selected line that the user moves but never clears: a
// click below the last line or a Ctrl+click on the selected one leaves it
// selected, so the list always shows the line its buttons act on.

#include <QListWidget>

namespace platform {

class ListBox : public QListWidget {
    Q_OBJECT

public:
    explicit ListBox(QWidget* parent = nullptr);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
};

} // namespace platform
