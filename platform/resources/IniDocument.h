#pragma once

// The profile's INI text as a list of lines, so that a change rewrites one
// line and leaves the rest of the file as it was: comments, blank lines and
// lines the program does not understand stay where the user put them.
//
// The syntax is the one Qt's INI settings write and read: "[Section]"
// headers, "key=value" lines, values optionally in double quotes with
// backslash escapes, ';' starting a comment outside quotes; lines starting
// with '#' or ';' are comments. A key given twice counts with its last line.
// Values are bytes: what is not UTF-8 is kept as it is (see ByteText.h).

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace platform {

class IniDocument {
public:
    static IniDocument parse(const QByteArray& text);
    QByteArray serialize() const;

    std::optional<QString> value(const QString& section, const QString& key) const;
    // Rewrites the key's line, or adds one at the end of its section (after
    // a new header at the end of the file when the section is missing).
    void setValue(const QString& section, const QString& key, const QString& value);

    // The text of a value as it is written after the '='.
    static QByteArray escapeValue(const QString& value);
    static QString unescapeValue(const QByteArray& written);

private:
    struct Line {
        QByteArray text;  // as in the file, without the line break
        QString section;  // the section the line belongs to
        QString key;      // empty unless this is a "key=value" line
        QByteArray keyText; // the key as written, for rewriting the line
        bool header = false;
    };

    std::optional<std::size_t> find(const QString& section, const QString& key) const;

    std::vector<Line> lines_;
};

} // namespace platform
