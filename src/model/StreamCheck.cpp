/*
 * Checks QDataStream input before it is trusted. Counts must fit in the bytes left on the device,
 * and strings must have a sane length prefix. `fail` marks the stream corrupt without hiding an
 * earlier error. Callers stop on any false return, because the stream status then says why.
 */
#include "model/StreamCheck.h"

#include <QDataStream>
#include <QIODevice>
#include <QString>

namespace TW {

bool StreamCheck::ok(const QDataStream &stream) { return stream.status() == QDataStream::Ok; }

qint64 StreamCheck::bytesLeft(const QDataStream &stream)
{
    const QIODevice *device = stream.device();
    return device ? device->bytesAvailable() : 0;
}

bool StreamCheck::fail(QDataStream &stream)
{
    // An earlier status such as ReadPastEnd is kept, so the first failure is the one reported; the
    // return is always false so callers can write "return fail(stream)".
    if (stream.status() == QDataStream::Ok)
        stream.setStatus(QDataStream::ReadCorruptData);
    return false;
}

bool StreamCheck::readCount(QDataStream &stream, qint32 &count, qint64 minRecordBytes)
{
    qint32 value = 0;
    stream >> value;
    if (!ok(stream))
        return false;
    // qMax makes each record count as at least one byte; e.g. a count of 1000 with 8-byte records
    // needs 8000 bytes left or the stream is marked corrupt.
    if (value < 0 || qint64(value) * qMax<qint64>(minRecordBytes, 1) > bytesLeft(stream))
        return fail(stream);
    count = value;
    return true;
}

bool StreamCheck::peekUInt32(const QDataStream &stream, quint32 &value)
{
    QIODevice *device = stream.device();
    if (!device)
        return false;
    // peek does not consume, so the QString read below still finds its own length prefix.
    const QByteArray head = device->peek(4);
    if (head.size() < 4)
        return false;
    const auto *b = reinterpret_cast<const uchar *>(head.constData());
    value = stream.byteOrder() == QDataStream::BigEndian
                ? (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3])
                : (quint32(b[3]) << 24) | (quint32(b[2]) << 16) | (quint32(b[1]) << 8) | quint32(b[0]);
    return true;
}

bool StreamCheck::readString(QDataStream &stream, QString &text)
{
    if (!ok(stream))
        return false;
    quint32 length = 0;
    if (!peekUInt32(stream, length)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    // 0xFFFFFFFF is QDataStream's marker for a null QString; any other length is UTF-16 bytes, so
    // an odd value is corrupt, and it must fit in what follows its 4-byte prefix.
    if (length != 0xFFFFFFFFu && (length % 2 != 0 || qint64(length) > bytesLeft(stream) - 4))
        return fail(stream);
    QString value;
    stream >> value;
    if (!ok(stream))
        return false;
    // text is only assigned after a complete read, so a failed read leaves it as it was.
    text = value;
    return true;
}

} // namespace TW
