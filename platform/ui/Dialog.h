#pragma once

// A modal dialog built from a dialog template of the current resource module.
// The object lives long; its controls exist only while DoModal runs.

#include "resources/ResourceModule.h"
#include "ui/Shell.h"

#include <QDialog>
#include <QHash>

class QButtonGroup;

#include <limits>

namespace platform {

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

class Dialog : public QDialog {
    Q_OBJECT

public:
    explicit Dialog(unsigned templateId);

    // Creates the controls from the template in the thread locale's
    // language, runs OnInitDialog and the dialog, then destroys the
    // controls. IDOK or IDCANCEL; IDCANCEL at once when the template is
    // missing.
    int DoModal(QWidget* parent = nullptr);

    // The control with that number while the dialog runs, else null.
    QWidget* Item(int id) const { return m_items.value(id); }
    template <class T> T* Item(int id) const { return qobject_cast<T*>(Item(id)); }

    // Pixels of a rectangle given in this dialog's units.
    QRect MapDialogRect(const QRect& units) const;

protected:
    virtual void OnInitDialog() {}
    // The OK button (1), and Enter where OK is the default.
    virtual void OnOK() { EndDialog(IDOK); }
    // The Cancel button (2), Escape and the close box.
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    void EndDialog(int result) { done(result); }

    // A message box owned by the dialog; returns when it is closed.
    void MessageBox(const QString& text, const QString& caption, MessageIcon icon);
    // Reads edit `id` as an integer within min..max. A text that is not such
    // a number is refused with a message, the edit gets the focus with its
    // text selected, and `value` stays as it was.
    bool ReadInteger(int id, int& value, int min = std::numeric_limits<int>::min(),
                     int max = std::numeric_limits<int>::max());

    // For a FocusOut event of a field: the control of this dialog that takes
    // the focus, or null when another window (a message box) takes it.
    QWidget* FocusTakenBy(const QEvent* event) const;

    void reject() override { OnCancel(); }

private:
    void CreateControls(const DialogResource& resource);
    // A control of the kind the template names, or null for an unknown kind.
    // Radio buttons join `radioGroup`, or start a new one.
    QWidget* NewControl(const DialogControl& control, QButtonGroup*& radioGroup);
    void DestroyControls();

    unsigned m_templateId;
    int m_baseX = 6; // dialog base units of the template's font, in pixels
    int m_baseY = 13;
    QHash<int, QWidget*> m_items;
    QList<QObject*> m_created;
};

} // namespace platform
