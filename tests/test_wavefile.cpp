/*
 * Checks the path of a WAVE sound from raw bytes to samples ready to play: the verdict on
 * well-formed and damaged files, opening by path, the decision whether a format can be played, and
 * conversion to interleaved stereo float at a requested rate. The files are built in memory from
 * chunk helpers, and the disk is touched just where opening itself is tested. Where a test has a
 * twin ending in _data, QTest runs the twin first and then the test once per row; QFETCH finds a
 * column by its name and type, so the two must agree. The tests share constants but no changing
 * state, so each can run alone.
 */
#include "RiffBytes.h"
#include "sound/SampleConversion.h"
#include "sound/WaveFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <sys/stat.h>

#include <cstring>

using platform::PcmFormat;
using platform::WaveData;
using platform::WaveReadStatus;

// Lets QTest hold the enum in a data column and hand it back through QFETCH.
Q_DECLARE_METATYPE(WaveReadStatus)

namespace {

// The contents of a fmt chunk without its 8-byte header, so that rows can shorten or lengthen it
// before wrapping it.
const QByteArray kPcm16Mono = Fmt(1, 1, 44100, 16);
// Four 16-bit mono samples, 8 bytes: the count that the successful parsing rows expect back.
const QByteArray kSamples = QByteArray::fromHex("0100ff7f0080fffe");

// Gives the parser a view of the bytes, not a copy, so the array must live at least until the call
// returns.
WaveReadStatus Parse(const QByteArray& bytes, WaveData& data)
{
    return platform::parseWave(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
        data);
}

} // namespace

class TestWaveFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsing_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<WaveReadStatus>("status");
        // The bytes expected in the result. Rows that fail carry 0, which the test does not look
        // at.
        QTest::addColumn<int>("sampleBytes");

        const QByteArray fmt = Chunk("fmt ", kPcm16Mono);
        const QByteArray data = Chunk("data", kSamples);
        QTest::newRow("plain") << Riff(fmt + data) << WaveReadStatus::Ok << 8;
        // The false header is 12 bytes long like a real one, so the chunks stay at their usual
        // offsets and only the leading tag is wrong.
        QTest::newRow("not RIFF") << QByteArray("RIFX....WAVE") + fmt + data << WaveReadStatus::BadFormat << 0;
        QTest::newRow("RIFF but AVI") << Riff(fmt + data, "AVI ") << WaveReadStatus::BadFormat << 0;
        QTest::newRow("empty file") << QByteArray() << WaveReadStatus::BadFormat << 0;
        QTest::newRow("no fmt") << Riff(data) << WaveReadStatus::BadFormat << 0;
        QTest::newRow("no data") << Riff(fmt) << WaveReadStatus::BadFormat << 0;
        // The format has to be known before the data is reached; both chunks being present is not
        // enough.
        QTest::newRow("data before fmt") << Riff(data + fmt) << WaveReadStatus::BadFormat << 0;
        QTest::newRow("fmt shorter than 16") << Riff(Chunk("fmt ", kPcm16Mono.left(14)) + data)
                                             << WaveReadStatus::BadFormat << 0;
        // The chunk promises 16 bytes, but after its 8-byte header only 10 follow.
        QTest::newRow("fmt cut by the end of the file") << Riff(fmt.left(8 + 10)) << WaveReadStatus::BadFormat << 0;
        // A chunk that declares zero bytes gives Empty, while one that is missing or cut short
        // gives BadFormat. The next row holds data to the same rule.
        QTest::newRow("empty fmt") << Riff(Chunk("fmt ", {}) + data) << WaveReadStatus::Empty << 0;
        QTest::newRow("empty data") << Riff(fmt + Chunk("data", {})) << WaveReadStatus::Empty << 0;
        // The first 20 and 44 bytes of a valid file: the header ends where
        // its chunks' contents should begin.
        QTest::newRow("file cut after the fmt header") << Riff(fmt.left(8)) << WaveReadStatus::BadFormat << 0;
        // The header declares 8 bytes and none follow, so this is BadFormat, unlike the data chunk
        // above that declares 0.
        QTest::newRow("file cut after the data header")
            << Riff(fmt + Chunk("data", kSamples).left(8)) << WaveReadStatus::BadFormat << 0;
        // An overlong data size is cut to what the file holds: 1000000 declared, 8 present, 8
        // returned.
        QTest::newRow("data larger than the file plays what is there")
            << Riff(fmt + Chunk("data", kSamples, 1000000)) << WaveReadStatus::Ok << 8;
        // The largest size the 32-bit field can hold. Adding an offset to it, or rounding it up to
        // even, would wrap in 32-bit arithmetic.
        QTest::newRow("data of 4 GiB - 1") << Riff(fmt + Chunk("data", kSamples, 0xFFFFFFFF)) << WaveReadStatus::Ok
                                           << 8;
        // Nine bytes at 2 bytes per block make four whole blocks, so 8 bytes remain.
        QTest::newRow("half a sample frame is dropped")
            << Riff(fmt + Chunk("data", kSamples + "\x01")) << WaveReadStatus::Ok << 8;
        // One byte is less than the 2-byte block, so nothing whole is left; that counts as
        // BadFormat, not Empty.
        QTest::newRow("data shorter than one block")
            << Riff(fmt + Chunk("data", QByteArray("\x01", 1))) << WaveReadStatus::BadFormat << 0;
        // RIFF pads a chunk of odd length to an even one. The sizes here are 7, 3 and 1, so a
        // reader that skipped only the declared size would look for the next header one byte
        // early.
        QTest::newRow("odd chunks before and between")
            << Riff(Chunk("LIST", "INFOabc") + fmt + Chunk("fact", "\x01\x02\x03") + Chunk("cue ", "x") + data)
            << WaveReadStatus::Ok << 8;
        QTest::newRow("bext between") << Riff(fmt + Chunk("bext", QByteArray(602, 'b')) + data) << WaveReadStatus::Ok
                                      << 8;
        // Only the data chunk may claim more than is there. Skipping this one must lead past the
        // end; in 32 bits the sum would wrap to 16 bytes before the chunk's contents, back inside
        // the file.
        QTest::newRow("chunk size overflowing the file")
            << Riff(fmt + Chunk("junk", "ab", 0xFFFFFFF0) + data) << WaveReadStatus::BadFormat << 0;
        // A RIFF size of 4 covers just the WAVE tag, yet the chunks after it must still be found:
        // the real length of the file decides.
        QTest::newRow("wrong RIFF size") << ("RIFF" + Le32(4) + "WAVE" + fmt + data) << WaveReadStatus::Ok << 8;
        QTest::newRow("fmt longer than 16 bytes")
            << Riff(Chunk("fmt ", kPcm16Mono + Le16(0)) + data) << WaveReadStatus::Ok << 8;
    }
    void parsing()
    {
        QFETCH(QByteArray, file);
        QFETCH(WaveReadStatus, status);
        QFETCH(int, sampleBytes);
        WaveData data;
        QCOMPARE(Parse(file, data), status);
        // The result is examined only on success. The successful rows share one format and one set
        // of samples, so the expected channels, rate and bytes can be fixed here.
        if (status == WaveReadStatus::Ok) {
            QCOMPARE(int(data.samples.size()), sampleBytes);
            QCOMPARE(data.format.channels, std::uint16_t{1});
            QCOMPARE(data.format.samplesPerSec, 44100u);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(data.samples.data()), sampleBytes),
                     kSamples.left(sampleBytes));
        }
    }

    void extensibleFormatsAreReadAsTheirPlainForm()
    {
        // The last 14 bytes of the 16-byte subformat identifier; the plain format tag goes in
        // front as its first two.
        const QByteArray guidTail = QByteArray::fromHex("000000001000800000aa00389b71");
        for (int subtype : {1, 3}) {
            // The 22 is the size of the extension: 2 bytes of valid bits, 4 of channel mask and 16
            // of subformat.
            const QByteArray fmt = Fmt(0xFFFE, 2, 48000, subtype == 1 ? 24 : 32) + Le16(22) + Le16(24) + Le32(3)
                                   + Le16(subtype) + guidTail;
            WaveData data;
            // Twelve bytes are two frames of 24-bit stereo, but one and a half of 32-bit stereo,
            // where the incomplete frame must not spoil the result.
            QCOMPARE(Parse(Riff(Chunk("fmt ", fmt) + Chunk("data", QByteArray(12, '\0'))), data), WaveReadStatus::Ok);
            QCOMPARE(int(data.format.formatTag), subtype);
        }
    }

    void filesThatCannotBeOpened()
    {
        WaveData data;
        QTemporaryDir dir;
        QCOMPARE(platform::readWaveFile("", data), WaveReadStatus::CannotOpen);
        QCOMPARE(platform::readWaveFile(dir.filePath("missing.wav").toStdString(), data), WaveReadStatus::CannotOpen);
        // POSIX lets a directory be opened for reading, so a successful open alone does not prove
        // there is a file to read.
        QCOMPARE(platform::readWaveFile(dir.path().toStdString(), data), WaveReadStatus::CannotOpen);
        // A FIFO nobody writes to is refused at once, never waited on.
        const QByteArray fifo = QFile::encodeName(dir.filePath("fifo.wav"));
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        // A plain blocking open would wait here for a writer, so a regression shows as a hang, not
        // as a failed comparison.
        QCOMPARE(platform::readWaveFile(fifo.toStdString(), data), WaveReadStatus::CannotOpen);
        QFile file(dir.filePath("ok.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Riff(Chunk("fmt ", kPcm16Mono) + Chunk("data", kSamples)));
        // Closing flushes what QFile has buffered; without it the reader could find an incomplete
        // file.
        file.close();
        // The counterpart to the refusals: an ordinary file in the same directory opens, even into
        // a result object already used by failed reads.
        QCOMPARE(platform::readWaveFile(file.fileName().toStdString(), data), WaveReadStatus::Ok);
    }

    void playableFormats_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("playable");
        QTest::newRow("8-bit mono 11025") << 1 << 1 << 11025 << 8 << true;
        QTest::newRow("16-bit stereo 44100") << 1 << 2 << 44100 << 16 << true;
        QTest::newRow("24-bit stereo 96000") << 1 << 2 << 96000 << 24 << true;
        QTest::newRow("32-bit int mono") << 1 << 1 << 48000 << 32 << true;
        QTest::newRow("float mono") << 3 << 1 << 48000 << 32 << true;
        QTest::newRow("double stereo") << 3 << 2 << 44100 << 64 << true;
        QTest::newRow("5.1") << 1 << 6 << 48000 << 16 << true;
        QTest::newRow("ADPCM") << 2 << 1 << 22050 << 4 << false;
        QTest::newRow("mu-law") << 7 << 1 << 8000 << 8 << false;
        QTest::newRow("zero channels") << 1 << 0 << 44100 << 16 << false;
        QTest::newRow("three channels") << 1 << 3 << 44100 << 16 << false;
        QTest::newRow("zero rate") << 1 << 1 << 0 << 16 << false;
        QTest::newRow("12-bit") << 1 << 1 << 44100 << 12 << false;
        QTest::newRow("16-bit float") << 3 << 1 << 44100 << 16 << false;
    }
    void playableFormats()
    {
        QFETCH(int, tag);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(bool, playable);
        // The byte rate and block size follow from the row, so that they agree with it: 24-bit
        // stereo at 96000 Hz gives 6 bytes a block and 576000 a second.
        PcmFormat format{std::uint16_t(tag), std::uint16_t(channels), std::uint32_t(rate),
                         std::uint32_t(rate * channels * bits / 8), std::uint16_t(channels * bits / 8),
                         std::uint16_t(bits)};
        QCOMPARE(platform::isPlayableFormat(format), playable);
        // With a block size of zero there is no way to count frames, so even the rows accepted
        // above must now be refused.
        format.blockAlign = 0;
        QVERIFY(!platform::isPlayableFormat(format));
    }

    void conversionKeepsLevelAndLength_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("halfScale"); // one sample at +0.5
        // Eight-bit samples are unsigned around 128: 0xc0 is 192, and (192 - 128) / 128 = 0.5. The
        // wider integers are signed and little-endian, so 0x4000 / 32768 is 0.5 too.
        QTest::newRow("8-bit") << 1 << 8 << QByteArray::fromHex("c0");
        QTest::newRow("16-bit") << 1 << 16 << QByteArray::fromHex("0040");
        QTest::newRow("24-bit") << 1 << 24 << QByteArray::fromHex("000040");
        QTest::newRow("32-bit") << 1 << 32 << QByteArray::fromHex("00000040");
        float half = 0.5f;
        double halfDouble = 0.5;
        QTest::newRow("float") << 3 << 32 << QByteArray(reinterpret_cast<const char*>(&half), 4);
        QTest::newRow("double") << 3 << 64 << QByteArray(reinterpret_cast<const char*>(&halfDouble), 8);
    }
    void conversionKeepsLevelAndLength()
    {
        QFETCH(int, tag);
        QFETCH(int, bits);
        QFETCH(QByteArray, halfScale);
        // A tenth of a second at 48000 Hz.
        const int frames = 4800;
        QByteArray samples;
        for (int i = 0; i < frames; ++i)
            samples += halfScale;
        const PcmFormat format{std::uint16_t(tag), 1, 48000, std::uint32_t(48000 * bits / 8), std::uint16_t(bits / 8),
                               std::uint16_t(bits)};
        std::vector<float> out;
        QCOMPARE(platform::convertToStereoFloat(
                     format, std::span(reinterpret_cast<const std::uint8_t*>(samples.constData()), samples.size()),
                     48000, out),
                 platform::SoundResult::Ok);
        // Mono becomes two floats a frame, left then right. Frame 100 therefore sits at 200 and
        // 201, and both must carry the same level.
        QCOMPARE(int(out.size()), 2 * frames);
        QVERIFY(std::abs(out[2 * 100] - 0.5f) < 0.01f);
        QVERIFY(std::abs(out[2 * 100 + 1] - 0.5f) < 0.01f);

        // Resampled to 44100 Hz it keeps its duration.
        QCOMPARE(platform::convertToStereoFloat(
                     format, std::span(reinterpret_cast<const std::uint8_t*>(samples.constData()), samples.size()),
                     44100, out),
                 platform::SoundResult::Ok);
        // 4800 frames at 48000 Hz last as long as 4410 at 44100 Hz; 8 frames are allowed for the
        // resampler's edges. As the same vector is reused, this also shows that the old contents
        // are replaced, not added to.
        QVERIFY2(std::abs(int(out.size() / 2) - 4410) <= 8, qPrintable(QString::number(out.size() / 2)));
    }

    // What conversion would make is reckoned in 64 bits and held against the
    // budget before anything is converted; the sizes that once wrapped a
    // 32-bit count are among them.
    void conversionBudget_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("dataBytes");
        QTest::addColumn<bool>("fits");
        // 12 million frames grow 48-fold to 576 million, at 8 bytes each about 4.6 billion bytes.
        // That is over 2^32, so a 32-bit count would wrap to a small, acceptable-looking number.
        QTest::newRow("8-bit mono 1 kHz, 12 MB") << 1000 << 1 << 8 << qint64(12'000'000) << false;
        QTest::newRow("8-bit mono 1 kHz, 1.4 MB") << 1000 << 1 << 8 << qint64(1'400'000) << false;
        // 40000 frames become 1920000, or 15.36 million bytes.
        QTest::newRow("8-bit mono 1 kHz, 40 kB") << 1000 << 1 << 8 << qint64(40'000) << true;
        QTest::newRow("16-bit stereo 44.1 kHz, 60 MB") << 44100 << 2 << 16 << qint64(60'000'000) << false;
        // Two mebiframes of 4 bytes become 8 bytes each, 16 MiB in all. The next row adds a single
        // frame and must fail, so the pair pins the limit from both sides.
        QTest::newRow("16-bit stereo 48 kHz, 8 MiB") << 48000 << 2 << 16 << qint64(8 << 20) << true;
        QTest::newRow("16-bit stereo 48 kHz, 8 MiB + 4") << 48000 << 2 << 16 << qint64((8 << 20) + 4) << false;
    }
    void conversionBudget()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(qint64, dataBytes);
        QFETCH(bool, fits);
        const PcmFormat format{PcmFormat::kTagPcm, std::uint16_t(channels), std::uint32_t(rate),
                               std::uint32_t(rate * channels * bits / 8), std::uint16_t(channels * bits / 8),
                               std::uint16_t(bits)};
        QCOMPARE(platform::convertedBytes(format, std::uint64_t(dataBytes), 48000) <= platform::kMaxConvertedBytes,
                 fits);
        // Of the refused rows only the one with 1.4 million bytes goes on; the larger ones would
        // need big buffers to show the same thing.
        if (fits || dataBytes > (4 << 20))
            return;
        // Refused whole, before a byte is converted.
        const std::vector<std::uint8_t> samples(static_cast<std::size_t>(dataBytes), 0x80);
        std::vector<float> out;
        QCOMPARE(platform::convertToStereoFloat(format, samples, 48000, out), platform::SoundResult::NoMemory);
        QVERIFY(out.empty());
    }

    void nonFiniteSamplesAreSilence_data()
    {
        QTest::addColumn<int>("bits");
        QTest::newRow("float") << 32;
        QTest::newRow("double") << 64;
    }
    void nonFiniteSamplesAreSilence()
    {
        QFETCH(int, bits);
        // 1e300 is a finite double but far beyond the range of a float, so checking the source
        // value alone would let it through and it would turn infinite when narrowed.
        const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), 1e300};
        QByteArray samples;
        for (int i = 0; i < 960; ++i) {
            // A special value stands at every 97th sample, ten in all, taking the four kinds in
            // turn: 0 is the NaN, 97 and 194 the infinities, 291 the huge number. The rest is a
            // steady 0.25.
            const double value = i % 97 == 0 ? specials[(i / 97) % 4] : 0.25;
            if (bits == 32) {
                const float narrow = static_cast<float>(value);
                samples.append(reinterpret_cast<const char*>(&narrow), 4);
            } else {
                samples.append(reinterpret_cast<const char*>(&value), 8);
            }
        }
        const PcmFormat format{PcmFormat::kTagFloat, 1, 48000, std::uint32_t(48000 * bits / 8), std::uint16_t(bits / 8),
                               std::uint16_t(bits)};
        std::vector<float> out;
        // The rate change matters: a resampler mixes neighbouring samples, so one NaN left in its
        // input would spread to the sound around it.
        QCOMPARE(platform::convertToStereoFloat(
                     format, std::span(reinterpret_cast<const std::uint8_t*>(samples.constData()), samples.size()),
                     44100, out),
                 platform::SoundResult::Ok);
        // Without this the loop below would pass on an empty result.
        QVERIFY(!out.empty());
        // The bound leaves a little room for ripple around 0.25, but not for a special value
        // turned into full scale instead of silence.
        for (float value : out)
            QVERIFY2(std::isfinite(value) && std::abs(value) <= 0.3f, qPrintable(QString::number(value)));
    }
};

// No window is needed, so this runs without a display.
QTEST_GUILESS_MAIN(TestWaveFile)
#include "test_wavefile.moc"
