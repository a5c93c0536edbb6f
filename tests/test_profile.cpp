/*
 * Checks how the metronome's settings are kept in an INI file: which defaults apply, how bad
 * values are held in range, and what a write may do to the file on disk. Most tests build a
 * ProfileFixture over a temporary folder, pass its profile to the ProfileLayout readers and
 * writers, and then look at the file through stored(), which parses it with QSettings and not with
 * the class under test. Others work on the raw bytes, on a second Profile opened on the same path,
 * or on paths and lock files that make a read or write hard. Loading the beat list is the one read
 * seen here to write as well, so tests that compare file contents take their snapshot before it.
 */
#include "BeatList.h"
#include "resources/ByteText.h"
#include "resources/Profile.h"
#include "ProfileLayout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Lets QTest::addColumn and QFETCH carry a TempoTrainer through a data table. It stands at global
// scope, outside any namespace, and before the first use of the type as a column.
Q_DECLARE_METATYPE(TempoTrainer)

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ProfileLayout;

namespace {

// A profile file in a fresh folder, optionally with hand-written contents.
struct ProfileFixture {
    // The order of the members matters: path is built from dir, so dir must be declared first. On
    // destruction the profile goes before the folder that holds its file is removed.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("profile.ini"));
    platform::Profile profile;

    explicit ProfileFixture(const QByteArray& contents = {})
    {
        // Empty contents create no file at all, which is how the tests get a first start. A file
        // with nothing useful in it needs some text, such as a bare section header.
        if (!contents.isEmpty()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(contents);
        }
        // The file is opened only after its contents are written and the QFile is closed and
        // flushed, so the profile finds them complete.
        profile.openFile(path);
    }

