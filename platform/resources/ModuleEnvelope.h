#pragma once

// The envelope around a language module's resource data: a magic line, the
// payload's length and its SHA-256. A truncated, padded or altered file fails
// the check before any of its resource data is parsed.

#include <QByteArray>

#include <optional>

namespace platform {

QByteArray sealEnvelope(const QByteArray& payload);
// The payload, or nothing when `file` is not a complete, intact envelope.
std::optional<QByteArray> openEnvelope(const QByteArray& file);

} // namespace platform
