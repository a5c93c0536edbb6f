// The application shell around the panel: the Korean Display switch, help
// and the web pages, the tip of the day and the about box.

#include "AboutDlg.h"
#include "FrameRig.h"
#include "ModalRunner.h"
#include "ProfileLayout.h"
#include "ResourceIds.h"
#include "sound/FallbackAudioBackend.h"
#include "TipDlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QSettings>

using platform::kLcidEnglish;
using platform::kLcidKorean;

namespace {

// ShowTips=0 keeps the tip of the day from opening at start-up, where it would get in the way of
// the test. The tempo of 97 gives two different digits to look for on the panel.
const QByteArray kQuietProfile = "[Tips]\nShowTips=0\n[Settings]\nMsound=1\nBsound=1\nSelectedTempo=97\n";

// A Korean desktop session with the language module loaded, shown in
// `display`.
struct KoreanSession {
    // Declare it before the FrameRig, so that the frame is built with the module and locale in
    // place and destroyed while they still are.
    explicit KoreanSession(platform::LCID display = kLcidKorean)
    {
        theApp.m_hLangModule = platform::ResourceModule::loadFile(CMetronomeApp::LangModulePath());
        QVERIFY(theApp.m_hLangModule);
        // The resource functions get a plain pointer; theApp remains the owner.
        platform::setResourceModule(theApp.m_hLangModule.get());
        theApp.m_lcidEnglish = kLcidEnglish;
        theApp.m_lcidDisplay = display;
        platform::setThreadLocale(display);
    }
    // The pointer is withdrawn before reset() deletes the module, so no lookup can reach a deleted
    // one.
    ~KoreanSession()
    {
        platform::setResourceModule(nullptr);
        platform::setThreadLocale(kLcidEnglish);
        theApp.m_hLangModule.reset();
        theApp.m_lcidDisplay = kLcidEnglish;
    }
};

// Reads the rig's profile file itself, not the program's copy in memory. A missing key gives an
// empty string.
QString Stored(const FrameRig& rig, const QString& key)
{
    return QSettings(rig.config.filePath("profile.ini"), QSettings::IniFormat).value(key).toString();
}

// Whether the panel shows bitmap `id` of `lang` at `at`.
bool Shows(const CMetronomeView& view, QPoint at, unsigned id, platform::LCID lang)
{
    // QImage compares the format as well as the pixels, so the sprite is brought to RGB32 first.
    // The module is taken from theApp, which means a KoreanSession must be alive.
    const QImage sprite = theApp.m_hLangModule->bitmap(id, lang).convertToFormat(QImage::Format_RGB32);
    return view.PanelImage().copy(QRect(at, sprite.size())) == sprite;
}

// Tips count from 1, so Tip(1) is the text at IDS_FIRST_TIP itself. The language follows the
// current module and thread locale.
QString Tip(int number)
{
    return platform::loadString(IDS_FIRST_TIP + static_cast<unsigned>(number) - 1);
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- Korean Display -----------------------------------------------------

    void switchingWhileTicking()
    {
        KoreanSession korean;
        FrameRig rig(kLcidKorean, true, kQuietProfile);
        CMainFrame& frame = *rig.frame;
        CMetronomeView& view = frame.m_wndView;
        QCOMPARE(frame.windowTitle(), theApp.m_hLangModule->string(IDR_MAINFRAME, kLcidKorean));
        view.Start(view.Now());
        rig.run(300);

        QVERIFY(frame.OnCmdMsg(ID_KOREAN_DISPLAY));
        // The first switch leaves Korean, so English is stored: 1033.
        QCOMPARE(Stored(rig, "Locale/LCID"), QString("1033"));
        QCOMPARE(frame.windowTitle(), QString("Veltrano Metronome"));
        QCOMPARE(frame.menuBar()->actions().at(0)->text(), QString("&File"));
        QVERIFY(Shows(view, {133, 158}, 308, kLcidEnglish));
        QVERIFY(Shows(view, {228, 158}, 314, kLcidEnglish));
        // Bitmaps 208 and 206 are the digits 9 and 7 of the tempo, the second 14 pixels to the
        // right of the first.
        QVERIFY(Shows(view, {253, 99}, 208, kLcidEnglish)); // 97 still shown
        QVERIFY(Shows(view, {267, 99}, 206, kLcidEnglish));
        // Kept for comparison after another 300 ms: a picture that has changed by then shows that
        // the panel is still being drawn.
        const QImage afterSwitch = view.PanelImage();
        QVERIFY(view.TakeSnapshot().running);
        rig.run(300);
        QVERIFY(view.PanelImage() != afterSwitch); // lamps and bar go on

        QVERIFY(frame.OnCmdMsg(ID_KOREAN_DISPLAY)); // and back
        QCOMPARE(Stored(rig, "Locale/LCID"), QString("1042"));
        QCOMPARE(frame.windowTitle(), theApp.m_hLangModule->string(IDR_MAINFRAME, kLcidKorean));
        QVERIFY(Shows(view, {133, 158}, 308, kLcidKorean));
        QCoreApplication::processEvents(); // the replaced menus go
    }

    void whatTheCommandStores_data()
    {
        QTest::addColumn<uint>("startup");
        QTest::addColumn<uint>("display");
        QTest::addColumn<QString>("stored");
        // The session started in Korean but shows 2057, which is not Korean, so the command
        // switches to Korean and stores 1042.
        QTest::newRow("a stored 2057 becomes Korean") << 1042u << 2057u << "1042";
        // In a session that did not start in Korean the command stores nothing, and the missing
        // key reads as an empty string.
        QTest::newRow("not a Korean session: nothing") << 1033u << 1033u << "";
    }
    void whatTheCommandStores()
    {
        QFETCH(uint, startup);
        QFETCH(uint, display);
        QFETCH(QString, stored);
        KoreanSession korean(display);
        FrameRig rig(startup, true, kQuietProfile);
        // The command counts as handled in both rows, even where it changes nothing.
        QVERIFY(rig.frame->OnCmdMsg(ID_KOREAN_DISPLAY));
        QCOMPARE(Stored(rig, "Locale/LCID"), stored);
        QCoreApplication::processEvents();
    }

    // Where the platform cannot switch a running program's language, the
    // user is asked to restart and the program ends, ticking as it was.
    void restartPathEndsTheProcess()
    {
        // The path under test ends its process and would take the test run with it. So this
        // program is started a second time with the name of restartPathChild, which makes Qt Test
        // run that function alone.
        QTemporaryDir config;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Tells the child where its profile is, and also that it was started on purpose: without
        // it restartPathChild skips itself.
        environment.insert("VT_RESTART_CHILD_PROFILE", config.filePath("profile.ini"));
        environment.insert("SDL_AUDIODRIVER", "dummy");
        // The program ends with its windows and the toolkit still standing, by
        // design: what they hold at that moment is not a leak.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"restartPathChild"});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        // The child's output becomes the failure message, as its own log is otherwise not seen.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output + child.readAllStandardError()));
        // The expected text is looked up in the module, so the test does not depend on its
        // wording. It must be the Korean one, since that is the language shown when the user is
        // asked.
        const auto module = platform::ResourceModule::loadFile(CMetronomeApp::LangModulePath());
        QVERIFY2(output.contains("message: " + module->string(IDS_RESTART_FOR_LANGUAGE, kLcidKorean)
                                 + " | Veltrano Metronome 1.1"),
                 qPrintable(output));
        // The child prints this after the command returns, so its absence shows that the process
        // ended inside the command.
        QVERIFY(!output.contains("still running"));
        // The new language must be in the profile before the process ends, or the next start would
        // come up in Korean again.
        QCOMPARE(QSettings(config.filePath("profile.ini"), QSettings::IniFormat).value("Locale/LCID").toString(),
                 QString("1033"));
    }
    // Runs in the child process. It sets up the application by hand, starts the metronome and
    // gives the command that is expected not to return.
    void restartPathChild()
    {
        const QString profile = qEnvironmentVariable("VT_RESTART_CHILD_PROFILE");
        if (profile.isEmpty())
            QSKIP("run by restartPathEndsTheProcess");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Tips]\nShowTips=0\n[Settings]\nMsound=1\nBsound=1\nSelectedTempo=250\n");
        file.close();
        platform::profile().openFile(profile);
        // Prints the message instead of opening a box that would wait for somebody to answer it.
        platform::setMessageBoxHandler([](const platform::MessageBoxRequest& request) {
            std::printf("message: %s | %s\n", qPrintable(request.text), qPrintable(request.caption));
            // Output to a pipe is buffered. Flushing at once gets the line to the parent however
            // the process ends.
            std::fflush(stdout);
        });
        // Selects the restart path; the other tests in this class switch the running program.
        platform::setCanSwitchLanguageLive(false);
        theApp.m_hLangModule = platform::ResourceModule::loadFile(CMetronomeApp::LangModulePath());
        platform::setResourceModule(theApp.m_hLangModule.get());
        theApp.m_lcidStartup = theApp.m_lcidDisplay = theApp.m_lcidKorean = kLcidKorean;
        theApp.m_lcidEnglish = kLcidEnglish;
        platform::setThreadLocale(kLcidKorean);
        theApp.m_timers = std::make_unique<platform::TimerService>();
        // The sound system is given a reference to the timers, and the frame to both, so they are
        // created in this order.
        theApp.m_sound = std::make_unique<platform::MixerSoundSystem>(platform::makeDesktopAudioBackend(), *theApp.m_timers);
        theApp.m_pMainWnd = new CMainFrame({*theApp.m_timers, *theApp.m_sound});
        theApp.m_pMainWnd->LoadFrame();
        theApp.m_pMainWnd->show();
        CMetronomeView& view = theApp.m_pMainWnd->m_wndView;
        view.Start(view.Now());
        // Lets the metronome tick for a while, so that the process is ended with timers and sound
        // at work.
        QTest::qWait(300);
        theApp.m_pMainWnd->OnCmdMsg(ID_KOREAN_DISPLAY);
        std::printf("still running\n");
    }

