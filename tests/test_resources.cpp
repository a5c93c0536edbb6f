/*
 * Checks the lookup of menus, strings, shortcuts and pictures by id and language, both in the
 * program's own resources and in a separate language module file. Modules come either from the
 * build or from MakeModule, which compiles given files with rcc and seals the result in an
 * envelope. Damaged contents are written to temporary files and must be refused or stay readable.
 * Further tests map locale names and environment variables to locale ids. The current module and
 * the thread locale are process-wide or thread-wide settings, which cleanup() resets so that the
 * tests stay independent.
 */
#include "resources/Locale.h"
#include "resources/ModuleEnvelope.h"
#include "resources/ResourceModule.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using platform::kLcidEnglish;
using platform::kLcidKorean;
using platform::ResourceModule;

namespace {

// The language module is expected beside the test program.
QString BuiltModulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/VTMETKOR.DLL");
}

// A file that cannot be opened gives an empty array, so callers that depend on the contents check
// them afterwards.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Builds a small language module from files given by their path inside the
// module; returns the module file's path.
QString MakeModule(const QTemporaryDir& dir, const QMap<QString, QByteArray>& files)
{
    QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
    // The file lies under src/ on disk, while the alias gives its path inside the module:
    // "en/strings.json" is found under that name wherever the temporary folder is.
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = dir.filePath(QStringLiteral("src/") + it.key());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(it.value());
        qrc += QStringLiteral("<file alias=\"%1\">%2</file>").arg(it.key(), path);
    }
    qrc += QStringLiteral("</qresource></RCC>");
    QFile qrcFile(dir.filePath("module.qrc"));
    qrcFile.open(QIODevice::WriteOnly);
    qrcFile.write(qrc.toUtf8());
    // Closed before rcc runs, since the other process would not see text still held in the buffer.
    qrcFile.close();

    const QString rccPath = dir.filePath("module.rcc");
    // A failed rcc, or one that cannot be started, gives an empty path.
    if (QProcess::execute(QStringLiteral(VT_RCC_PATH), {"--binary", "-o", rccPath, qrcFile.fileName()}) != 0)
        return {};
    const QString modulePath = dir.filePath("VTMETKOR.DLL");
    // The destructor closes this file on return, so the caller gets the path of a completely
    // written module.
    QFile module(modulePath);
    module.open(QIODevice::WriteOnly);
    module.write(platform::sealEnvelope(ReadAll(rccPath)));
    return modulePath;
}

// Callers give each picture a size of its own, so the size alone tells which file a lookup
// returned.
QByteArray Png(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The range covers the precomposed Hangul syllables. One of them anywhere in the text is enough,
// so a Korean text may still hold Latin words.
bool HasHangul(const QString& text)
{
    return text.contains(QRegularExpression(QStringLiteral("[\\x{AC00}-\\x{D7A3}]")));
}

} // namespace

