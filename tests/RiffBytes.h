#pragma once

// Building RIFF/WAVE files byte by byte, for tests of the WAVE reader and of
// the voices that load them.

#include <QByteArray>

inline QByteArray Le16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}

inline QByteArray Le32(quint32 v)
{
    return Le16(int(v & 0xFFFF)) + Le16(int(v >> 16));
}

// A chunk with its header; `declared` overrides the size it states.
inline QByteArray Chunk(const char* id, const QByteArray& body, qint64 declared = -1)
{
    QByteArray chunk = QByteArray(id, 4) + Le32(quint32(declared < 0 ? body.size() : declared)) + body;
    if (body.size() % 2 == 1)
        chunk += '\0'; // RIFF pads odd chunks
    return chunk;
}

// The 16-byte format block.
inline QByteArray Fmt(int tag, int channels, int rate, int bits)
{
    const int align = channels * bits / 8;
    return Le16(tag) + Le16(channels) + Le32(quint32(rate)) + Le32(quint32(rate * align)) + Le16(align) + Le16(bits);
}

inline QByteArray Riff(const QByteArray& body, const char* form = "WAVE")
{
    return "RIFF" + Le32(quint32(body.size() + 4)) + QByteArray(form, 4) + body;
}
