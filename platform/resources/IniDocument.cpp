/*
 * Holds INI text as lines, each tagged during parsing with its section and decoded key, and
 * changes a value by rewriting the bytes of one line. Lookups compare the decoded names, while a
 * rewrite uses the key as the file spells it. Values are not cached: each read decodes the line's
 * bytes again, so a change shows at the next read.
 */
#include "resources/IniDocument.h"

#include "resources/ByteText.h"

#include <QList>

#include <cstring>

namespace platform {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Keys and section names are written with %XX for characters outside
// letters, digits and a few marks.
QString UnescapeName(const QByteArray& written)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < written.size(); ++i) {
        // A '%' without two hex digits behind it stands for itself: "My%20Key" gives "My Key",
        // while "100%" stays as it is.
        if (written[i] == '%' && i + 2 < written.size() && HexDigit(written[i + 1]) >= 0
            && HexDigit(written[i + 2]) >= 0) {
            bytes.append(static_cast<char>(HexDigit(written[i + 1]) * 16 + HexDigit(written[i + 2])));
            i += 2;
        } else {
            bytes.append(written[i]);
        }
    }
    return textFromBytes(bytes);
}

// Numeric escapes name a code point, not a byte, so it is added as UTF-8: \xe9 becomes the two
// bytes C3 A9.
void AppendCodePoint(QByteArray& bytes, char32_t code)
{
    bytes.append(QString::fromUcs4(&code, 1).toUtf8());
}

} // namespace

IniDocument IniDocument::parse(const QByteArray& text)
{
    IniDocument document;
    QString section;
    for (const QByteArray& raw : text.split('\n')) {
        // A line starts as plain text with an empty key. Comments and lines that are not
        // understood stay that way, and find passes over them.
        Line line{raw, section, {}, {}, false};
        const QByteArray trimmed = raw.trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            // The name holds from this line until the next header, so keys above the first header
            // belong to the empty section.
            section = UnescapeName(trimmed.mid(1, trimmed.size() - 2).trimmed());
            line.section = section;
            line.header = true;
        } else if (!trimmed.startsWith(';') && !trimmed.startsWith('#')) {
            const qsizetype equals = trimmed.indexOf('=');
            // At least one character must stand before the '=', so "=x" remains plain text and no
            // line gets an empty key text.
            if (equals > 0) {
                line.keyText = trimmed.left(equals).trimmed();
                line.key = UnescapeName(line.keyText);
            }
        }
        document.lines_.push_back(std::move(line));
    }
    // The line break that ends the file starts no line of its own.
    if (!document.lines_.empty() && document.lines_.back().text.isEmpty())
        document.lines_.pop_back();
    return document;
}

QByteArray IniDocument::serialize() const
{
    QByteArray text;
    // Each line gets a break, so a text that lacked the final one gains it here.
    for (const Line& line : lines_)
        text += line.text + '\n';
    return text;
}

std::optional<std::size_t> IniDocument::find(const QString& section, const QString& key) const
{
    // Going backwards makes the last of several equal keys win, for reading and rewriting alike.
    // The decrement inside the condition lets the unsigned index stop after 0 without wrapping.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        // The test for an empty key keeps a search for an empty name from matching comments and
        // headers.
        if (!lines_[i].key.isEmpty() && lines_[i].key == key && lines_[i].section == section)
            return i;
    }
    return std::nullopt;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const
{
    const std::optional<std::size_t> at = find(section, key);
    if (!at)
        return std::nullopt;
    const QByteArray& text = lines_[*at].text;
    // The first '=' ends the key, as in parse, and later ones belong to the value: "a=b=c" gives
    // "b=c".
    return unescapeValue(text.mid(text.indexOf('=') + 1));
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value)
{
    if (const std::optional<std::size_t> at = find(section, key)) {
        Line& line = lines_[*at];
        // The spelling of the key is kept, %XX included, but everything after the '=' is replaced,
        // a comment at the end of the line too.
        line.text = line.keyText + '=' + escapeValue(value);
        return;
    }
    Line line{bytesFromText(key) + '=' + escapeValue(value), section, key, bytesFromText(key), false};
    // After the section's last header or key line, so that a comment that
    // introduces the next section stays with it.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        if (lines_[i].section == section && (lines_[i].header || !lines_[i].key.isEmpty())) {
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(line));
            return;
        }
    }
    // Reached only when the section has no header or key line. A blank line sets the new header
    // off, unless the document is empty or already ends in one.
    if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty())
        lines_.push_back({{}, lines_.back().section, {}, {}, false});
    lines_.push_back({'[' + bytesFromText(section) + ']', section, {}, {}, true});
    lines_.push_back(std::move(line));
}

