// The settings dialogs driven with real keys and clicks: Set Beat with Add
// Custom Beat, Set Tempo, Set Tick Sound and the Tempo Trainer, and what each
// leaves in the profile.

#include "ModalRunner.h"
#include "resources/Profile.h"
#include "SetBeatDlg.h"
#include "SetTempoDlg.h"
#include "SetTickDlg.h"
#include "TempoTrainerDlg.h"
#include "ui/Shell.h"
#include "ui/TrackBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// One recorded message box. The tests compare these with the exact wording, and the length of the
// list shows how many boxes came up.
struct Message {
    QString text;
    QString caption;
};

// A profile of its own with the given contents, and the message boxes
// recorded instead of shown.
struct DialogRig {
    QTemporaryDir config;
    QList<Message> messages;

    // The file is written and closed before the profile opens it, so the contents are complete on
    // disk. Without an argument the file is empty and a dialog opens on the built-in defaults.
    explicit DialogRig(const QByteArray& profileText = {})
    {
        QFile file(config.filePath("profile.ini"));
        file.open(QIODevice::WriteOnly);
        file.write(profileText);
        file.close();
        platform::profile().openFile(file.fileName());
        // Recording instead of showing also keeps a message box from blocking the test, as nobody
        // is there to press its button.
        platform::setMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
            messages.append({request.text, request.caption});
        });
    }
    ~DialogRig() { platform::setMessageBoxHandler({}); }

    // The settings a dialog opens on, as the engine reads them.
    static MetronomeSettings Settings() { return MetronomeSettings::Read(platform::profile()); }

    // Reads the rig's file through a separate QSettings, not through the profile object the
    // dialogs use. A key that is not there gives an empty string, which some tests use to show
    // that nothing was written.
    QString Stored(const QString& key) const
    {
        return QSettings(config.filePath("profile.ini"), QSettings::IniFormat).value(key).toString();
    }
};

