#pragma once

// Text that keeps every byte it was read from. Linux file names and the
// settings a user writes by hand are bytes, mostly UTF-8 but not always: a
// byte that is not part of valid UTF-8 is held as the lone low surrogate
// U+DC80 + byte (as Python's "surrogateescape"), shown as a replacement mark
// and turned back into the same byte when the text is written or a file of
// that name is opened. Valid UTF-8 reads as the characters it encodes.

#include <QByteArray>
#include <QString>

#include <string>

namespace platform {

QString textFromBytes(const QByteArray& bytes);
QByteArray bytesFromText(const QString& text);

// The name to hand the system for a file name held as text.
std::string nativeFileName(const QString& name);

} // namespace platform
