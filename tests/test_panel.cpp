// The panel's skin and drawing, checked pixel by pixel against the bitmaps.

#include "PanelRig.h"

#include "resources/ResourceModule.h"

#include "resources/ModuleEnvelope.h"

#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <new>
#include <thread>

using platform::kLcidEnglish;
using platform::kLcidKorean;
using platform::ResourceModule;

namespace {

// Allocations made by the calling thread, to show that a draw made on the
// timer thread allocates nothing. Every form of new that ends in the plain
// delete is replaced, so that a sanitizer sees malloc and free paired.
thread_local long t_allocations = 0;

} // namespace

// Replaces the global operator for the whole test program. The default array form calls it too, so
// arrays are counted as well. The counter belongs to the calling thread, so other threads neither
// disturb it nor need a lock.
void* operator new(std::size_t size)
{
    ++t_allocations;
    // malloc may return null for zero bytes, which would look like a failure, so at least one byte
    // is asked for.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++t_allocations;
    // This form reports failure by returning null, so the result of malloc is passed on as it is.
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

QImage Bitmap(unsigned id, const ResourceModule& module = ResourceModule::program(), platform::LCID lang = kLcidEnglish)
{
    // Images in different formats do not compare equal as pixels alone would, so every bitmap is
    // brought to one format without alpha before it is compared.
    return module.bitmap(id, lang).convertToFormat(QImage::Format_RGB32);
}

// Whether `buffer` shows `sprite` (its top-left `size`, or all of it) at `at`.
bool Shows(const QImage& buffer, QPoint at, const QImage& sprite, QSize size = {})
{
    // A bitmap that could not be loaded never counts as shown.
    if (sprite.isNull())
        return false;
    // A default QSize is invalid (-1 by -1) and stands for the whole sprite.
    if (!size.isValid())
        size = sprite.size();
    return buffer.copy(QRect(at, size)) == sprite.copy(QRect(QPoint(0, 0), size));
}

QString BitmapModulePath()
{
    // Looked for beside the test program, whatever the working folder is.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/VTMETKOR.DLL");
}

} // namespace