QByteArray IniDocument::escapeValue(const QString& value)
{
    const QByteArray raw = bytesFromText(value);
    QByteArray written;
    if (raw.startsWith('@'))
        written += '@'; // a leading '@' marks typed values; "@@" is a plain '@'
    // Reading trims unquoted blanks at both ends, so a value that begins or ends with one needs
    // quotes.
    bool quote = !raw.isEmpty() && (IsBlank(raw.front()) || IsBlank(raw.back()));
    // A hex escape takes in every hex digit after it, so a digit that
    // follows one is escaped too.
    bool afterHexEscape = false;
    for (const char c : raw) {
        // strchr also finds the terminating zero of its string, so NUL needs its own test;
        // otherwise it would pass for a character with a short escape and be written raw.
        const bool hexEscape = static_cast<unsigned char>(c) < 0x20 && (c == '\0' || std::strchr("\a\b\f\n\r\t\v", c) == nullptr);
        // Byte 01 followed by 'a' becomes \x1\x61, because \x1a would read back as the one
        // character 1A. The flag stays set, so a further digit is escaped as well.
        if (hexEscape || (afterHexEscape && HexDigit(c) >= 0)) {
            written += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16);
            afterHexEscape = true;
            continue;
        }
        afterHexEscape = false;
        switch (c) {
        // Outside quotes ';' would start a comment and ',' would separate list items, so either
        // puts the whole value in quotes.
        case ';':
        case ',':
        case '=':
            quote = true;
            written += c;
            break;
        case '\\':
            written += "\\\\";
            break;
        case '"':
            written += "\\\"";
            break;
        case '\a':
            written += "\\a";
            break;
        case '\b':
            written += "\\b";
            break;
        case '\f':
            written += "\\f";
            break;
        case '\n':
            written += "\\n";
            break;
        case '\r':
            written += "\\r";
            break;
        case '\t':
            written += "\\t";
            break;
        case '\v':
            written += "\\v";
            break;
        default:
            written += c;
        }
    }
    return quote ? '"' + written + '"' : written;
}

// Walks the value once, tracking whether it is inside quotes and how many unquoted blanks were
// added last. Only blanks that prove to be final are removed: " a b  ; note" gives "a b".
QString IniDocument::unescapeValue(const QByteArray& written)
{
    QByteArray bytes;
    bool quoted = false;
    qsizetype trailingBlanks = 0; // unquoted blanks at the end of `bytes`
    qsizetype i = 0;
    const qsizetype size = written.size();
    const auto skipBlanks = [&] {
        while (i < size && IsBlank(written[i]))
            ++i;
    };
    skipBlanks();
    if (written.mid(i).startsWith("@@"))
        ++i;
    while (i < size) {
        const char c = written[i++];
        // Lines are split at '\n' alone, so a file with CRLF breaks leaves this '\r' behind the
        // value.
        if (c == '\r' && i == size)
            break;
        if (c == '"') {
            // Quotes only switch the mode and may stand anywhere in the value. Clearing the count
            // keeps the blanks before them.
            quoted = !quoted;
            trailingBlanks = 0;
            continue;
        }
        if (!quoted && c == ';')
            break;
        if (!quoted && c == ',') {
            // An unquoted comma separates list items; the items are joined
            // again, without the blanks around them.
            bytes.chop(trailingBlanks);
            trailingBlanks = 0;
            bytes += ',';
            skipBlanks();
            continue;
        }
        if (c != '\\') {
            bytes += c;
            trailingBlanks = !quoted && IsBlank(c) ? trailingBlanks + 1 : 0;
            continue;
        }
        // Blanks before an escape are no longer final, and the result of an escape is not trimmed:
        // a\x20 keeps its blank.
        trailingBlanks = 0;
        if (i == size)
            break;
        const char e = written[i++];
        switch (e) {
        case 'a':
            bytes += '\a';
            break;
        case 'b':
            bytes += '\b';
            break;
        case 'f':
            bytes += '\f';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'v':
            bytes += '\v';
            break;
        case 'x': {
            char32_t code = 0;
            // The limit on code ends the number before it can overflow: from at most FFFF, one
            // more digit gives at most FFFFF. Five digits such as \x1F600 still fit.
            while (i < size && HexDigit(written[i]) >= 0 && code <= 0xFFFF)
                code = code * 16 + static_cast<char32_t>(HexDigit(written[i++]));
            AppendCodePoint(bytes, code);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                char32_t code = static_cast<char32_t>(e - '0');
                // An octal escape takes three digits at most: \101 is 'A' (65), and \1012 is 'A'
                // followed by '2'.
                for (int digits = 1; digits < 3 && i < size && written[i] >= '0' && written[i] <= '7'; ++digits)
                    code = code * 8 + static_cast<char32_t>(written[i++] - '0');
                AppendCodePoint(bytes, code);
            } else {
                bytes += e; // \\, \", \' and anything else stand for themselves
            }
        }
    }
    bytes.chop(trailingBlanks);
    // Decoding waits until the bytes are complete, since one character may span several of them.
    return textFromBytes(bytes);
}

} // namespace platform