class TestResources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and each data row. A test may have set a module that it owns
    // itself and that ended with it, so the pointer must be cleared before the next lookup.
    void cleanup()
    {
        platform::setResourceModule(nullptr);
        platform::setThreadLocale(kLcidEnglish);
    }

    // The four popups are flattened into one list of command ids, so a moved, missing or added
    // entry changes the comparison.
    void programMenuHasEveryCommand()
    {
        const auto menu = ResourceModule::program().menu(128, kLcidEnglish);
        QVERIFY(menu);
        QStringList popups;
        QList<unsigned> ids;
        for (const platform::MenuPopup& popup : *menu) {
            popups.append(popup.text);
            // A separator is listed as 0, which makes its place part of the expected order.
            for (const platform::MenuItem& item : popup.items)
                ids.append(item.separator ? 0 : item.id);
        }
        QCOMPARE(popups, (QStringList{"&File", "&Control", "&Options", "&Help"}));
        QCOMPARE(ids, (QList<unsigned>{57665, 32771, 32772, 0, 32775, 0, 32773, 32774, 32777, 32778, 32776, 32800, 0,
                                       32787, 32785, 32796, 0, 32797, 32798, 32795, 32799, 0, 57664}));
        // "Korean Display" stands apart after a separator, which the frame
        // removes with it.
        const platform::MenuPopup& options = menu->at(2);
        QVERIFY(options.items.at(4).separator);
        QCOMPARE(options.items.at(5).text, QString("Korean Display"));
        // Label and shortcut share one string, divided by a tab.
        QCOMPARE(menu->at(1).items.at(3).text, QString("M&ute\tS"));
    }

    void acceleratorsCarryExactModifiers()
    {
        const auto table = ResourceModule::program().accelerators(128, kLcidEnglish);
        QVERIFY(table);
        // The table is compared as a whole, so both a missing and an additional key fail. Two
        // entries on the same key would leave the later one in the map.
        QMap<QString, unsigned> byKey;
        // PortableText gives the same key names whatever the platform and language, such as
        // "Ctrl+B".
        for (const platform::Accelerator& accelerator : *table)
            byKey.insert(accelerator.key.toString(QKeySequence::PortableText), accelerator.command);
        // Several letters appear both with and without Ctrl: B is 32781 and Ctrl+B is 32777.
        // Losing the modifier would therefore run a different command.
        const QMap<QString, unsigned> expected{
            {"B", 32781},      {"Ctrl+B", 32777}, {"M", 32773},    {"S", 32775},  {"Ctrl+S", 32776}, {"T", 32774},
            {"Ctrl+T", 32778}, {"Ctrl+R", 32800}, {"Down", 32782}, {"F1", 32785},  {"Space", 32783}, {"Up", 32784},
        };
        QCOMPARE(byKey, expected);
    }

    // The program's English is the reference: the module must repeat it word for word and have a
    // Korean text for the same ids.
    void languageModuleCarriesBothLanguagesCompletely()
    {
        const auto module = ResourceModule::loadFile(BuiltModulePath());
        QVERIFY(module);
        QCOMPARE(module->languages(), (QStringList{"en", "ko"}));

        const ResourceModule& program = ResourceModule::program();
        // Ids every table must hold: titles, messages, tips, help and pages.
        QList<unsigned> ids{128, 57344, 61207, 61230, 61231, 61233, 61234, 61235, 61236, 61237, 61238};
        // Adds 15 ids, and the next loop 5 more, which with the 11 above makes 31 to look up.
        for (unsigned id = 61214; id <= 61228; ++id)
            ids.append(id);
        for (unsigned id = 61240; id <= 61244; ++id)
            ids.append(id);
        for (unsigned id : ids) {
            const QString english = program.string(id, kLcidEnglish);
            // The id is the failure message, since the loop would otherwise not show which text is
            // missing.
            QVERIFY2(!english.isEmpty(), qPrintable(QString::number(id)));
            QCOMPARE(module->string(id, kLcidEnglish), english);
            const QString korean = module->string(id, kLcidKorean);
            QVERIFY2(!korean.isEmpty(), qPrintable(QString::number(id)));
            if (id < 61240) // help file name and web addresses carry no words
                QVERIFY2(HasHangul(korean), qPrintable(korean));
        }
        // The program's own resources answer a request for Korean in English.
        QCOMPARE(program.string(61234, kLcidKorean), QString("Invalid WAVE file format."));

        // The Korean menu has the same commands in the same places.
        const auto english = module->menu(128, kLcidEnglish);
        const auto korean = module->menu(128, kLcidKorean);
        QVERIFY(english && korean);
        // The sizes are compared before the indexing below. A failed QCOMPARE leaves the test, so
        // at() is not reached with an index beyond the shorter menu.
        QCOMPARE(korean->size(), english->size());
        for (qsizetype p = 0; p < english->size(); ++p) {
            // The popup titles must be translated, while ids and separators must match place by
            // place.
            QVERIFY(HasHangul(korean->at(p).text));
            QCOMPARE(korean->at(p).items.size(), english->at(p).items.size());
            for (qsizetype i = 0; i < english->at(p).items.size(); ++i) {
                QCOMPARE(korean->at(p).items.at(i).id, english->at(p).items.at(i).id);
                QCOMPARE(korean->at(p).items.at(i).separator, english->at(p).items.at(i).separator);
            }
        }
        // Accelerators are the same in both languages.
        QCOMPARE(module->accelerators(128, kLcidKorean)->size(), 12);
    }

    // The base address is a build setting, so the expected text is put together from it and the
    // query instead of being written out.
    void onlinePagesAreBuiltFromTheSiteAddress()
    {
        const ResourceModule& program = ResourceModule::program();
        const QMap<unsigned, QString> queries{
            {61241, "?page=vtmetronome"},
            {61242, "?page=vtmetronome_faq"},
            {61243, "?page=vtmetronome_forum"},
            {61244, "?page=vtmetronome_ver&version=110"},
        };
        for (auto it = queries.begin(); it != queries.end(); ++it)
            QCOMPARE(program.string(it.key(), kLcidEnglish), QStringLiteral(VT_ONLINE_PAGE_BASE) + it.value());
    }

    // The text depends on two settings: the module set for the process and the locale of the
    // thread. The same id is looked up under each combination.
    void currentModuleAndThreadLocalePickTheText()
    {
        const auto module = ResourceModule::loadFile(BuiltModulePath());
        QVERIFY(module);
        // No module is set yet, so this comes from the program's own resources.
        QCOMPARE(platform::loadString(61230), QString("No MIDI mapper available"));
        platform::setResourceModule(module.get());
        platform::setThreadLocale(kLcidKorean);
        QVERIFY(HasHangul(platform::loadString(61230)));
        platform::setThreadLocale(kLcidEnglish);
        QCOMPARE(platform::loadString(61230), QString("No MIDI mapper available"));
        platform::setThreadLocale(2057); // neither: the module's English
        QCOMPARE(platform::loadString(61230), QString("No MIDI mapper available"));
    }

    // Each row is a complete file content. The rows cut, lengthen or alter the built module, or
    // replace it altogether.
    void damagedModulesAreNotLoaded_data()
    {
        QTest::addColumn<QByteArray>("contents");
        const QByteArray good = ReadAll(BuiltModulePath());
        // A missing or tiny module would make the cuts and the altered byte below meaningless.
        QVERIFY(good.size() > 100);
        QByteArray flipped = good;
        // Changes a single bit in the middle and keeps the length, so a check of the size alone
        // would not notice it.
        flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x40);

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("MZ this is not a module\n");
        QTest::newRow("header only") << good.left(48);
        QTest::newRow("truncated by one byte") << good.left(good.size() - 1);
        QTest::newRow("truncated to half") << good.left(good.size() / 2);
        QTest::newRow("one byte altered") << flipped;
        QTest::newRow("trailing bytes") << good + "x";
        // This one gets through the envelope, so the refusal must come from looking at the
        // payload.
        QTest::newRow("intact envelope, no resource data") << platform::sealEnvelope("qres but nothing else");
    }
    void damagedModulesAreNotLoaded()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath("VTMETKOR.DLL");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Written out before loading; otherwise the loader could meet a file shorter than the row
        // intends.
        file.close();
        QVERIFY(!ResourceModule::loadFile(path));
    }

    // Envelope intact, resource tree damaged before it was sealed: Qt reads
    // the tree without checking it. Every damage of the kinds that sent Qt
    // outside the data (offsets and counts far beyond the file), and a sweep
    // of single damaged bytes, ends in a refused module or a readable one,
    // never a crash.
    void damagedResourceTreesAreRefusedSafely()
    {
        // The damage is done to the opened payload, which is then sealed again. Damaging the
        // sealed file would be caught by the envelope and never reach the resource tree.
        const std::optional<QByteArray> payload = platform::openEnvelope(ReadAll(BuiltModulePath()));
        QVERIFY(payload && payload->startsWith("qres"));
        // Reads a big-endian number: the bytes 00 00 01 2C give 300. The casts to quint8 keep
        // bytes from 0x80 upwards from turning negative before the shift.
        const auto u32 = [](const QByteArray& bytes, int at) {
            return int(quint8(bytes[at]) << 24 | quint8(bytes[at + 1]) << 16 | quint8(bytes[at + 2]) << 8
                       | quint8(bytes[at + 3]));
        };
        // The reverse of u32, highest byte first: 0x00FFFFFF is written as 00 FF FF FF.
        const auto put32 = [](QByteArray& bytes, int at, quint32 value) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char(value >> (24 - 8 * i));
        };
        // rcc lays out the data, then the names, then the tree of 22-byte
        // nodes (name, flags, child count and first child or locale and data).
        const int tree = u32(*payload, 8), names = u32(*payload, 16);
        QVERIFY(names > 0 && tree > names && tree < payload->size());
        // A node has its name offset at 0, flags at 4, child count at 6 and first child at 10.
        // Children are given by node number, so number 1 lies at tree + 22.
        const int firstChild = tree + 22 * u32(*payload, tree + 10);
        int file = firstChild;
        // The bit 0x02 in the low flags byte marks a folder. The loop follows the first child of
        // each folder, and the bound keeps it from reading past the payload.
        while (file + 22 <= payload->size() && (quint8((*payload)[file + 5]) & 0x02) != 0)
            file = tree + 22 * u32(*payload, file + 10); // down to a file
        QVERIFY(file + 22 <= payload->size());

        // `at` is a position in the whole payload, not within the tree. Each damage overwrites
        // four bytes there with `value`.
        const struct {
            const char* what;
            int at;
            quint32 value;
        } damages[] = {
            {"root with countless children", tree + 6, 0x00FFFFFF},
            {"root's children far beyond the tree", tree + 10, 0x00FFFFFF},
            {"a name far beyond the names", firstChild, 0x7FFFFFF0},
            {"a child that is its own parent", firstChild + 10, 0},
            {"a file's data far beyond the data", file + 10, 0x7FFFFFF0},
            {"a name longer than the names", names, 0xFFFF0000},
            {"a data block longer than the file", 24, 0x7FFFFFFF},
        };
        QTemporaryDir dir;
        const QString path = dir.filePath("VTMETKOR.DLL");
        // Seals and loads the damaged payload, then looks up a string, a bitmap and a dialog if it
        // was accepted. The results are ignored: what counts is that the lookups return.
        const auto load = [&path](const QByteArray& damaged) {
            QFile module(path);
            module.open(QIODevice::WriteOnly);
            module.write(platform::sealEnvelope(damaged));
            module.close();
            std::unique_ptr<ResourceModule> loaded = ResourceModule::loadFile(path);
            if (loaded) {
                loaded->string(61233, kLcidKorean);
                loaded->bitmap(148, kLcidKorean);
                loaded->dialog(156, kLcidKorean);
            }
            return loaded != nullptr;
        };
        // Each damage starts from a fresh copy, so they do not add up. These must all be refused.
        for (const auto& damage : damages) {
            QByteArray damaged = *payload;
            put32(damaged, damage.at, damage.value);
            QVERIFY2(!load(damaged), damage.what);
        }
        // From the names to the end, each eleventh byte is inverted, one per copy. Eleven is half
        // a node, so a 22-byte node is hit twice. The result of load() is not checked, because
        // some of these changes leave a module that can still be read.
        for (int at = names; at < payload->size(); at += 11) {
            QByteArray damaged = *payload;
            damaged[at] = char(damaged[at] ^ 0xFF);
            load(damaged);
        }
    }

    // A module that is no regular file (a FIFO) is refused at once.
    void moduleThatIsNoFileIsRefusedAtOnce()
    {
        // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a
        // loader that simply opened the path would hang the test.
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("VTMETKOR.DLL"));
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(!ResourceModule::loadFile(dir.filePath("VTMETKOR.DLL")));
    }

    // Three refusals: no file at all, a well-formed module without a language folder, and a
    // language folder whose JSON breaks off.
    void foreignResourceFilesAreNotModules()
    {
        QTemporaryDir dir;
        QVERIFY(!ResourceModule::loadFile(dir.filePath("missing.dll")));
        QVERIFY(!ResourceModule::loadFile(MakeModule(dir, {{"other/readme.txt", "hello"}})));
        // A folder of its own, so that nothing of the previous module lies beside the new one.
        QTemporaryDir badJson;
        QVERIFY(!ResourceModule::loadFile(MakeModule(badJson, {{"en/strings.json", "{\"1\": "}})));
    }

    // The module holds some pictures in both languages and some in English only. A Korean request
    // must take the Korean picture where there is one and the English one otherwise.
    void picturesFallBackToTheModulesEnglishFolder()
    {
        QTemporaryDir dir;
        const QString path = MakeModule(dir, {
                                                 {"en/strings.json", "{\"1\": \"one\"}"},
                                                 {"ko/strings.json", "{\"1\": \"하나\"}"},
                                                 {"en/bitmaps/148.png", Png(30, 20, Qt::red)},
                                                 {"ko/bitmaps/148.png", Png(31, 21, Qt::blue)},
                                                 {"en/bitmaps/154.png", Png(36, 26, Qt::green)},
                                                 {"en/bitmaps/155.png", "not a png"},
                                                 {"en/cursors/319.png", Png(32, 32, Qt::white)},
                                                 {"en/cursors/319.json", "{\"hotSpot\": [15, 11]}"},
                                                 {"en/icons/128-16.png", Png(16, 16, Qt::white)},
                                                 {"en/icons/128-32.png", Png(32, 32, Qt::white)},
                                             });
        const auto module = ResourceModule::loadFile(path);
        QVERIFY(module);
        // 148 exists twice: 31 by 21 is the Korean picture, 30 by 20 the English one. 154 has no
        // Korean version, so the Korean request gets the English 36 by 26.
        QCOMPARE(module->bitmap(148, kLcidKorean).size(), QSize(31, 21));
        QCOMPARE(module->bitmap(148, kLcidEnglish).size(), QSize(30, 20));
        QCOMPARE(module->bitmap(154, kLcidKorean).size(), QSize(36, 26));
        QVERIFY(module->bitmap(155, kLcidEnglish).isNull()); // damaged: empty, no crash
        QVERIFY(module->bitmap(156, kLcidEnglish).isNull()); // missing
        // Found through the English folder as well. The hot spot comes from the JSON file beside
        // the picture.
        const auto cursor = module->cursor(319, kLcidKorean);
        QVERIFY(cursor);
        QCOMPARE(cursor->hotSpot, QPoint(15, 11));
        // The sizes are separate files, and the larger comes first although "128-16" sorts before
        // "128-32".
        const QList<QImage> icon = module->icon(128, kLcidKorean);
        QCOMPARE(icon.size(), 2);
        QCOMPARE(icon.at(0).width(), 32);
        QCOMPARE(icon.at(1).width(), 16);
        QCOMPARE(module->string(1, kLcidKorean), QString("하나"));
        QVERIFY(!module->menu(128, kLcidEnglish)); // nothing from the program's own module
    }

    // The encoding after the dot and the modifier after the @ make no difference, but the
    // territory does: de_DE gives 1031 and de_AT 3079. A name that is empty, unknown or the plain
    // C locale falls back to US English, 1033.
    void localeNamesMapToLocaleIds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("lcid");
        QTest::newRow("Korean") << "ko_KR.UTF-8" << 1042u;
        QTest::newRow("Korean, language only") << "ko" << 1042u;
        QTest::newRow("Korean, EUC-KR") << "ko_KR.eucKR" << 1042u;
        QTest::newRow("US English") << "en_US.UTF-8" << 1033u;
        QTest::newRow("British English") << "en_GB.UTF-8" << 2057u;
        QTest::newRow("German with modifier") << "de_DE@euro" << 1031u;
        QTest::newRow("Austrian German") << "de_AT.UTF-8" << 3079u;
        QTest::newRow("Traditional Chinese") << "zh_TW.Big5" << 1028u;
        QTest::newRow("Japanese") << "ja_JP.UTF-8" << 1041u;
        QTest::newRow("C") << "C" << 1033u;
        QTest::newRow("C.UTF-8") << "C.UTF-8" << 1033u;
        QTest::newRow("POSIX") << "POSIX" << 1033u;
        QTest::newRow("empty") << "" << 1033u;
        QTest::newRow("unknown") << "xx_YY" << 1033u;
    }
    void localeNamesMapToLocaleIds()
    {
        QFETCH(QString, name);
        QFETCH(uint, lcid);
        QCOMPARE(platform::lcidFromLocaleName(name.toStdString()), platform::LCID{lcid});
    }

    // A null QByteArray() means that the variable is unset, while QByteArray("") sets it to an
    // empty value. The rows check the order LC_ALL, LC_MESSAGES, LANG, in which the first value
    // that is not empty wins.
    void messagesLocaleComesFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcMessages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<uint>("lcid");
        QTest::newRow("LANG only") << QByteArray() << QByteArray() << QByteArray("ko_KR.UTF-8") << 1042u;
        QTest::newRow("LC_MESSAGES over LANG") << QByteArray() << QByteArray("en_US.UTF-8")
                                               << QByteArray("ko_KR.UTF-8") << 1033u;
        QTest::newRow("LC_ALL over all") << QByteArray("ko_KR.UTF-8") << QByteArray("en_US.UTF-8")
                                         << QByteArray("fr_FR.UTF-8") << 1042u;
        QTest::newRow("empty LC_ALL counts as unset")
            << QByteArray("") << QByteArray("ko_KR.UTF-8") << QByteArray("en_US.UTF-8") << 1042u;
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << 1033u;
    }
    void messagesLocaleComesFromTheEnvironment()
    {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcMessages);
        QFETCH(QByteArray, lang);
        QFETCH(uint, lcid);
        // All three variables are set or removed in each row, so nothing from the calling shell or
        // the previous row takes part.
        const auto set = [](const char* name, const QByteArray& value) {
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        };
        set("LC_ALL", lcAll);
        set("LC_MESSAGES", lcMessages);
        set("LANG", lang);
        QCOMPARE(platform::processLocale(), platform::LCID{lcid});
    }
};

// No display is needed, but applicationDirPath() requires an application object.
QTEST_GUILESS_MAIN(TestResources)
#include "test_resources.moc"