// Clicks the centre of the widget. On a null widget QVERIFY records the failure and returns from
// this helper only, so the calling test goes on.
void Click(QWidget* widget)
{
    QVERIFY(widget != nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Replaces the whole text with real keys. Backspace removes the selection first, so an empty text
// leaves the edit empty, which the rows with nothing typed rely on.
void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The shown lines without their column padding: simplified() turns "     4 / 4" into "4 / 4". The
// padding itself is checked in linesAreColumns.
QStringList Lines(const QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text().simplified();
    return lines;
}

// Chooses the combo items in the Add Custom Beat dialog that is about to
// open, then OK.
void AddCustomBeat(CSetBeatDlg& dialog, int beatsIndex, int unitIndex)
{
    // Has to be set up before the click below, because that click opens the dialog and does not
    // come back until it is closed. Both indexes are captured by value.
    WhenModalUp([beatsIndex, unitIndex](QWidget& modal) {
        // The cast is not checked: the next modal window to come up must be the Add Custom Beat
        // dialog.
        auto& add = static_cast<CAddBeatDlg&>(modal);
        add.Item<QComboBox>(1001)->setCurrentIndex(beatsIndex);
        add.Item<QComboBox>(1003)->setCurrentIndex(unitIndex);
        Click(add.Item(platform::IDOK));
    });
    Click(dialog.Item(1009));
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// and _data. The bodies given to RunModal run while the dialog is up; a failed check in one
// returns from that body only, and the checks after RunModal still run. The control numbers are
// the dialog's resource ids.
class TestDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- Set Beat and Add Custom Beat -------------------------------------

    void beatListEdits_data()
    {
        QTest::addColumn<int>("selectRow");
        QTest::addColumn<QList<int>>("buttons"); // pressed in order
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("selected");
        // The default list is 4/4, 3/4, 6/8, 2/4. Button 1019 removes, 1021 moves up, 1023 moves
        // down and 1013 resets. Removing row 2 takes out 6/8 and selects the row before it, 1.
        QTest::newRow("remove the third of four") << 2 << QList<int>{1019} << QStringList{"4 / 4", "3 / 4", "2 / 4"} << 1;
        // There is no row before the first, so the selection stays at 0, now on 3/4.
        QTest::newRow("remove the first") << 0 << QList<int>{1019} << QStringList{"3 / 4", "6 / 8", "2 / 4"} << 0;
        QTest::newRow("move up at the top") << 0 << QList<int>{1021} << QStringList{"4 / 4", "3 / 4", "6 / 8", "2 / 4"} << 0;
        // The selection travels with the moved line: 3/4 goes from row 1 to 2 to 3, and the second
        // press moves the same entry again.
        QTest::newRow("move down twice") << 1 << QList<int>{1023, 1023} << QStringList{"4 / 4", "6 / 8", "2 / 4", "3 / 4"} << 3;
        QTest::newRow("move down at the bottom") << 3 << QList<int>{1023} << QStringList{"4 / 4", "3 / 4", "6 / 8", "2 / 4"} << 3;
        // Three presses take out 4/4, 3/4 and 6/8. The fourth does nothing, as the list must keep
        // at least one entry.
        QTest::newRow("remove down to one, then once more")
            << 0 << QList<int>{1019, 1019, 1019, 1019} << QStringList{"2 / 4"} << 0;
        // Removing row 1 selects row 0, where moving up has no effect. Reset then brings back all
        // four defaults and selects the first.
        QTest::newRow("reset after edits") << 1 << QList<int>{1019, 1021, 1013} << QStringList{"4 / 4", "3 / 4", "6 / 8", "2 / 4"} << 0;
    }
    void beatListEdits()
    {
        QFETCH(int, selectRow);
        QFETCH(QList<int>, buttons);
        QFETCH(QStringList, lines);
        QFETCH(int, selected);
        DialogRig rig;
        CSetBeatDlg dialog(DialogRig::Settings());
        const int result = RunModal<CSetBeatDlg>(dialog, [&](CSetBeatDlg& d) {
            auto* list = d.Item<QListWidget>(1008);
            Click(list->viewport()); // focus
            // visualItemRect() is in viewport coordinates, so the click has to go to the viewport
            // and not to the list itself. This click decides the row, whatever the one before it
            // hit.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(selectRow)).center());
            for (int id : buttons)
                Click(d.Item(id));
            QCOMPARE(Lines(list), lines);
            QCOMPARE(list->currentRow(), selected);
            // The dialog keeps its own index beside the list's current row, and the two must agree
            // after each edit.
            QCOMPARE(d.m_nSelected, selected);
        });
        // The body presses neither OK nor Cancel; a dialog left open like this ends as cancelled.
        QCOMPARE(result, platform::IDCANCEL);
        // Cancel keeps the edits, and writes them.
        QCOMPARE(rig.Stored("Settings/BeatListNum").toInt(), lines.size());
        QCOMPARE(dialog.m_beatList.size(), static_cast<std::size_t>(lines.size()));
    }

    // The beats are right-aligned in six characters, five spaces before 4 and four before 12, so
    // the slashes stand under each other.
    void linesAreColumns()
    {
        QCOMPARE(CSetBeatDlg::LineText({4, 4}), QString("     4 / 4"));
        QCOMPARE(CSetBeatDlg::LineText({12, 8}), QString("    12 / 8"));
    }

    void openingSelectsTheSignatureInUse_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<BeatSignature>("inUse");
        QTest::addColumn<int>("row");
        QTest::newRow("6/8 in the default list") << QByteArray() << BeatSignature{6, 8} << 2;
        // A signature that is not in the list falls back to the first row.
        QTest::newRow("no longer in the list") << QByteArray() << BeatSignature{5, 4} << 0;
        // An entry is stored as beats times 100 plus unit, so 404 is 4/4 and 304 is 3/4. Rows 1
        // and 2 both hold 3/4 here, and the search stops at row 1.
        QTest::newRow("twice in the list: the first")
            << QByteArray("[Settings]\nBeatListNum=3\n[BeatList]\n00=404\n01=304\n02=304\n") << BeatSignature{3, 4} << 1;
    }
    void openingSelectsTheSignatureInUse()
    {
        QFETCH(QByteArray, stored);
        QFETCH(BeatSignature, inUse);
        QFETCH(int, row);
        DialogRig rig(stored);
        CSetBeatDlg dialog(DialogRig::Settings());
        // The signature is set between construction and opening, as the row is chosen when the
        // dialog opens.
        dialog.m_currentBeat = inUse;
        RunModal<CSetBeatDlg>(dialog, [&](CSetBeatDlg& d) { QCOMPARE(d.Item<QListWidget>(1008)->currentRow(), row); });
    }

    // The list always shows the entry Remove and OK act on.
    void theSelectionCannotBeCleared_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("onTheSelectedLine");
        QTest::newRow("below the lines") << int(Qt::NoModifier) << false;
        // In a plain single-selection list, Ctrl and a click on the selected line would deselect
        // it.
        QTest::newRow("Ctrl, on the selected line") << int(Qt::ControlModifier) << true;
    }
    void theSelectionCannotBeCleared()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, onTheSelectedLine);
        DialogRig rig;
        CSetBeatDlg dialog(DialogRig::Settings());
        // 6/8 is row 2 of the defaults, so a selection that fell back to the first row would show
        // up as well.
        dialog.m_currentBeat = BeatSignature{6, 8};
        RunModal<CSetBeatDlg>(dialog, [&](CSetBeatDlg& d) {
            auto* list = d.Item<QListWidget>(1008);
            QWidget* area = list->viewport();
            const QPoint at = onTheSelectedLine ? list->visualItemRect(list->item(2)).center()
                                                : QPoint(area->width() / 2, area->height() - 3);
            // These two checks make sure the click lands where the row says. If the list were too
            // short to have free space below its four lines, the first case would test nothing.
            QVERIFY(!onTheSelectedLine || list->itemAt(at) == list->item(2));
            QVERIFY(onTheSelectedLine || list->itemAt(at) == nullptr);
            QTest::mouseClick(area, Qt::LeftButton, Qt::KeyboardModifiers(modifiers), at);
            QCOMPARE(d.m_nSelected, 2);
            // Checked besides m_nSelected, because the list could lose its highlight while the
            // dialog's index stayed right.
            QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(2)});
        });
    }

    void addNew()
    {
        DialogRig rig;
        CSetBeatDlg dialog(DialogRig::Settings());
        RunModal<CSetBeatDlg>(dialog, [&](CSetBeatDlg& d) {
            auto* list = d.Item<QListWidget>(1008);
            // A duplicate is refused with a message, and neither the list nor its selection
            // changes.
            AddCustomBeat(d, 2, 1); // 4/4 is there already
            QCOMPARE(rig.messages.size(), 1);
            QCOMPARE(rig.messages[0].text, QString("ERROR: Beat already exists."));
            QCOMPARE(rig.messages[0].caption, QString("ERROR"));
            QCOMPARE(list->count(), 4);
            QCOMPARE(list->currentRow(), 0);

            AddCustomBeat(d, 10, 2); // 12/8
            QCOMPARE(Lines(list).last(), QString("12 / 8"));
            // A new beat goes to the end and becomes the selected one: after four entries that is
            // row 4.
            QCOMPARE(list->currentRow(), 4);
            AddCustomBeat(d, 18, 0); // 20/2
            QCOMPARE(Lines(list).last(), QString("20 / 2"));
            Click(d.Item(platform::IDOK));
        });
        // Four defaults and two additions make six. The keys count from 00, so the new ones are 04
        // and 05: 12 times 100 plus 8 is 1208, and 20 times 100 plus 2 is 2002.
        QCOMPARE(rig.Stored("Settings/BeatListNum"), QString("6"));
        QCOMPARE(rig.Stored("BeatList/04"), QString("1208"));
        QCOMPARE(rig.Stored("BeatList/05"), QString("2002"));
    }

    // The same dialog object is run twice, to show that what was chosen before a cancel does not
    // come back at the next opening.
    void addCustomBeatStartsAtFourFour()
    {
        DialogRig rig;
        CAddBeatDlg dialog;
        const int cancelled = RunModal<CAddBeatDlg>(dialog, [](CAddBeatDlg& d) {
            // The beats run from 2 to 20, which makes 19 items, the last at index 18.
            QCOMPARE(d.Item<QComboBox>(1001)->count(), 19);
            QCOMPARE(d.Item<QComboBox>(1003)->currentText(), QString("4"));
            d.Item<QComboBox>(1001)->setCurrentIndex(18);
            d.Item<QComboBox>(1003)->setCurrentIndex(2);
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        QCOMPARE(cancelled, platform::IDCANCEL);
        const int confirmed = RunModal<CAddBeatDlg>(dialog, [](CAddBeatDlg& d) {
            QCOMPARE(d.Item<QComboBox>(1001)->currentText(), QString("4"));
            QTest::keyClick(d.Item(1001), Qt::Key_Return);
        });
        QCOMPARE(confirmed, platform::IDOK);
        // Index 2 is 4 beats and index 1 is unit 4, the untouched start values.
        QCOMPARE(dialog.m_nBeatsIndex, 2);
        QCOMPARE(dialog.m_nUnitIndex, 1);
    }

    void doubleClickIsOk()
    {
        DialogRig rig;
        CSetBeatDlg dialog(DialogRig::Settings());
        const int result = RunModal<CSetBeatDlg>(dialog, [](CSetBeatDlg& d) {
            auto* list = d.Item<QListWidget>(1008);
            const QPoint line = list->visualItemRect(list->item(1)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line);
            // The double-click alone ends the dialog with OK, so nothing is pressed after it.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);
        });
        QCOMPARE(result, platform::IDOK);
        QCOMPARE(dialog.m_nSelected, 1);
        // The profile started empty, so this 4 was written by the OK, although the list was not
        // edited.
        QCOMPARE(rig.Stored("Settings/BeatListNum"), QString("4"));
    }

    // --- Set Tempo ------------------------------------------------------------

    void storedTempoIsClamped_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("tempo");
        QTest::newRow("none") << QByteArray() << 120;
        QTest::newRow("20") << QByteArray("[Settings]\nSelectedTempo=20\n") << 30;
        QTest::newRow("300") << QByteArray("[Settings]\nSelectedTempo=300\n") << 250;
        // Text that is no number gives the default of 120. Were it read as 0, it would be clamped
        // to 30.
        QTest::newRow("not a number") << QByteArray("[Settings]\nSelectedTempo=fast\n") << 120;
    }
    void storedTempoIsClamped()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, tempo);
        DialogRig rig(stored);
        // The clamped tempo is there once the dialog is constructed; it need not be opened.
        QCOMPARE(CSetTempoDlg(DialogRig::Settings()).m_nSelectedTempo, tempo);
    }

    void enterInTheEditThenOnOk()
    {
        DialogRig rig;
        MetronomeSettings settings = DialogRig::Settings();
        // Differs from the 120 an empty profile gives, so the edit showing 100 proves that the
        // dialog opens on the settings handed over.
        settings.tempo = 100; // what the metronome plays
        CSetTempoDlg dialog(settings);
        const int result = RunModal<CSetTempoDlg>(dialog, [](CSetTempoDlg& d) {
            auto* edit = d.Item<QLineEdit>(1006);
            QCOMPARE(d.focusWidget(), edit);
            QCOMPARE(edit->text(), QString("100"));
            TypeInto(edit, "75");
            // The first Enter only takes the number over: the slider moves to 75 and the focus
            // goes to OK, while the dialog stays up. The second Enter, now on OK, closes it.
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(d.Item<QSlider>(1004)->value(), 75);
            QCOMPARE(d.focusWidget(), d.Item(platform::IDOK));
            QVERIFY(d.isVisible());
            QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(result, platform::IDOK);
        QCOMPARE(dialog.m_nSelectedTempo, 75);
        QCOMPARE(rig.Stored("Settings/SelectedTempo"), QString()); // the caller writes it
    }

    // The valid range is 30 to 250, so 29 and 251 are the first values outside it. Tab leaves the
    // edit without a message; Enter and OK do not accept the value.
    void tempoOutOfRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key"); // 0: click OK
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("focusInEdit");
        QTest::newRow("251, OK") << "251" << 0 << "ERROR: Input valid tempo" << true;
        QTest::newRow("29, Enter") << "29" << int(Qt::Key_Return) << "ERROR: Input valid tempo" << true;
        QTest::newRow("251, Tab: quietly kept") << "251" << int(Qt::Key_Tab) << "" << false;
        QTest::newRow("empty, Enter") << "" << int(Qt::Key_Return) << "Please enter an integer." << true;
        QTest::newRow("empty, OK: one message") << "" << 0 << "Please enter an integer." << true;
    }
    void tempoOutOfRange()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, message);
        QFETCH(bool, focusInEdit);
        DialogRig rig;
        CSetTempoDlg dialog(DialogRig::Settings());
        RunModal<CSetTempoDlg>(dialog, [&](CSetTempoDlg& d) {
            auto* edit = d.Item<QLineEdit>(1006);
            TypeInto(edit, typed);
            if (key == 0)
                Click(d.Item(platform::IDOK));
            else
                QTest::keyClick(edit, Qt::Key(key));
            QVERIFY(d.isVisible());
            // Exactly one message, also for the click on OK, where the edit could complain once
            // when it loses the focus and once more when OK checks it.
            QCOMPARE(rig.messages.size(), message.isEmpty() ? 0 : 1);
            if (!message.isEmpty()) {
                QCOMPARE(rig.messages[0].text, message);
                // The caption is checked for the range warning only, not for the message about an
                // empty edit.
                if (typed != "")
                    QCOMPARE(rig.messages[0].caption, QString("WARNING"));
            }
            QCOMPARE(d.focusWidget() == edit, focusInEdit);
            // The refused text is selected again, so the next key typed replaces it.
            if (focusInEdit)
                QCOMPARE(edit->selectedText(), typed);
            QCOMPARE(d.Item<QSlider>(1004)->value(), 120); // the slider keeps its place
        });
    }

    void sliderAndReset()
    {
        DialogRig rig;
        CSetTempoDlg dialog(DialogRig::Settings());
        RunModal<CSetTempoDlg>(dialog, [](CSetTempoDlg& d) {
            auto* slider = d.Item<platform::TrackBar>(1004);
            auto* edit = d.Item<QLineEdit>(1006);
            // The tics stand 30 apart up to 210, and the last is at 250, the end of the range. The
            // extra parentheses are needed because the preprocessor would split the macro's
            // arguments at the commas inside the braces.
            QCOMPARE(slider->Tics(), (QList<int>{30, 60, 90, 120, 150, 180, 210, 250}));
            slider->setFocus(Qt::TabFocusReason);
            // A page is 30, so 120 becomes 150, and an arrow key is 1, which makes 151. The edit
            // follows each step.
            QTest::keyClick(slider, Qt::Key_PageUp);
            QCOMPARE(edit->text(), QString("150"));
            QTest::keyClick(slider, Qt::Key_Right);
            QCOMPARE(edit->text(), QString("151"));
            QTest::keyClick(slider, Qt::Key_End);
            QCOMPARE(edit->text(), QString("250"));
            // Button 3 resets both the edit and the slider to 120 and leaves the dialog open.
            Click(d.Item(3));
            QCOMPARE(edit->text(), QString("120"));
            QCOMPARE(slider->value(), 120);
            QVERIFY(d.isVisible());
        });
    }

    // Every scroll copies the slider into the edit, also one that does not
    // move it: after an out-of-range entry a click on the thumb, or End at
    // the end, brings the edit back to the slider, and OK takes that.
    void everyScrollCopiesTheSlider()
    {
        DialogRig rig;
        CSetTempoDlg dialog(DialogRig::Settings());
        const int result = RunModal<CSetTempoDlg>(dialog, [](CSetTempoDlg& d) {
            auto* slider = d.Item<platform::TrackBar>(1004);
            auto* edit = d.Item<QLineEdit>(1006);
            TypeInto(edit, "300");
            // Tab leaves the out-of-range 300 in the edit without a message, so the edit and the
            // slider now disagree.
            QTest::keyClick(edit, Qt::Key_Tab);
            QCOMPARE(slider->value(), 120);
            // QSlider's own initStyleOption() is protected, so the option is filled by hand.
            // Without the range and the position the style would not place the thumb at 120, and
            // the click would miss it and move the slider.
            QStyleOptionSlider option;
            option.initFrom(slider);
            option.orientation = slider->orientation();
            option.minimum = slider->minimum();
            option.maximum = slider->maximum();
            option.sliderPosition = option.sliderValue = slider->value();
            const QPoint thumb =
                slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
            QTest::mouseClick(slider, Qt::LeftButton, {}, thumb);
            QCOMPARE(edit->text(), QString("120"));

            // Puts the slider at 250 first, so that the second End below cannot move it and the
            // edit can change only through the copying.
            QTest::keyClick(slider, Qt::Key_End);
            TypeInto(edit, "300");
            slider->setFocus(Qt::TabFocusReason);
            QTest::keyClick(slider, Qt::Key_End);
            QCOMPARE(edit->text(), QString("250"));
            // OK takes the tempo from the edit, which is 250 again. Had 300 stayed there, OK would
            // have been refused.
            Click(d.Item(platform::IDOK));
        });
        QCOMPARE(result, platform::IDOK);
        QCOMPARE(dialog.m_nSelectedTempo, 250);
    }

    // The arrows move along OK, Cancel and Reset in this order and stop at both ends: Left on OK
    // and Right on Reset leave the focus where it is.
    void arrowsStayAmongTheButtons()
    {
        DialogRig rig;
        CSetTempoDlg dialog(DialogRig::Settings());
        const int result = RunModal<CSetTempoDlg>(dialog, [](CSetTempoDlg& d) {
            QWidget* ok = d.Item(platform::IDOK);
            QWidget* reset = d.Item(3);
            QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
            QCOMPARE(d.focusWidget(), d.Item(1004));
            QTest::keyClick(d.focusWidget(), Qt::Key_Backtab); // forward as well
            QCOMPARE(d.focusWidget(), ok);
            QTest::keyClick(ok, Qt::Key_Left);
            QCOMPARE(d.focusWidget(), ok);
            QTest::keyClick(ok, Qt::Key_Right);
            QTest::keyClick(d.focusWidget(), Qt::Key_Right);
            QCOMPARE(d.focusWidget(), reset);
            QTest::keyClick(reset, Qt::Key_Right);
            QCOMPARE(d.focusWidget(), reset);
            QTest::keyClick(reset, Qt::Key_Left);
            QCOMPARE(d.focusWidget(), d.Item(platform::IDCANCEL));
            // Enter presses the focused button, here Cancel, and not the default OK.
            QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(result, platform::IDCANCEL);
    }

    void upAndDownDoNothingOnTheButtons()
    {
        DialogRig rig;
        CSetTempoDlg dialog(DialogRig::Settings());
        RunModal<CSetTempoDlg>(dialog, [](CSetTempoDlg& d) {
            for (const int id : {platform::IDOK, platform::IDCANCEL, 3}) {
                QWidget* button = d.Item(id);
                button->setFocus(Qt::TabFocusReason);
                for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
                    // The key goes to whatever has the focus, so after a wrong move the next key
                    // would follow it; the check after each key catches that at once.
                    QTest::keyClick(d.focusWidget(), key);
                    QCOMPARE(d.focusWidget(), button);
                }
                QCOMPARE(d.Item<QSlider>(1004)->value(), 120);
                QVERIFY(d.isVisible());
            }
        });
    }

    // --- Set Tick Sound -------------------------------------------------------

    void firstOpeningShowsTheDefaults()
    {
        DialogRig rig;
        CSetTickDlg dialog(DialogRig::Settings());
        RunModal<CSetTickDlg>(dialog, [](CSetTickDlg& d) {
            auto* tabs = d.Item<QTabWidget>(1024);
            QCOMPARE(tabs->tabText(0), QString("Tick Selection"));
            QVERIFY(d.Item<QRadioButton>(1010)->isChecked());
            QVERIFY(d.Item<QRadioButton>(1014)->isChecked());
            QCOMPARE(d.Item<QLineEdit>(1017)->text(), QString("m_beat.wav"));
            QCOMPARE(d.Item<QLineEdit>(1020)->text(), QString("o_beat.wav"));
            // The controls of all tabs belong to the one dialog and can be looked up at any time;
            // only those of the current tab are visible.
            QVERIFY(d.Item(1010)->isVisible());
            QVERIFY(!d.Item(1032)->isVisible());

            tabs->setCurrentIndex(1);
            QVERIFY(!d.Item(1010)->isVisible());
            QVERIFY(d.Item(1032)->isVisible());
            QVERIFY(!d.Item(1028)->isVisible());
            QCOMPARE(d.Item<QComboBox>(1032)->currentText(), QString("Channel-10 Percussion"));
            QCOMPARE(d.Item<QComboBox>(1031)->currentText(), QString("001 Acoustic Grand Piano"));
            // On the percussion channel the key alone chooses the sound, so the instrument list is
            // disabled.
            QVERIFY(!d.Item(1031)->isEnabled());
            // The percussion list runs from key 35 to 81, which makes 47 items. An item's index is
            // its key less 35, so 37 is index 2 and 77 is index 42.
            QCOMPARE(d.Item<QComboBox>(1033)->count(), 47);
            QCOMPARE(d.Item<QComboBox>(1033)->currentText(), QString("37 Side Stick"));
            QCOMPARE(d.Item<QLineEdit>(1000)->text(), QString("127"));
            QCOMPARE(d.Item<QComboBox>(1029)->currentText(), QString("77 Low Wood Block"));
            const QComboBox* instruments = d.Item<QComboBox>(1027);
            QCOMPARE(instruments->count(), 128);
            // The labels count from 001 and the indexes from 0, so index 21 shows 022. The names
            // are compared letter for letter.
            QCOMPARE(instruments->itemText(21), QString("022 Accordian"));
            QCOMPARE(instruments->itemText(82), QString("083 Lead 3 (Caliope lead)"));
            QCOMPARE(instruments->itemText(101), QString("102 FX 6 (goblins)"));
            QCOMPARE(instruments->itemText(127), QString("128 Gunshot"));
            QCOMPARE(d.Item<QComboBox>(1031)->itemText(101), QString("102 FX 6 (goblins)"));
        });
    }

    void oneKindForBothVoices()
    {
        DialogRig rig;
        CSetTickDlg dialog(DialogRig::Settings());
        QDir::setCurrent(QDir::tempPath());
        // The folder the dialog has to return to after the file dialog. The current directory is
        // set elsewhere first, so that the check at the end cannot pass by chance.
        dialog.m_startupDir = rig.config.path();
        platform::setOpenFileHandler([](const platform::OpenFileRequest& request) {
            // Stands in for a file dialog that changes the current directory while the user
            // browses.
            QDir::setCurrent("/");
            // The file is handed back only when the filters and the initial name are as expected.
            // Otherwise the empty answer shows up later, when the edit does not hold the chosen
            // path.
            return request.filters == QStringList{"Wave Files (*.wav)", "All Files (*.*)"}
                           && request.initialName == "*.WAV"
                       ? QString("/music/clave.wav")
                       : QString();
        });
        const int result = RunModal<CSetTickDlg>(dialog, [](CSetTickDlg& d) {
            // The kind of sound is shared: choosing the beep for one voice also checks it for the
            // other, and the wave file below does the same the other way round. The file names
            // stay separate.
            Click(d.Item(1015)); // Basic Beep, Other Beat
            QVERIFY(d.Item<QRadioButton>(1011)->isChecked());
            Click(d.Item(1018)); // Custom Wavefile, Measure Beat
            QVERIFY(d.Item<QRadioButton>(1012)->isChecked());
            QVERIFY(d.Item<QRadioButton>(1016)->isChecked());
            QCOMPARE(d.Item<QLineEdit>(1017)->text(), QString("/music/clave.wav"));
            QCOMPARE(d.Item<QLineEdit>(1020)->text(), QString("o_beat.wav"));
            Click(d.Item(platform::IDOK));
        });
        // The handler is global and would otherwise stay in place for the tests that follow.
        platform::setOpenFileHandler({});
        QCOMPARE(result, platform::IDOK);
        // The canonical path is needed because the temporary folder may be reached through a
        // symbolic link, which the current path has resolved.
        QCOMPARE(QDir::currentPath(), QDir(rig.config.path()).canonicalPath());
        QCOMPARE(rig.Stored("Settings/Msound"), QString("2"));
        QCOMPARE(rig.Stored("Settings/Bsound"), QString("2"));
        QCOMPARE(rig.Stored("Settings/Mwavefile"), QString("/music/clave.wav"));
        QCOMPARE(rig.Stored("Settings/Bwavefile"), QString("o_beat.wav"));
    }

    void channelChoosesTheKeyList()
    {
        DialogRig rig;
        CSetTickDlg dialog(DialogRig::Settings());
        RunModal<CSetTickDlg>(dialog, [](CSetTickDlg& d) {
            d.Item<QTabWidget>(1024)->setCurrentIndex(1);
            auto* channel = d.Item<QComboBox>(1032);
            auto* keys = d.Item<QComboBox>(1033);
            keys->setFocus();
            // The default is index 2, 37 Side Stick, so one step down gives index 3, key 38. The
            // voice takes the change at once, without waiting for OK.
            QTest::keyClick(keys, Qt::Key_Down); // percussion 38 Acoustic Snare
            QCOMPARE(d.m_measure.nPercussion, 3);

            channel->setFocus();
            QTest::keyClick(channel, Qt::Key_Home); // Channel-1
            QVERIFY(d.Item(1031)->isEnabled());
            // On a melodic channel the list holds the 88 notes from 21 to 108. Note 72 is index
            // 51.
            QCOMPARE(keys->count(), 88);
            QCOMPARE(keys->itemText(0), QString("MIDI Note 21"));
            QCOMPARE(keys->currentText(), QString("MIDI Note 72"));

            QTest::keyClick(channel, Qt::Key_End); // Channel-16
            QCOMPARE(keys->currentText(), QString("MIDI Note 72"));
            // Channel-16 is index 15, and six steps up lead to 9, the percussion channel.
            for (int i = 0; i < 6; ++i)
                QTest::keyClick(channel, Qt::Key_Up); // Channel-10 Percussion
            QCOMPARE(d.m_measure.nChannel, 9);
            QVERIFY(!d.Item(1031)->isEnabled());
            // The note and the percussion key are remembered apart, so the snare chosen at the
            // start is back after the visit to the other channels.
            QCOMPARE(keys->currentText(), QString("38 Acoustic Snare"));
        });
    }

    void velocity()
    {
        DialogRig rig("[Settings]\nMvelocity=90\n");
        CSetTickDlg dialog(DialogRig::Settings());
        RunModal<CSetTickDlg>(dialog, [&](CSetTickDlg& d) {
            d.Item<QTabWidget>(1024)->setCurrentIndex(1);
            auto* edit = d.Item<QLineEdit>(1000);
            TypeInto(edit, "200");
            // Unlike in Set Tempo, Enter in this edit goes straight to OK, whose check refuses
            // 200, puts the focus back and stores nothing, so the profile still says 90.
            QTest::keyClick(edit, Qt::Key_Return); // OK is the default button
            QCOMPARE(rig.messages.size(), 1);
            QCOMPARE(rig.messages[0].text, QString("Please enter an integer between 0 and 127."));
            QVERIFY(d.isVisible());
            QCOMPARE(d.focusWidget(), edit);
            QCOMPARE(rig.Stored("Settings/Mvelocity"), QString("90"));
            TypeInto(edit, "300");
            Click(d.Item(platform::IDOK));
            QCOMPARE(rig.messages.size(), 2); // one for the click, none for the focus leaving
            QVERIFY(d.isVisible());

            TypeInto(edit, "64");
            // A valid value is passed to the slider when the focus leaves the edit.
            QTest::keyClick(edit, Qt::Key_Tab);
            QCOMPARE(d.Item<QSlider>(1002)->value(), 64);

            // The third tab has the other voice's velocity. Here the slider drives the edit, from
            // 0 to 127.
            d.Item<QTabWidget>(1024)->setCurrentIndex(2);
            auto* slider = d.Item<QSlider>(1007);
            slider->setFocus();
            QTest::keyClick(slider, Qt::Key_Home);
            QCOMPARE(d.Item<QLineEdit>(1005)->text(), QString("0"));
            QTest::keyClick(slider, Qt::Key_End);
            QCOMPARE(d.Item<QLineEdit>(1005)->text(), QString("127"));
            Click(d.Item(platform::IDOK));
        });
        QCOMPARE(rig.messages.size(), 2);
        QCOMPARE(rig.Stored("Settings/Mvelocity"), QString("64"));
        QCOMPARE(rig.Stored("Settings/Bvelocity"), QString("127"));
    }

    // Cancel drops the changes here, while Set Beat keeps them.
    void resetThenCancelChangesNothing()
    {
        const QByteArray stored = "[Settings]\nMsound=1\nBsound=1\nMchannel=9\nMpercussion=60\nBchannel=0\nBnote=3\n";
        DialogRig rig(stored);
        CSetTickDlg dialog(DialogRig::Settings());
        // The stored 60 is beyond the 47 keys and is brought down to the last index, 46, which is
        // key 81. After Cancel the profile still says 60, so the corrected value is not written
        // back either.
        QCOMPARE(dialog.m_measure.nPercussion, 46);
        RunModal<CSetTickDlg>(dialog, [](CSetTickDlg& d) {
            d.Item<QTabWidget>(1024)->setCurrentIndex(1);
            QCOMPARE(d.Item<QComboBox>(1033)->currentText(), QString("81 Open Trangle"));
            Click(d.Item(3));
            // Reset restores both voices and the kind of sound, but stays on the current tab.
            QCOMPARE(d.Item<QTabWidget>(1024)->currentIndex(), 1);
            QCOMPARE(d.Item<QComboBox>(1033)->currentText(), QString("37 Side Stick"));
            QCOMPARE(d.Item<QComboBox>(1029)->currentText(), QString("77 Low Wood Block"));
            // The other voice was on channel 0; Reset takes it back to percussion, which disables
            // its instrument list.
            QVERIFY(!d.Item(1027)->isEnabled());
            QVERIFY(d.Item<QRadioButton>(1010)->isChecked());
            Click(d.Item(platform::IDCANCEL));
        });
        QCOMPARE(rig.Stored("Settings/Msound"), QString("1"));
        QCOMPARE(rig.Stored("Settings/Mpercussion"), QString("60"));
    }

    void openingShowsTheVoicesHandedOver()
    {
        DialogRig rig;
        MetronomeSettings settings = DialogRig::Settings();
        // The numbers are channel, instrument, note, percussion key and velocity. Index 40 shows
        // as 041, note index 51 as 21 plus 51, which is 72, and percussion index 46 as 35 plus 46,
        // which is 81.
        settings.measure = {TickSound::kMidi, "a.wav", 0, 40, 51, 2, 100};
        settings.other = {TickSound::kMidi, "b.wav", 9, 0, 0, 46, 50};
        CSetTickDlg dialog(settings);
        RunModal<CSetTickDlg>(dialog, [](CSetTickDlg& d) {
            QCOMPARE(d.Item<QComboBox>(1033)->currentText(), QString("MIDI Note 72"));
            QCOMPARE(d.Item<QComboBox>(1031)->currentText(), QString("041 Violin"));
            QCOMPARE(d.Item<QComboBox>(1029)->currentText(), QString("81 Open Trangle"));
            QCOMPARE(d.Item<QLineEdit>(1005)->text(), QString("50"));
            QCOMPARE(d.Item<QSlider>(1007)->value(), 50);
        });
    }

    // --- Tempo Trainer ----------------------------------------------------------

    // OK checks the fields in order, as Set Tempo checks its tempo: the first
    // that is out of range or no number is named in a warning and gets the
    // focus with its text selected; the dialog stays and nothing is stored.
    void trainerFieldsAreChecked_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString start = "ERROR: Input a start tempo from 30 to 250";
        const QString target = "ERROR: Input a target tempo from 30 to 250";
        const QString step = "ERROR: Input a step from 1 to 50 bpm";
        const QString measures = "ERROR: Input a number of measures from 1 to 64";
        QTest::newRow("start 29") << 1051 << "29" << start;
        QTest::newRow("start 251") << 1051 << "251" << start;
        // An empty field gets the same message as one out of range; the trainer has no separate
        // text for a missing number.
        QTest::newRow("start empty") << 1051 << "" << start;
        QTest::newRow("target 251") << 1052 << "251" << target;
        QTest::newRow("step 0") << 1053 << "0" << step;
        QTest::newRow("step 51") << 1053 << "51" << step;
        QTest::newRow("measures 0") << 1054 << "0" << measures;
        QTest::newRow("measures 65") << 1054 << "65" << measures;
    }
    void trainerFieldsAreChecked()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        // The trainer has to be on, as its fields are disabled while it is off. The fields not
        // named in the row keep valid defaults, so just one message can come.
        DialogRig rig("[TempoTrainer]\nOn=1\n");
        CTempoTrainerDlg dialog(DialogRig::Settings());
        RunModal<CTempoTrainerDlg>(dialog, [&](CTempoTrainerDlg& d) {
            auto* edit = d.Item<QLineEdit>(field);
            TypeInto(edit, typed);
            Click(d.Item(platform::IDOK));
            QVERIFY(d.isVisible());
            QCOMPARE(rig.messages.size(), 1);
            QCOMPARE(rig.messages[0].text, message);
            QCOMPARE(rig.messages[0].caption, QString("WARNING"));
            QCOMPARE(d.focusWidget(), edit);
            QCOMPARE(edit->selectedText(), typed);
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        QCOMPARE(rig.Stored("TempoTrainer/TargetTempo"), QString());
    }

    // It opens on the tempo played and the trainer as stored; OK stores the
    // trainer in a section of its own and hands back the start tempo. Turned
    // off, only the switch is stored: the fields keep what was there.
    void trainerOkStoresItsSection()
    {
        DialogRig rig("[Settings]\nSelectedTempo=72\n[TempoTrainer]\nOn=0\nTargetTempo=90\nStep=2\nMeasures=8\n");
        CTempoTrainerDlg dialog(DialogRig::Settings());
        const int result = RunModal<CTempoTrainerDlg>(dialog, [](CTempoTrainerDlg& d) {
            QCOMPARE(d.Item<QLineEdit>(1051)->text(), QString("72"));
            QCOMPARE(d.Item<QLineEdit>(1052)->text(), QString("90"));
            QVERIFY(!d.Item(1051)->isEnabled()); // off: the fields wait
            Click(d.Item<QCheckBox>(1050));
            QVERIFY(d.Item(1051)->isEnabled());
            TypeInto(d.Item<QLineEdit>(1051), "60");
            TypeInto(d.Item<QLineEdit>(1052), "100");
            TypeInto(d.Item<QLineEdit>(1053), "4");
            TypeInto(d.Item<QLineEdit>(1054), "4");
            Click(d.Item(platform::IDOK));
        });
        QCOMPARE(result, platform::IDOK);
        QCOMPARE(dialog.m_nStartTempo, 60);
        // Outer parentheses again, because of the commas between the braces.
        QCOMPARE(dialog.m_trainer, (TempoTrainer{.on = true, .target = 100, .step = 4, .measures = 4}));
        QCOMPARE(rig.Stored("TempoTrainer/On"), QString("1"));
        QCOMPARE(rig.Stored("TempoTrainer/TargetTempo"), QString("100"));
        QCOMPARE(rig.Stored("Settings/SelectedTempo"), QString("72")); // the engine stores the tempo

        CTempoTrainerDlg off(DialogRig::Settings());
        RunModal<CTempoTrainerDlg>(off, [](CTempoTrainerDlg& d) {
            // Typed while the trainer is still on from the first run, since the field takes no
            // keys once it is off. OK then neither checks nor stores the 999: no message comes,
            // and Measures stays at 4.
            TypeInto(d.Item<QLineEdit>(1054), "999");
            Click(d.Item<QCheckBox>(1050));
            Click(d.Item(platform::IDOK));
        });
        QCOMPARE(rig.messages.size(), 0);
        QCOMPARE(rig.Stored("TempoTrainer/On"), QString("0"));
        QCOMPARE(rig.Stored("TempoTrainer/Measures"), QString("4"));
    }

    // --- Korean ---------------------------------------------------------------

    void koreanModuleShowsKoreanDialogs()
    {
        DialogRig rig;
        // The module is loaded from beside the test program. If that fails, the test ends here,
        // before the shared language settings are touched.
        const auto module = platform::ResourceModule::loadFile(QCoreApplication::applicationDirPath() + "/VTMETKOR.DLL");
        QVERIFY(module);
        // Only a plain pointer is handed over, so module must live until the resource module is
        // set back to null at the end. The dialogs are built after this, so that they find the
        // Korean texts.
        platform::setResourceModule(module.get());
        platform::setThreadLocale(platform::kLcidKorean);
        CSetTickDlg tick(DialogRig::Settings());
        RunModal<CSetTickDlg>(tick, [](CSetTickDlg& d) {
            QCOMPARE(d.windowTitle(), QString("박자음 설정"));
            QCOMPARE(d.Item<QTabWidget>(1024)->tabText(1), QString("MIDI-마디시작소리"));
            QCOMPARE(d.Item<QPushButton>(platform::IDOK)->text(), QString("확인"));
        });
        CSetBeatDlg beat(DialogRig::Settings());
        RunModal<CSetBeatDlg>(beat, [](CSetBeatDlg& d) { QCOMPARE(d.windowTitle(), QString("박자 설정")); });
        CTempoTrainerDlg trainer(DialogRig::Settings());
        RunModal<CTempoTrainerDlg>(trainer, [](CTempoTrainerDlg& d) {
            QCOMPARE(d.windowTitle(), QString("템포 트레이너"));
            QCOMPARE(d.Item<QPushButton>(platform::IDCANCEL)->text(), QString("취소"));
        });
        // Both settings apply to the whole program, so a test added after this one would otherwise
        // get Korean dialogs.
        platform::setThreadLocale(platform::kLcidEnglish);
        platform::setResourceModule(nullptr);
    }
};

// Generates main() with the application object and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
