/*
 * Converts between bytes and text so that bytes which are not UTF-8 survive the round trip.
 * Decoding tries a whole sequence at each position and, when that fails, escapes a single byte and
 * goes on with the next, so damage does not swallow the valid characters behind it.
 */
#include "resources/ByteText.h"

namespace platform {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The code point of the UTF-8 sequence at `p`, and its length in `length`;
// 0 when the bytes there are no valid, shortest-form sequence.
char32_t DecodeSequence(const unsigned char* p, qsizetype available, int& length)
{
    const unsigned char lead = p[0];
    char32_t code = 0;
    char32_t minimum = 0;
    // C0 and C1 could only begin overlong forms, so they are no lead bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u)
            return 0;
        code = code << 6 | (p[i] & 0x3Fu);
    }
    // Encoded surrogates must be refused to keep escapes unambiguous: ED B2 80 would otherwise
    // read as U+DC80 and be written back as the single byte 80. The minimum rejects overlong forms
    // such as E0 80 80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return code;
}

} // namespace

QString textFromBytes(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        if (p[i] < 0x80) {
            text.append(QChar(p[i]));
            ++i;
            continue;
        }
        int length = 0;
        const char32_t code = DecodeSequence(p + i, size - i, length);
        // Zero can stand for failure because a real NUL byte is below 0x80 and was handled above.
        if (code == 0) {
            text.append(QChar(static_cast<char16_t>(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        const char32_t one[1] = {code};
        text.append(QString::fromUcs4(one, 1));
        i += length;
    }
    return text;
}

QByteArray bytesFromText(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            bytes.append(static_cast<char>(unit));
            continue;
        }
        // A pair is taken as a whole so that its second half is not mistaken for an escaped byte:
        // U+10080 is D800 DC80.
        const bool pairStart = QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate();
        if (pairStart) {
            bytes.append(QString(text.mid(i, 2)).toUtf8());
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            bytes.append(static_cast<char>(unit - kEscapeBase));
        } else {
            bytes.append(QString(QChar(unit)).toUtf8()); // any other lone surrogate becomes U+FFFD
        }
    }
    return bytes;
}

std::string nativeFileName(const QString& name)
{
    return bytesFromText(name).toStdString();
}

} // namespace platform