    // --- Help and the web pages ---------------------------------------------

    void helpAndPagesOpenWithTheDesktop_data()
    {
        QTest::addColumn<uint>("command");
        QTest::addColumn<QString>("url");
        const QString base = VT_ONLINE_PAGE_BASE;
        // The start-up directory has no manual: the program's own opens.
        QTest::newRow("help") << ID_HELP_FILE
                              << QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/vtmetronome.html").toString();
        QTest::newRow("information") << ID_ONLINE_INFORMATION << base + "?page=vtmetronome";
        QTest::newRow("FAQ") << ID_ONLINE_FAQ << base + "?page=vtmetronome_faq";
        QTest::newRow("forum") << ID_ONLINE_FORUM << base + "?page=vtmetronome_forum";
        QTest::newRow("update") << ID_ONLINE_CHECK_UPDATE << base + "?page=vtmetronome_ver&version=110";
    }
    void helpAndPagesOpenWithTheDesktop()
    {
        QFETCH(uint, command);
        QFETCH(QString, url);
        FrameRig rig;
        QStringList opened;
        // Records the address in place of opening it. The handler refers to the local list, so it
        // is removed before the list goes out of scope.
        platform::setOpenHandler([&opened](const QUrl& target) { opened << target.toString(); });
        const QString startup = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath()); // where a file dialog might have left it
        QVERIFY(rig.frame->OnCmdMsg(command));
        platform::setOpenHandler({});
        QCOMPARE(opened, QStringList{url});
        // The help command has to return to the start-up directory, undoing the change made above.
        if (command == ID_HELP_FILE)
            QCOMPARE(QDir::currentPath(), startup);
        // The current directory belongs to the whole process, so later tests need it put back for
        // the other rows as well.
        QDir::setCurrent(startup);
    }

    void theStartupDirectorysManualComesFirst()
    {
        // The manual may be empty, because only its presence decides which one is opened.
        FrameRig rig;
        QTemporaryDir startup;
        QFile manual(startup.filePath("vtmetronome.html"));
        QVERIFY(manual.open(QIODevice::WriteOnly));
        manual.close();
        rig.frame->m_wndView.SetStartupDirectory(startup.path());
        QStringList opened;
        platform::setOpenHandler([&opened](const QUrl& target) { opened << target.toString(); });
        QVERIFY(rig.frame->OnCmdMsg(ID_HELP_FILE));
        platform::setOpenHandler({});
        // The help command moved into the temporary folder, which is deleted at the end of this
        // test.
        QDir::setCurrent(theApp.m_szStartupDir);
        QCOMPARE(opened, QStringList{QUrl::fromLocalFile(manual.fileName()).toString()});
    }

    void eachLanguageNamesAnInstalledManual()
    {
        const auto module = platform::ResourceModule::loadFile(CMetronomeApp::LangModulePath());
        QVERIFY(module);
        const QDir folder(QCoreApplication::applicationDirPath());
        // Three lookups: the program's name for the manual, then the module's English and Korean
        // ones. Each must be a file beside the test program.
        for (const QString& name : {platform::ResourceModule::program().string(IDS_HELP_FILE, kLcidEnglish),
                                    module->string(IDS_HELP_FILE, kLcidEnglish), module->string(IDS_HELP_FILE, kLcidKorean)}) {
            QFile manual(folder.filePath(name));
            QVERIFY2(manual.open(QIODevice::ReadOnly), qPrintable(name));
            const QByteArray html = manual.readAll();
            // The searched text is 10 characters long, so the picture's name starts at picture +
            // 10 and runs to the next quotation mark. Found at 100, with the quotation mark at
            // 115, the name has 5 characters from 110.
            const qsizetype picture = html.indexOf("<img src=\"");
            // indexOf() gives -1 when there is no picture, which fails here before the position is
            // used.
            QVERIFY(picture > 0);
            const QByteArray source = html.mid(picture + 10, html.indexOf('"', picture + 10) - picture - 10);
            QVERIFY2(folder.exists(QString::fromUtf8(source)), source.constData());
        }
    }

    // --- Tip of the day -------------------------------------------------------

    void firstStartShowsTheFirstTip()
    {
        // An empty profile stands for the very first start, in which the tips are shown without
        // having been asked for.
        QString first, second;
        bool ticked = false;
        // Set up before the rig, since the dialog comes up during the rig's start-up.
        WhenModalUp([&](QWidget& modal) {
            auto& tips = static_cast<CTipDlg&>(modal);
            ticked = tips.Item<QCheckBox>(1042)->isChecked();
            first = tips.Item<QLabel>(1045)->text();
            // The key goes to the widget with the focus, as it would from a user, and so also
            // checks which button Return presses.
            QTest::keyClick(tips.focusWidget(), Qt::Key_Return); // Next Tip is the default
            second = tips.Item<QLabel>(1045)->text();
            QTest::keyClick(&tips, Qt::Key_Escape);
        });
        FrameRig rig(kLcidEnglish, true, QByteArray()); // the start-up opens it
        // Waits for the callback to fill the text, which also shows that the dialog opened at all.
        QTRY_VERIFY(!first.isEmpty());
        QVERIFY(ticked);
        QCOMPARE(first, Tip(1));
        QCOMPARE(second, Tip(2));
        QCOMPARE(Stored(rig, "Tips/ShowTips"), QString("1"));
        // Tips 1 and 2 have been shown, so the number stored is that of the next one, 3.
        QCOMPARE(Stored(rig, "Tips/Number"), QString("3"));
    }

    void tipsGoRound_data()
    {
        QTest::addColumn<int>("storedNumber");
        QTest::addColumn<int>("first"); // 0: empty
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("storedAfter");
        // Starting from 15, the last tip, Next Tip goes round to 1 and 2 is stored. From 7 it goes
        // to 8 and stores 9. The numbers 0 and 16 lie outside the range: they show an empty text
        // first and then go on with 1.
        QTest::newRow("15, then 1") << 15 << 15 << 1 << 2;
        QTest::newRow("0: empty, then 1") << 0 << 0 << 1 << 2;
        QTest::newRow("16: empty, then 1") << 16 << 0 << 1 << 2;
        QTest::newRow("7") << 7 << 7 << 8 << 9;
    }
    void tipsGoRound()
    {
        QFETCH(int, storedNumber);
        QFETCH(int, first);
        QFETCH(int, next);
        QFETCH(int, storedAfter);
        // ShowTips=0 keeps the start-up from opening a dialog, so the one below is the first to
        // use the stored number.
        FrameRig rig(kLcidEnglish, true, "[Tips]\nShowTips=0\nNumber=" + QByteArray::number(storedNumber) + "\n");
        CTipDlg dialog;
        RunModal<CTipDlg>(dialog, [&](CTipDlg& tips) {
            QVERIFY(!tips.Item<QCheckBox>(1042)->isChecked());
            QCOMPARE(tips.Item<QLabel>(1045)->text(), first == 0 ? QString() : Tip(first));
            QTest::mouseClick(tips.Item(3), Qt::LeftButton);
            QCOMPARE(tips.Item<QLabel>(1045)->text(), Tip(next));
            // The box starts unticked, as in the profile, so the 1 stored afterwards must come
            // from this click.
            QTest::mouseClick(tips.Item(1042), Qt::LeftButton); // tick the box
            // Closing with Cancel still stores both the number and the state of the box.
            QTest::mouseClick(tips.Item(platform::IDCANCEL), Qt::LeftButton);
        });
        QCOMPARE(Stored(rig, "Tips/Number"), QString::number(storedAfter));
        QCOMPARE(Stored(rig, "Tips/ShowTips"), QString("1"));
    }

    void theProgramsIdentity()
    {
        theApp.InitApplication(); // the test's own configuration folder
        QStringList captions;
        platform::setMessageBoxHandler(
            [&captions](const platform::MessageBoxRequest& request) { captions << request.caption; });
        // An empty caption is replaced by the program's name and version, while a caption given is
        // used as it is.
        platform::showMessageBox({nullptr, "text", {}, platform::MessageIcon::None});
        platform::showMessageBox({nullptr, "text", "WARNING", platform::MessageIcon::Warning});
        platform::setMessageBoxHandler({});
        QCOMPARE(captions, (QStringList{"Veltrano Metronome 1.1", "WARNING"}));
        // The window's class and the launcher entry the desktop matches it with.
        QCOMPARE(QGuiApplication::desktopFileName(), QString("com.veltrano.metronome"));
    }

    void allFilesMeansAllFiles()
    {
        QTemporaryDir folder;
        // "click" has no dot. Qt matches "*.*" literally and would leave it out, so the filter
        // must become "*" for all three files to be listed.
        for (const char* name : {"click", "beat.wav", "notes.txt"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QString allFilter, initialName;
        WhenModalUp([&](QWidget& modal) {
            auto& dialog = static_cast<QFileDialog&>(modal);
            // Qt's own file dialog uses these object names; a native dialog would have no such
            // children.
            initialName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            dialog.setDirectory(folder.path());
            auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(view != nullptr);
            // The file list is filled in the background, so its count is waited for.
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1); // the WAVE file
            allFilter = dialog.nameFilters().constLast();
            dialog.selectNameFilter(allFilter);
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
        });
        platform::getOpenFileName({nullptr, {"Wave Files (*.wav)", "All Files (*.*)"}, "wav", "*.WAV"});
        QCOMPARE(allFilter, QString("All Files (*)"));
        QCOMPARE(initialName, QString("*.WAV"));
    }

    // --- About ------------------------------------------------------------------

    void aboutBoxClosesAndTakesItsHandAlong_data()
    {
        QTest::addColumn<int>("key"); // 0: a click on the picture
        QTest::newRow("a click on the picture") << 0;
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
    }
    void aboutBoxClosesAndTakesItsHandAlong()
    {
        QFETCH(int, key);
        FrameRig rig;
        bool closed = false;
        // Set up before the command, because OnCmdMsg does not return until the modal box has
        // closed.
        WhenModalUp([&](QWidget& modal) {
            // The box is 500 by 300, which puts the click at (250, 150) in its centre.
            QCOMPARE(modal.size(), QSize(500, 300));
            QCOMPARE(modal.cursor().shape(), Qt::BitmapCursor);
            if (key == 0)
                QTest::mouseClick(modal.findChild<QLabel*>(), Qt::LeftButton, {}, QPoint(250, 150));
            else
                QTest::keyClick(&modal, Qt::Key(key));
            closed = !modal.isVisible();
        });
        QVERIFY(rig.frame->OnCmdMsg(ID_APP_ABOUT));
        // Also fails if the box never came up, as `closed` starts out false.
        QVERIFY(closed);
        // Starts as the shape that must not remain, so the comparison fails if the callback does
        // not run.
        Qt::CursorShape later = Qt::BitmapCursor;
        WhenModalUp([&](QWidget& modal) { later = modal.cursor().shape(); });
        // Opens another dialog: its cursor must be the arrow again, which shows that the hand
        // belonged to the about box alone.
        QVERIFY(rig.frame->OnCmdMsg(ID_SET_BEAT));
        QCOMPARE(later, Qt::ArrowCursor);
    }
};

// These tests open real windows and dialogs, so unlike the resource tests they need the full
// widget application.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