// Draws on a panel and compares regions of its image with the bitmaps that should be there. The
// first tests check the bitmaps themselves, in the program and in the module file. The drawing
// tests then build a fresh PanelRig, call the view's draw methods and use Shows on the resulting
// image, often after several draws so that leftovers of an earlier one would be noticed. The last
// two check that drawing allocates nothing and that it survives a module without usable pictures,
// for which the process-wide resource module is swapped and put back.
class TestPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyBitmapHasItsSize_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QSize>("size");
        // Each row is named after its id, so a failure tells which bitmap is wrong.
        auto add = [](uint id, QSize size) { QTest::addRow("%u", id) << id << size; };
        add(148, {309, 208});
        add(149, {30, 20});
        for (uint id : {154u, 155u})
            add(id, {36, 26});
        for (uint id : {156u, 157u})
            add(id, {34, 26});
        add(158, {12, 19});
        for (uint id = 169; id <= 178; ++id)
            add(id, {12, 19});
        for (uint id = 199; id <= 208; ++id)
            add(id, {14, 26});
        for (uint id = 270; id <= 302; ++id)
            add(id, {128, 6});
        for (uint id = 303; id <= 305; ++id)
            add(id, {5, 7});
        // Bitmaps with two states come as neighbouring ids and must agree in size, or one state
        // would leave parts of the other on the panel.
        for (uint id : {306u, 307u})
            add(id, {25, 40});
        for (uint id : {308u, 309u})
            add(id, {22, 40});
        for (uint id : {310u, 311u})
            add(id, {23, 40});
        for (uint id : {312u, 313u})
            add(id, {26, 40});
        for (uint id : {314u, 315u})
            add(id, {70, 40});
        for (uint id : {316u, 317u})
            add(id, {25, 95});
        add(320, {500, 300});
        add(333, {150, 20});
    }
    void everyBitmapHasItsSize()
    {
        QFETCH(uint, id);
        QFETCH(QSize, size);
        const auto module = ResourceModule::loadFile(BitmapModulePath());
        QVERIFY(module);
        // The same size is required from the program's own resources and from the module in both
        // languages, since the drawing positions do not depend on the source.
        QCOMPARE(ResourceModule::program().bitmap(id, kLcidEnglish).size(), size);
        QCOMPARE(module->bitmap(id, kLcidEnglish).size(), size);
        QCOMPARE(module->bitmap(id, kLcidKorean).size(), size);
    }

    void wordsAreDrawnInBothLanguages()
    {
        const auto module = ResourceModule::loadFile(BitmapModulePath());
        QVERIFY(module);
        for (uint id : {148u, 308u, 309u, 314u, 315u, 320u, 333u})
            QVERIFY2(Bitmap(id, *module, kLcidKorean) != Bitmap(id, *module, kLcidEnglish), qPrintable(QString::number(id)));
        // Pictures without words are the same.
        QCOMPARE(Bitmap(157, *module, kLcidKorean), Bitmap(157, *module, kLcidEnglish));
    }

    void iconAndCursor()
    {
        // Every size a title bar or a task switcher asks for, on any screen.
        QList<int> sizes;
        for (const QImage& image : ResourceModule::program().icon(128, kLcidEnglish))
            sizes << image.width();
        // The order counts too, largest first. The extra parentheses keep the macro from splitting
        // the list at its commas.
        QCOMPARE(sizes, (QList<int>{96, 64, 48, 32, 16}));
        // At 2x the hand is twice as many pixels, with its hot spot in units.
        const auto sharp = ResourceModule::program().cursor(319, kLcidEnglish, 2);
        QVERIFY(sharp);
        // 64 pixels at a ratio of 2 are 32 units, the same size as the plain cursor, so the hot
        // spot keeps its coordinates.
        QCOMPARE(sharp->image.size(), QSize(64, 64));
        QCOMPARE(sharp->image.devicePixelRatio(), 2.0);
        QCOMPARE(sharp->hotSpot, QPoint(15, 11));
        const auto cursor = ResourceModule::program().cursor(319, kLcidEnglish);
        QVERIFY(cursor);
        QCOMPARE(cursor->image.size(), QSize(32, 32));
        QCOMPARE(cursor->hotSpot, QPoint(15, 11));
        // The fingertip is there: opaque at the hot spot, clear above it.
        QVERIFY(qAlpha(cursor->image.pixel(15, 12)) > 200);
        QVERIFY(qAlpha(cursor->image.pixel(15, 8)) == 0);
    }

    void lampsLookDifferentLitAndUnlit()
    {
        const QImage on = Bitmap(157);
        const QImage off = Bitmap(156);
        // The lit lamp is at the right of its cell: much redder there.
        const QRgb lit = on.pixel(22, 13);
        const QRgb unlit = off.pixel(22, 13);
        // A clear margin is asked for, not just a difference, so that a slight change of shade
        // does not pass for a lit lamp.
        QVERIFY(qRed(lit) > qRed(unlit) + 100);
        QVERIFY(Bitmap(154).pixel(14, 13) != Bitmap(155).pixel(14, 13));
    }

    void tempoDigits_data()
    {
        QTest::addColumn<QList<int>>("tempos"); // drawn in turn; the last is checked
        QTest::newRow("99") << QList<int>{99};
        QTest::newRow("100 after 99") << QList<int>{99, 100};
        QTest::newRow("99 after 100: the hundreds blanked") << QList<int>{100, 99};
        QTest::newRow("105: the tens drawn as 0") << QList<int>{105};
        QTest::newRow("250") << QList<int>{250};
        QTest::newRow("30 after 250") << QList<int>{250, 30};
    }
    void tempoDigits()
    {
        QFETCH(QList<int>, tempos);
        PanelRig rig;
        // The tempos share one panel, so each number is drawn over the one before it.
        for (int tempo : tempos) {
            rig.panel.DrawTempo(unsigned(tempo));
        }
        const int tempo = tempos.last();
        const QImage panel = rig.panel.PanelImage();
        // Digit d is bitmap 199 + d. For 105 the units give 5, bitmap 204; the tens are 105 % 100
        // / 10 = 0, bitmap 199; the hundreds give 1, bitmap 200.
        QVERIFY(Shows(panel, {267, 99}, Bitmap(199 + tempo % 10)));
        QVERIFY(Shows(panel, {253, 99}, Bitmap(199 + tempo % 100 / 10)));
        // Below 100 the hundreds cell must show plain background. The expected piece is taken from
        // the background bitmap at x = 225, which is one digit width of 14 to the left of the cell
        // at 239.
        if (tempo >= 100)
            QVERIFY(Shows(panel, {239, 99}, Bitmap(199 + tempo / 100)));
        else
            QVERIFY(Shows(panel, {239, 99}, Bitmap(148).copy(225, 99, 14, 26)));
    }

    void signatureCells_data()
    {
        QTest::addColumn<QList<int>>("signatures"); // packed, drawn in turn
        QTest::addColumn<QList<int>>("cells");       // glyph index per cell at 148, 160, 172, 184; -1 blank
        QTest::newRow("4/4") << QList<int>{404} << QList<int>{4, 10, 4, -1};
        QTest::newRow("12/8") << QList<int>{1208} << QList<int>{1, 2, 10, 8};
        QTest::newRow("4/4 after 12/8: the fourth cell erased") << QList<int>{1208, 404} << QList<int>{4, 10, 4, -1};
        // The first signature is 2/2 and the second 20/2: 2002 / 100 = 20 and 2002 % 100 = 2. The
        // added digit moves the slash one cell to the right.
        QTest::newRow("20/2") << QList<int>{202, 2002} << QList<int>{2, 0, 10, 2};
    }
    void signatureCells()
    {
        QFETCH(QList<int>, signatures);
        QFETCH(QList<int>, cells);
        PanelRig rig;
        for (int packed : signatures)
            rig.panel.DrawBeatSignature(unsigned(packed / 100), unsigned(packed % 100));
        const QImage panel = rig.panel.PanelImage();
        const int xs[] = {148, 160, 172, 184};
        for (int i = 0; i < 4; ++i) {
            const int glyph = cells[i];
            // Glyph 0 is bitmap 158, 1 to 9 are 169 to 177 (168 + glyph), and 10, the slash, is
            // 178. A blank cell must look like the background at x = 196, the 12 pixels just right
            // of the last cell.
            const QImage expected =
                glyph < 0 ? Bitmap(148).copy(196, 102, 12, 19) : Bitmap(glyph == 0 ? 158 : glyph == 10 ? 178 : 168 + glyph);
            QVERIFY2(Shows(panel, {xs[i], 102}, expected), qPrintable(QString::number(i)));
        }
    }

    void rulerDots_data()
    {
        QTest::addColumn<int>("beats");
        QTest::addColumn<QList<int>>("xs");
        QTest::newRow("1") << 1 << QList<int>{270};
        QTest::newRow("3") << 3 << QList<int>{188, 229, 270};
        QTest::newRow("4") << 4 << QList<int>{178, 209, 239, 270};
        // A dot sits at 148 plus the whole part of j * (122.0 / beats). For 7 beats the first is
        // 148 + 17 = 165. The last product comes out just under 122 and is cut to 121, which gives
        // 269 and not 270.
        QTest::newRow("7: the last at 269") << 7 << QList<int>{165, 182, 200, 217, 235, 252, 269};
        QList<int> twenty;
        for (int j = 1; j <= 20; ++j)
            twenty << 148 + int(j * (122.0 / 20));
        QTest::newRow("20") << 20 << twenty;
    }
    void rulerDots()
    {
        QFETCH(int, beats);
        QFETCH(QList<int>, xs);
        // The positions for 20 come from a formula in the data, so they are checked on their own:
        // steps of 6.1 pixels cut to whole ones start at 148 + 6 = 154 and leave gaps of 6 or 7.
        if (beats == 20) {
            QCOMPARE(xs.first(), 154);
            for (int k = 1; k < xs.size(); ++k)
                QVERIFY(xs[k] - xs[k - 1] == 6 || xs[k] - xs[k - 1] == 7);
        }
        PanelRig rig;
        // After the second beat: the first two dots lit.
        rig.panel.DrawProgress(0.0, unsigned(beats), 2);
        const QImage panel = rig.panel.PanelImage();
        // The mark at the start of the ruler has a bitmap of its own and is not one of the beats.
        QVERIFY(Shows(panel, {148, 127}, Bitmap(303)));
        // With one beat there is only one dot to light, although the count passed is 2.
        for (int k = 0; k < xs.size(); ++k)
            QVERIFY2(Shows(panel, {xs[k], 127}, Bitmap(k <= 1 ? 305 : 304)), qPrintable(QString::number(xs[k])));

        // Drawn again on the same panel with no beat counted, so the dots lit before must go dark.
        rig.panel.DrawProgress(0.0, unsigned(beats), 0);
        const QImage stopped = rig.panel.PanelImage();
        for (int x : xs)
            QVERIFY(Shows(stopped, {x, 127}, Bitmap(304)));
    }

    void progressFrames_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<int>("frame");
        // There are 33 frames, and the frame is the whole part of phase * 33, held at 32. So 0.5
        // gives 16.5 and frame 16, while 1.0 gives 33 and stays at 32.
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("just under 1/33") << 0.03 << 0;
        // The tiny addition keeps the phase above the boundary, where rounding could otherwise
        // drop it into frame 0.
        QTest::newRow("1/33") << 1.0 / 33 + 1e-9 << 1;
        QTest::newRow("0.5") << 0.5 << 16;
        QTest::newRow("0.99") << 0.99 << 32;
        QTest::newRow("1.0") << 1.0 << 32;
        QTest::newRow("a late tick: 1.7") << 1.7 << 32;
    }
    void progressFrames()
    {
        QFETCH(double, phase);
        QFETCH(int, frame);
        PanelRig rig;
        rig.panel.DrawProgress(phase, 4, 0);
        QVERIFY(Shows(rig.panel.PanelImage(), {148, 134}, Bitmap(270 + frame)));
    }

    void lampDrawsCompareWithWhatIsDrawn()
    {
        PanelRig rig;
        const QImage off = Bitmap(156);
        const QImage on = Bitmap(157);
        QVERIFY(Shows(rig.panel.PanelImage(), {228, 37}, off));
        // The flag says lit while the buffer shows it dark: a draw of "lit"
        // must not draw.
        rig.panel.m_bBeatLampOn = true;
        rig.panel.DrawBeatLamp(true);
        QVERIFY(Shows(rig.panel.PanelImage(), {228, 37}, off));
        // This differs from the flag, so it is drawn and brings flag and picture back into step.
        // The next call then differs again and must show the lit lamp.
        rig.panel.DrawBeatLamp(false);
        rig.panel.DrawBeatLamp(true);
        QVERIFY(Shows(rig.panel.PanelImage(), {228, 37}, on));
        // For this lamp the lit picture has the lower id, 154 against 155; for the beat lamp it is
        // the higher one, 157 against 156.
        rig.panel.DrawMeasureLamp(true);
        QVERIFY(Shows(rig.panel.PanelImage(), {262, 37}, Bitmap(154)));
    }

    void leverShowsOnlyItsTop90Rows()
    {
        PanelRig rig;
        const QImage before = rig.panel.PanelImage();
        rig.panel.DrawModeSwitch(false);
        const QImage after = rig.panel.PanelImage();
        QVERIFY(Shows(after, {21, 63}, Bitmap(317), {25, 90}));
        // The lever bitmap has 95 rows and is drawn from y = 63, so its last five would fall on
        // rows 153 to 157. Those must be the same as before the draw.
        QCOMPARE(after.copy(21, 153, 25, 5), before.copy(21, 153, 25, 5));
        rig.panel.DrawModeSwitch(true);
        QVERIFY(Shows(rig.panel.PanelImage(), {21, 63}, Bitmap(316), {25, 90}));
    }

    void buttonsAndMuteBox()
    {
        PanelRig rig;
        // Each entry pairs a draw method with its position and the bitmap for false; the bitmap
        // for true is the next id.
        const struct {
            void (CMetronomeView::*draw)(bool);
            QPoint at;
            unsigned normal;
        } buttons[] = {
            {&CMetronomeView::DrawNextButton, {133, 158}, 308},
            {&CMetronomeView::DrawTempoDownButton, {179, 158}, 310},
            {&CMetronomeView::DrawTempoUpButton, {202, 158}, 312},
            {&CMetronomeView::DrawStartButton, {228, 158}, 314},
            {&CMetronomeView::DrawMuteLamp, {21, 158}, 306},
        };
        for (const auto& button : buttons) {
            (rig.panel.*button.draw)(true);
            QVERIFY(Shows(rig.panel.PanelImage(), button.at, Bitmap(button.normal + 1)));
            (rig.panel.*button.draw)(false);
            // Checked after the other state was drawn, so the picture must really have been
            // replaced and not merely left from the start.
            QVERIFY(Shows(rig.panel.PanelImage(), button.at, Bitmap(button.normal)));
        }
    }

    void theFullRedrawShowsTheStartingState()
    {
        // The profile gives tempo 97 and a list of one signature, 608, meaning 6/8. The expected
        // ids follow from that: 168 + 6 = 174 and 168 + 8 = 176 for the signature, 199 + 9 = 208
        // and 199 + 7 = 206 for the tempo.
        PanelRig rig("[Settings]\nSelectedTempo=97\nBeatListNum=1\n[BeatList]\n00=608\n");
        const QImage panel = rig.panel.PanelImage();
        QVERIFY(Shows(panel, {21, 63}, Bitmap(316), {25, 90}));
        QVERIFY(Shows(panel, {21, 158}, Bitmap(306)));
        QVERIFY(Shows(panel, {148, 102}, Bitmap(174))); // 6
        QVERIFY(Shows(panel, {172, 102}, Bitmap(176))); // 8
        QVERIFY(Shows(panel, {253, 99}, Bitmap(208)));  // 9
        QVERIFY(Shows(panel, {267, 99}, Bitmap(206)));  // 7
        QVERIFY(Shows(panel, {148, 134}, Bitmap(270)));
        QVERIFY(Shows(panel, {228, 37}, Bitmap(156)));
        QVERIFY(Shows(panel, {262, 37}, Bitmap(155)));
    }

    // A module whose pictures are missing or damaged: empty images, a panel
    // that still draws, no crash.
    // The timer thread draws while the auto-repeat steps tempo and
    // signature; it must never wait for the allocator.
    void drawingOnTheTimerThreadAllocatesNothing()
    {
        PanelRig rig;
        CMetronomeView& view = rig.panel;
        // Starts at a value no count can have, so the final check fails unless the thread stored
        // its result.
        long allocations = -1;
        std::thread timer([&view, &allocations] {
            // Read inside the thread, because the counter is separate for each one. What it took
            // to create the thread is left out of the difference.
            const long before = t_allocations;
            // Runs through two-digit and three-digit tempos, so both the drawn and the blanked
            // hundreds cell are covered.
            for (unsigned tempo = 30; tempo <= 250; ++tempo) {
                view.DrawTempo(tempo);
            }
            for (unsigned beats = 1; beats <= 16; ++beats) {
                for (unsigned unit : {1u, 2u, 4u, 8u})
                    view.DrawBeatSignature(beats, unit);
            }
            for (int step = 0; step <= 25; ++step)
                view.DrawProgress(step / 25.0, 4, 1);
            // Draws may be skipped when the state is unchanged. With this sequence each lamp and
            // button changes at least twice, whatever it showed at first.
            for (bool on : {true, false, true}) {
                view.DrawBeatLamp(on);
                view.DrawMeasureLamp(on);
                view.DrawMuteLamp(on);
                view.DrawModeSwitch(on);
                view.DrawStartButton(on);
                view.DrawTempoUpButton(on);
                view.DrawTempoDownButton(on);
                view.DrawNextButton(on);
            }
            allocations = t_allocations - before;
        });
        // After the join the thread's writes are visible here, so the plain variable needs no
        // lock.
        timer.join();
        QCOMPARE(allocations, 0L);
        QCoreApplication::processEvents(); // the repaints it asked for
    }

    void missingBitmapsDrawNothing()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("src/en/bitmaps"));
        QFile strings(dir.filePath("src/en/strings.json"));
        strings.open(QIODevice::WriteOnly);
        strings.write("{\"128\": \"x\"}");
        strings.close();
        // This picture is listed but cannot be decoded, while the others are absent altogether, so
        // both kinds of failure are met while drawing.
        QFile damaged(dir.filePath("src/en/bitmaps/157.png"));
        damaged.open(QIODevice::WriteOnly);
        damaged.write("\x89PNG not really");
        damaged.close();
        QFile qrc(dir.filePath("m.qrc"));
        qrc.open(QIODevice::WriteOnly);
        // The aliases fix the paths inside the module, independent of where the temporary folder
        // lies.
        qrc.write(QString("<RCC><qresource prefix=\"/\"><file alias=\"en/strings.json\">%1</file>"
                          "<file alias=\"en/bitmaps/157.png\">%2</file></qresource></RCC>")
                      .arg(strings.fileName(), damaged.fileName())
                      .toUtf8());
        qrc.close();
        // The source files are closed by now, so their full contents are on disk when the resource
        // compiler reads them.
        QCOMPARE(QProcess::execute(QStringLiteral(VT_RCC_PATH), {"--binary", "-o", dir.filePath("m.rcc"), qrc.fileName()}),
                 0);
        QFile rcc(dir.filePath("m.rcc"));
        rcc.open(QIODevice::ReadOnly);
        QFile module(dir.filePath("VTMETKOR.DLL"));
        module.open(QIODevice::WriteOnly);
        // The module file is not the bare resource data: it is wrapped in the envelope first, and
        // the result is opened with loadFile.
        module.write(platform::sealEnvelope(rcc.readAll()));
        module.close();
        const auto loaded = ResourceModule::loadFile(module.fileName());
        // Loading has to succeed in spite of the bad picture, or the drawing below would not be
        // tested at all.
        QVERIFY(loaded);

        // Only a plain pointer is handed over; `loaded` remains the owner. The inner block
        // destroys the rig before the pointer is reset, and the reset comes before `loaded` goes
        // away.
        platform::setResourceModule(loaded.get());
        {
            PanelRig rig;
            rig.act([](CMetronomeView& v) {
                v.Start(v.Now());
                v.DrawAll();
            });
            rig.run(600);
            // The panel keeps its full size even though its background, bitmap 148, is not in this
            // module.
            QCOMPARE(rig.panel.PanelImage().size(), QSize(309, 208));
        }
        platform::setResourceModule(nullptr);
    }
};

QTEST_MAIN(TestPanel)
#include "test_panel.moc"