    // Every key in the file, as "Section/Key" -> stored text.
    QMap<QString, QString> stored() const
    {
        // A new reader for each call, so the result shows what is on disk and not what the profile
        // holds in memory. Qt's own INI parser also confirms that the file stays readable as
        // ordinary QSettings.
        QSettings reader(path, QSettings::IniFormat);
        QMap<QString, QString> values;
        for (const QString& key : reader.allKeys())
            values.insert(key, reader.value(key).toString());
        return values;
    }
};

// Turns a list into its stored numbers, beats times 100 plus the note value: 4/4 gives 404 and
// 12/8 gives 1208. Order and duplicates are kept, so a comparison catches both.
QList<int> Packed(const BeatList& list)
{
    QList<int> values;
    for (const BeatSignature& signature : list)
        values.append(signature.Packed());
    return values;
}

// The reads the program makes when it starts: beat list and selection, tempo,
// both voices.
void ReadAtStartUp(platform::Profile& profile)
{
    BeatList list;
    int selected = -1;
    LoadBeatList(list, selected, profile);
    ReadSelectedTempo(profile);
    ReadTickSound(profile, Voice::Measure);
    ReadTickSound(profile, Voice::Other);
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, to fill the rows that QFETCH reads. A failed QCOMPARE or QVERIFY returns from the
// function it stands in, so the later steps of that row do not run.
class TestProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartStoresOnlyTheDefaultBeatList()
    {
        ProfileFixture fixture;
        ReadAtStartUp(fixture.profile);
        // The complete contents, so an extra key fails the test too: reading a missing tempo or
        // voice must not store its default. The entries have two-digit keys from 00, while their
        // count lies in the Settings section.
        const QMap<QString, QString> expected{
            {"BeatList/00", "404"}, {"BeatList/01", "304"}, {"BeatList/02", "608"},
            {"BeatList/03", "204"}, {"Settings/BeatListNum", "4"},
        };
        QCOMPARE(fixture.stored(), expected);

        // The second start finds the list and writes nothing more.
        ReadAtStartUp(fixture.profile);
        QCOMPARE(fixture.stored(), expected);
    }

    void profileLivesInTheUsersConfigFolder()
    {
        QTemporaryDir config;
        // The folder is set before the key is registered and no openFile call follows, so the path
        // must come from the environment, the company and the program name.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        platform::Profile profile;
        profile.setRegistryKey(kCompany, QStringLiteral("Veltrano Metronome 1.1"));
        QVERIFY(profile.writeProfileInt(kSettings, kSelectedTempo, 99));
        QVERIFY(QFile::exists(config.filePath(QStringLiteral("Veltrano/Veltrano Metronome 1.1.ini"))));
        QCOMPARE(ReadSelectedTempo(profile), 99);
    }

    void beatListReading_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QList<int>>("list");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("defaultWritten");
        // The list that stands in whenever the stored one is unusable. A row with defaultWritten
        // true expects it in the file as well as in memory.
        const QList<int> defaults{404, 304, 608, 204};

        QTest::newRow("missing sections") << QByteArray("[Tips]\nShowTips=0\n") << defaults << 0 << true;
        // Just above the largest accepted count, zero, negative, not a number, and beyond 32 bits.
        // The two entries and the index are valid in themselves, yet a bad count discards them
        // all. The accepted limit, 57, has its own row below.
        for (const char* count : {"58", "0", "-1", "abc", "99999999999"}) {
            QTest::addRow("count %s", count)
                << QByteArray("[Settings]\nBeatListNum=") + count + "\nSelectedBeat=1\n[BeatList]\n00=1208\n01=304\n"
                << defaults << 0 << true; // the list starts over, and so does the index
        }
        // 2104 has too many beats and 312 an unsupported note value, so one entry of three is
        // left. Index 1 then points past the end and falls back to 0.
        QTest::newRow("only valid entries kept, selection out of range")
            << QByteArray("[Settings]\nBeatListNum=3\nSelectedBeat=1\n[BeatList]\n00=404\n01=2104\n02=312\n")
            << QList<int>{404} << 0 << false;
        QTest::newRow("duplicates kept")
            << QByteArray("[Settings]\nBeatListNum=2\n[BeatList]\n00=404\n01=404\n") << QList<int>{404, 404} << 0
            << false;
        // Entry 02 is valid but lies outside the count of 2, so it is not read. Index 1 picks 608.
        QTest::newRow("keys beyond the count ignored")
            << QByteArray("[Settings]\nBeatListNum=2\nSelectedBeat=1\n[BeatList]\n00=304\n01=608\n02=1208\n")
            << QList<int>{304, 608} << 1 << false;
        // An accepted count is not enough: when every entry is dropped, the list starts over as it
        // does for a bad count.
        QTest::newRow("no valid entry")
            << QByteArray("[Settings]\nBeatListNum=3\n[BeatList]\n00=0\n01=garbage\n02=-404\n") << defaults << 0
            << true;
        // A count may exceed the keys present: of 57 only four exist, and 2108 is dropped for its
        // 21 beats. Three entries remain, so index 2 is the last valid one and picks 1204.
        QTest::newRow("entries at the limits")
            << QByteArray("[Settings]\nBeatListNum=57\nSelectedBeat=2\n[BeatList]\n00=202\n01=2008\n02=1204\n03=2108\n")
            << QList<int>{202, 2008, 1204} << 2 << false;
        // The index counts the entries as read, without the bad ones.
        QTest::newRow("a bad entry before the chosen one")
            << QByteArray("[Settings]\nBeatListNum=3\nSelectedBeat=1\n[BeatList]\n00=404\n01=garbage\n02=608\n")
            << QList<int>{404, 608} << 1 << false;
        // Index 2 would be right if the garbage entry counted, but only two entries were read, so
        // the selection goes to the first.
        QTest::newRow("an index that counts a bad entry")
            << QByteArray("[Settings]\nBeatListNum=3\nSelectedBeat=2\n[BeatList]\n00=404\n01=garbage\n02=608\n")
            << QList<int>{404, 608} << 0 << false;
        QTest::newRow("reset, and the chosen one is not a default")
            << QByteArray("[Settings]\nBeatListNum=0\nSelectedBeat=1\n[BeatList]\n00=404\n01=708\n") << defaults << 0
            << true;
        QTest::newRow("negative selection")
            << QByteArray("[Settings]\nBeatListNum=2\nSelectedBeat=-1\n[BeatList]\n00=304\n01=608\n")
            << QList<int>{304, 608} << 0 << false;
    }
    void beatListReading()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QList<int>, list);
        QFETCH(int, selected);
        QFETCH(bool, defaultWritten);
        ProfileFixture fixture(contents);
        // Taken before LoadBeatList, which may write the defaults; taken later it would hide the
        // change.
        const QMap<QString, QString> before = fixture.stored();

        BeatList read;
        // Starts at a value that no row expects, so the test fails if the call leaves the
        // selection unset.
        int readSelected = -1;
        LoadBeatList(read, readSelected, fixture.profile);
        QCOMPARE(Packed(read), list);
        QCOMPARE(readSelected, selected);

        QMap<QString, QString> after = fixture.stored();
        if (defaultWritten) {
            QCOMPARE(after.value("Settings/BeatListNum"), QString("4"));
            QCOMPARE(after.value("BeatList/00"), QString("404"));
            QCOMPARE(after.value("BeatList/03"), QString("204"));
            // An index stored for the list that is gone goes back to the first entry.
            QCOMPARE(after.value("Settings/SelectedBeat"),
                     before.contains("Settings/SelectedBeat") ? QString("0") : QString());
        } else {
            // Correcting the selection alone writes nothing. In the row with 2104 and 312, the
            // caller gets 0 while the file still says SelectedBeat=1.
            QCOMPARE(after, before);
        }
    }

    void shrinkingTheListLeavesOldKeysThatAreIgnored()
    {
        ProfileFixture fixture;
        SaveBeatList({{4, 4}, {3, 4}, {6, 8}, {2, 4}, {5, 4}, {7, 8}}, fixture.profile);
        SaveBeatList({{2, 2}, {3, 8}, {9, 8}, {20, 4}}, fixture.profile);
        // The shorter save leaves key 05 from the first one in place. Only the new count of 4
        // keeps 04 and 05 out of the list read below, so the count must be written with each save.
        QCOMPARE(fixture.stored().value("BeatList/05"), QString("708"));
        BeatList list;
        int selected = 0;
        LoadBeatList(list, selected, fixture.profile);
        QCOMPARE(Packed(list), (QList<int>{202, 308, 908, 2004}));
    }

    void valuesAreHeldInTheirRanges_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("storedText"); // empty: no value stored
        QTest::addColumn<int>("expected");

        // Numbers outside 30 to 250 go to the nearer limit, while missing or unreadable text gives
        // the default of 120. A number beyond 32 bits counts as unreadable, so it gives 120 and
        // not 250.
        QTest::newRow("tempo missing") << "SelectedTempo" << QByteArray() << 120;
        QTest::newRow("tempo 10") << "SelectedTempo" << QByteArray("10") << 30;
        QTest::newRow("tempo 999") << "SelectedTempo" << QByteArray("999") << 250;
        QTest::newRow("tempo -5") << "SelectedTempo" << QByteArray("-5") << 30;
        QTest::newRow("tempo text") << "SelectedTempo" << QByteArray("fast") << 120;
        QTest::newRow("tempo beyond 32 bits") << "SelectedTempo" << QByteArray("99999999999") << 120;
        QTest::newRow("tempo 140") << "SelectedTempo" << QByteArray("140") << 140;
        // The stored text carries line breaks, so the file gets a second Settings section. The two
        // are read as one, and the later 160 wins over 140.
        QTest::newRow("tempo given twice, the last counts")
            << "SelectedTempo" << QByteArray("140\n[Settings]\nSelectedTempo=160") << 160;
        // Velocity differs from the other fields: a negative one goes to the top of the range,
        // 127, where a negative channel or note goes to 0.
        QTest::newRow("velocity -5") << "Mvelocity" << QByteArray("-5") << 127;
        QTest::newRow("velocity 200") << "Bvelocity" << QByteArray("200") << 127;
        QTest::newRow("velocity 0") << "Mvelocity" << QByteArray("0") << 0;
        QTest::newRow("channel 20") << "Mchannel" << QByteArray("20") << 15;
        QTest::newRow("channel -3") << "Bchannel" << QByteArray("-3") << 0;
        QTest::newRow("note -1") << "Mnote" << QByteArray("-1") << 0;
        QTest::newRow("note 100") << "Bnote" << QByteArray("100") << 87;
        // An unknown kind becomes 0 from either side and is not held to the nearest: 3 gives 0,
        // not 2.
        QTest::newRow("kind 3") << "Msound" << QByteArray("3") << 0;
        QTest::newRow("kind -1") << "Bsound" << QByteArray("-1") << 0;
        QTest::newRow("kind 2") << "Msound" << QByteArray("2") << 2;
        QTest::newRow("percussion 60") << "Mpercussion" << QByteArray("60") << 46;
        QTest::newRow("percussion missing, other voice") << "Bpercussion" << QByteArray() << 42;
        QTest::newRow("instrument 128") << "Binstrument" << QByteArray("128") << 127;
    }
    void valuesAreHeldInTheirRanges()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, storedText);
        QFETCH(int, expected);
        ProfileFixture fixture(storedText.isEmpty() ? QByteArray("[Settings]\n")
                                                    : "[Settings]\n" + key.toLatin1() + "=" + storedText + "\n");
        if (key == QLatin1String("SelectedTempo")) {
            QCOMPARE(ReadSelectedTempo(fixture.profile), expected);
            return;
        }
        // The first letter of the key picks the voice and the rest picks the field: Bnote is the
        // note of Voice::Other.
        const TickSound sound = ReadTickSound(fixture.profile, key.startsWith('M') ? Voice::Measure : Voice::Other);
        const QString field = key.mid(1);
        // The last branch takes every name not listed above it, so a new field needs its own
        // branch or it would be compared with the instrument.
        const int actual = field == "velocity"     ? static_cast<int>(sound.nVelocity)
                           : field == "channel"    ? sound.nChannel
                           : field == "note"       ? sound.nNote
                           : field == "sound"      ? sound.nKind
                           : field == "percussion" ? sound.nPercussion
                                                   : sound.nInstrument;
        QCOMPARE(actual, expected);
    }

    // The trainer's own section: without it the trainer is off; each value
    // is held in its range.
    void trainerSectionIsHeldInItsRanges_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<TempoTrainer>("expected");
        QTest::newRow("no section") << QByteArray() << TempoTrainer{};
        QTest::newRow("as written") << QByteArray("On=1\nTargetTempo=100\nStep=4\nMeasures=8\n")
                                    << TempoTrainer{.on = true, .target = 100, .step = 4, .measures = 8};
        // Any of these values past its limit is pulled back to it: target 30 to 250, step 1 to 50,
        // measures 1 to 64. The switch is not a range, and 7 simply reads as on.
        QTest::newRow("too large") << QByteArray("On=7\nTargetTempo=300\nStep=60\nMeasures=100\n")
                                   << TempoTrainer{.on = true, .target = 250, .step = 50, .measures = 64};
        QTest::newRow("too small") << QByteArray("On=0\nTargetTempo=3\nStep=-2\nMeasures=0\n")
                                   << TempoTrainer{.on = false, .target = 30, .step = 1, .measures = 1};
    }
    void trainerSectionIsHeldInItsRanges()
    {
        QFETCH(QByteArray, section);
        QFETCH(TempoTrainer, expected);
        ProfileFixture fixture(section.isEmpty() ? QByteArray() : "[TempoTrainer]\n" + section);
        QCOMPARE(ReadTempoTrainer(fixture.profile), expected);
    }

    void defaultVoicesSoundSideStickAndWoodBlock()
    {
        ProfileFixture fixture;
        const TickSound measure = ReadTickSound(fixture.profile, Voice::Measure);
        const TickSound other = ReadTickSound(fixture.profile, Voice::Other);
        QCOMPARE(measure, TickSound::DefaultMeasure());
        QCOMPARE(other, TickSound::DefaultOther());
        // General MIDI's percussion map has the side stick at key 37 and the low wood block at 77.
        QCOMPARE(measure.MidiKey(), 37);
        QCOMPARE(other.MidiKey(), 77);
        QCOMPARE(measure.strWaveFile, QString("m_beat.wav"));
        QCOMPARE(other.strWaveFile, QString("o_beat.wav"));
    }

    void tickSoundsSurviveAWriteAndARead()
    {
        ProfileFixture fixture;
        // Several numbers sit at the ends of their ranges, such as note 87 and percussion 46, so a
        // limit set one too tight would change them on the way back. The file names hold a comma,
        // a semicolon, an equals sign and brackets, all of which mean something in an INI file.
        const TickSound measure{TickSound::kWave, QStringLiteral("/home/연주자/소리, 1.wav"), 0, 12, 39, 46, 0};
        const TickSound other{TickSound::kBeep, QStringLiteral("o=beat;[x].wav"), 15, 127, 87, 0, 127};
        WriteTickSounds(fixture.profile, measure, other);
        // Seven fields for each of the two voices, and nothing else.
        QCOMPARE(fixture.stored().size(), 14);

        // A second Profile can know the values only from the file; the first might answer from
        // memory.
        platform::Profile reopened;
        reopened.openFile(fixture.path);
        QCOMPARE(ReadTickSound(reopened, Voice::Measure), measure);
        QCOMPARE(ReadTickSound(reopened, Voice::Other), other);
        QCOMPARE(ReadTickSound(reopened, Voice::Measure).MidiKey(), 60);
    }

    void handEditedListValueKeepsItsComma()
    {
        // QSettings splits an unquoted comma into a list, so the text must be taken whole and not
        // through such a list.
        ProfileFixture fixture("[Settings]\nMwavefile=drums,loud.wav\n");
        QCOMPARE(ReadTickSound(fixture.profile, Voice::Measure).strWaveFile, QString("drums,loud.wav"));
    }

    void garbageFileReadsAsDefaults()
    {
        // The length is given because the text begins with a zero byte: without it the array would
        // end there, be empty, and the fixture would create no file.
        ProfileFixture fixture(QByteArray("\x00\xff\xfe garbage\n[Settings\n=5\n[Settings]\nSelectedTempo\n"
                                          "Mchannel==3\n[]\nBeatListNum=1\x00\n[BeatList]\n00=\n",
                                          90));
        BeatList list;
        int selected = -1;
        LoadBeatList(list, selected, fixture.profile);
        QCOMPARE(Packed(list), (QList<int>{404, 304, 608, 204}));
        QCOMPARE(ReadSelectedTempo(fixture.profile), 120);
        // The doubled equals sign makes the value "=3", which is no number, so the default channel
        // applies.
        QCOMPARE(ReadTickSound(fixture.profile, Voice::Measure).nChannel, 9);
        QCOMPARE(ReadDisplayLanguage(fixture.profile), platform::LCID{1042});
    }

    // The file is the user's too: what they wrote by hand stays, and nothing
    // in it is taken for a failure.
    void handWrittenLinesStayAndAreNoFailure()
    {
        ProfileFixture fixture("# my note\n[Settings]\n; why 100\nSelectedTempo = 100 ; slow\nnot a setting\n\n"
                               "# the list\n[BeatList]\n00=404\n");
        QStringList reports;
        // Collects each reported reason, so the empty list checked below proves that neither odd
        // lines nor the three writes counted as failures.
        fixture.profile.setFailureHandler([&reports](const QString&, const QString& reason) { reports << reason; });
        QCOMPARE(ReadSelectedTempo(fixture.profile), 100);
        QVERIFY(fixture.profile.writeProfileInt(kSettings, kSelectedTempo, 140));
        QVERIFY(fixture.profile.writeProfileInt(kSettings, kBeatListNum, 1));
        QVERIFY(fixture.profile.writeProfileString(kTips, kNumber, "3"));
        QCOMPARE(reports, QStringList{});
        QFile file(fixture.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A changed setting is rewritten in its own place, so the comment on that same line goes
        // with the old value. A new key follows the last setting of its section, ahead of the
        // stray line, and a new section goes to the end after a blank line.
        QCOMPARE(file.readAll(), QByteArray("# my note\n[Settings]\n; why 100\nSelectedTempo=140\nBeatListNum=1\n"
                                            "not a setting\n\n# the list\n[BeatList]\n00=404\n\n[Tips]\nNumber=3\n"));
    }

    // Text is kept byte for byte, and what an earlier version of the program
    // wrote (Qt's INI settings) reads the same.
    void textSurvivesAWriteAndARead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Korean, blanks, a comma") << QStringLiteral("/home/연주자/소리 1, 2.wav");
        QTest::newRow("INI marks") << QStringLiteral("o=beat;[x] #1.wav");
        QTest::newRow("quotes and backslashes") << QStringLiteral("C:\\sounds\\\"tick\".wav");
        QTest::newRow("blanks at both ends") << QStringLiteral("  tick.wav\t");
        // The literal is split because a hex escape takes as many hex digits as follow: joined,
        // the 7 would become part of the character.
        QTest::newRow("control characters") << QStringLiteral("a\nb\rc\x01" "7z");
        // QSettings marks its encoded types with a leading @, so plain text that starts with one
        // needs escaping to come back as text.
        QTest::newRow("leading @") << QStringLiteral("@Variant(x)");
        QTest::newRow("empty") << QString();
    }
    void textSurvivesAWriteAndARead()
    {
        QFETCH(QString, text);
        ProfileFixture fixture;
        QVERIFY(fixture.profile.writeProfileString(kSettings, "Mwavefile", text));
        platform::Profile reopened;
        reopened.openFile(fixture.path);
        // The fallback is a word no row uses, so an empty stored text can be told from a missing
        // key.
        QCOMPARE(reopened.getProfileString(kSettings, "Mwavefile", "default"), text);
        QCOMPARE(fixture.stored().value("Settings/Mwavefile"), text);

        // The second half goes the other way: QSettings writes and Profile reads. Removing the
        // file first makes sure that nothing Profile wrote is left to be read.
        QFile::remove(fixture.path);
        // The temporary QSettings writes its changes out when it is destroyed at the end of this
        // statement, before the file is opened again.
        QSettings(fixture.path, QSettings::IniFormat).setValue("Settings/Mwavefile", text);
        reopened.openFile(fixture.path);
        QCOMPARE(reopened.getProfileString(kSettings, "Mwavefile", "default"), text);
    }

    void bytesThatAreNotUtf8ComeBackUnchanged()
    {
        // Bytes that can't occur in UTF-8, a lead byte without its continuation, and a sequence
        // cut short. Linux file names may hold such bytes, so replacing them would make the sound
        // file impossible to find.
        const QByteArray name = "/dir/nonutf8_\xff\xfe\xc3(\xe2\x82.wav";
        ProfileFixture fixture("[Settings]\nMwavefile=" + name + "\n");
        const QString read = ReadTickSound(fixture.profile, Voice::Measure).strWaveFile;
        QCOMPARE(QByteArray::fromStdString(platform::nativeFileName(read)), name);
        QVERIFY(fixture.profile.writeProfileString(kSettings, "Bwavefile", read));
        QFile file(fixture.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares raw bytes, as a QString comparison could hide a replacement made while
        // decoding. The untouched line and the newly written copy must both match.
        QCOMPARE(file.readAll(), "[Settings]\nMwavefile=" + name + "\nBwavefile=" + name + "\n");
    }

    // A file the program cannot read reads as defaults, is never replaced,
    // and the first write says why.
    void unreadableProfile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("a folder") << "folder" << EISDIR;
        QTest::newRow("larger than any profile") << "huge" << EFBIG;
    }
    void unreadableProfile()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("profile.ini");
        // A folder under the file's name can't be read as a file even by root, so the row doesn't
        // depend on permissions.
        if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("profile.ini"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A valid tempo stands at the start of the oversized file. The 120 expected below
            // shows that the file is refused as a whole and not read up to the limit.
            file.write("[Settings]\nSelectedTempo=99\n");
            QVERIFY(file.resize(platform::kMaxProfileBytes + 1));
        }
        const QFileInfo before(path);
        platform::Profile profile;
        profile.openFile(path);
        QStringList reasons;
        profile.setFailureHandler([&reasons](const QString&, const QString& reason) { reasons << reason; });
        ReadAtStartUp(profile); // writes the default beat list
        QCOMPARE(ReadSelectedTempo(profile), 120);
        QVERIFY(!profile.writeProfileInt(kSettings, kSelectedTempo, 150));
        // Two writes have failed by now, the default beat list at start-up and the tempo, yet one
        // reason is reported.
        QCOMPARE(reasons, QStringList{QString::fromLocal8Bit(strerror(error))});
        QCOMPARE(ReadSelectedTempo(profile), 150); // kept for the run
        const QFileInfo after(path);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.lastModified(), before.lastModified());
    }

    void writesReplaceTheFileWhole()
    {
        ProfileFixture fixture;
        QVERIFY(fixture.profile.writeProfileInt(kSettings, kSelectedTempo, 100));
        struct stat before{};
        QCOMPARE(stat(QFile::encodeName(fixture.path).constData(), &before), 0);
        QVERIFY(fixture.profile.writeProfileInt(kSettings, kSelectedTempo, 101));
        struct stat after{};
        QCOMPARE(stat(QFile::encodeName(fixture.path).constData(), &after), 0);
        // A new file renamed over the old one, never the old one rewritten in
        // place, where a crash would leave it half-written.
        QVERIFY(before.st_ino != after.st_ino);
        // No visible temporary or lock file may stay behind in the folder.
        QCOMPARE(QDir(fixture.dir.path()).entryList(QDir::Files), QStringList{"profile.ini"});
        QCOMPARE(fixture.stored().value("Settings/SelectedTempo"), QString("101"));
    }

    // A profile that cannot be written: the values stay in memory, and the
    // first failure of the run is reported with the path and the reason.
    void unwritableProfileIsReportedOnce()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        platform::Profile profile;
        // Even root cannot create a folder inside a regular file.
        const QString path = dir.filePath("not-a-folder/profile.ini");
        profile.openFile(path);
        QStringList reports;
        profile.setFailureHandler([&reports](const QString& file, const QString& reason) {
            // Inside the lambda a failed check returns from the lambda only. The path is then not
            // recorded, and the comparison of reports below fails too.
            QVERIFY(!reason.isEmpty());
            reports << file;
        });

        QVERIFY(!profile.writeProfileInt(kSettings, kSelectedTempo, 200));
        QVERIFY(!profile.writeProfileInt(kSettings, kSelectedTempo, 201));
        QCOMPARE(reports, QStringList{path});
        BeatList list;
        int selected = -1;
        LoadBeatList(list, selected, profile);
        QCOMPARE(Packed(list), (QList<int>{404, 304, 608, 204}));
        QCOMPARE(selected, 0);
        QCOMPARE(ReadTickSound(profile, Voice::Other), TickSound::DefaultOther());
    }

    // A lock file left empty by a writer that died never holds a write up
    // (QSettings would wait half a minute for it).
    void emptyLockLeftByACrashIsCleared()
    {
        ProfileFixture fixture;
        const QString lock = fixture.path + ".lock";
        QFile stale(lock);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // The time is set while the file is open, as setFileTime requires. Five seconds is recent
        // enough that a rule based on a long age would still wait for this lock.
        QVERIFY(stale.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
        stale.close(); // a crash moments before this start

        // The write runs on its own thread so that the test can limit the wait. If the limit is
        // missed, the future's destructor still waits for the write to end, and the fixture,
        // declared earlier, outlives it.
        auto write = std::async(std::launch::async,
                                [&fixture] { return fixture.profile.writeProfileInt(kSettings, kSelectedTempo, 77); });
        QVERIFY2(write.wait_for(std::chrono::seconds(10)) == std::future_status::ready,
                 "the write waited for the dead writer's lock");
        QVERIFY(write.get());
        QCOMPARE(fixture.stored().value("Settings/SelectedTempo"), QString("77"));
    }

    // Reading takes no lock: a lock just left by a writer that died holds up
    // no start.
    void readingWaitsForNoLock()
    {
        ProfileFixture fixture("[Settings]\nSelectedTempo=90\n");
        QFile fresh(fixture.path + ".lock");
        QVERIFY(fresh.open(QIODevice::WriteOnly));
        fresh.close();
        // Opening happens inside the timed part as well. The file has no beat list, so this start
        // also stores the default one, and the ten seconds cover that too.
        auto start = std::async(std::launch::async, [&fixture] {
            platform::Profile profile;
            profile.openFile(fixture.path);
            ReadAtStartUp(profile);
            return ReadSelectedTempo(profile);
        });
        QVERIFY2(start.wait_for(std::chrono::seconds(10)) == std::future_status::ready,
                 "the start waited for the lock");
        QCOMPARE(start.get(), 90);
    }

    // Without HOME the profile goes to the home folder the password database
    // names, never to /.config.
    void profileWithoutHomeGoesToTheUsersHome()
    {
        const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        qunsetenv("XDG_CONFIG_HOME");
        // The path is worked out while both variables are unset, and they are restored before the
        // first check, since a failed check would return and leave them unset for later tests.
        const QString path = platform::userProfilePath(kCompany, "Veltrano Metronome 1.1");
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", config);
        const passwd* user = getpwuid(getuid());
        QVERIFY(user != nullptr);
        QCOMPARE(path, QFile::decodeName(user->pw_dir) + "/.config/Veltrano/Veltrano Metronome 1.1.ini");
    }
};

// Needs no display, as only a core application is created.
QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
