/*
 * Packs a payload behind a magic, its length and its SHA-256 digest, and unpacks it only when all
 * three match the file.
 */
#include "resources/ModuleEnvelope.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace platform {

namespace {

constexpr char kMagic[8] = {'V', 'T', 'M', 'R', 'E', 'S', '1', '\n'};
constexpr qsizetype kMagicSize = sizeof kMagic;
constexpr qsizetype kLengthSize = 8;
constexpr qsizetype kDigestSize = 32;
constexpr qsizetype kHeaderSize = kMagicSize + kLengthSize + kDigestSize;

} // namespace

QByteArray sealEnvelope(const QByteArray& payload)
{
    QByteArray file(kMagic, kMagicSize);
    char length[kLengthSize];
    // A fixed byte order lets the file be read on machines of either kind.
    qToLittleEndian<quint64>(static_cast<quint64>(payload.size()), length);
    file.append(length, kLengthSize);
    file.append(QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
    file.append(payload);
    return file;
}

std::optional<QByteArray> openEnvelope(const QByteArray& file)
{
    // The size is tested first, so reading the length below stays inside the file.
    if (file.size() < kHeaderSize || !file.startsWith(QByteArray::fromRawData(kMagic, kMagicSize)))
        return std::nullopt;
    const quint64 length = qFromLittleEndian<quint64>(file.constData() + kMagicSize);
    // The match must be exact: a 148-byte file has to state 100, so both a cut file and extra
    // bytes are refused, as is an empty payload.
    if (length != static_cast<quint64>(file.size() - kHeaderSize) || length == 0)
        return std::nullopt;
    QByteArray payload = file.mid(kHeaderSize);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != file.mid(kMagicSize + kLengthSize, kDigestSize))
        return std::nullopt;
    return payload;
}

} // namespace platform
