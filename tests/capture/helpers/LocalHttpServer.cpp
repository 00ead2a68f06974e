/*
 * Runs a scripted HTTP server on the given address for download tests. For each connection it
 * buffers bytes until a blank line ends the request head. It then records the path and the
 * headers, with header names lower-cased, and hands the handler's Response (or a default one) to
 * serve. serve writes the head, then feeds the body through a shared cursor. A timer drives that
 * cursor for trickles; otherwise the socket's bytesWritten signal drives it. Stalls, chunked
 * framing, missing lengths, oversized headers and hard resets can be staged this way.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include <sys/socket.h>

LocalHttpServer::LocalHttpServer(const QHostAddress &a) : address(a)
{
    // Port 0 lets the system choose a free port, which port() then reports for url.
    server.listen(address, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several connections, so all pending ones are
        // taken.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // Kept per socket so that a request head split over several readyRead calls is joined
            // before parsing.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                // Drops the head and its blank line (end + 4 bytes); any bytes after it stay for
                // the next request on this socket.
                buffer->remove(0, end + 4);
                Request request;
                // The second space-separated word of the request line: "GET /v/clip HTTP/1.1"
                // gives "/v/clip", and a missing word gives an empty path.
                request.path = lines.value(0).split(' ').value(1);
                for (int i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const int colon = line.indexOf(':');
                    // Lines are split on '\n' only, so trimming removes the '\r'. A line without a
                    // colon, or one starting with a colon, is skipped.
                    if (colon > 0)
                        request.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
                }
                recorded.append(request);
                serve(socket, handler ? handler(request) : Response());
            });
        }
    });
}

QByteArray LocalHttpServer::url(const QByteArray &path) const
{
    return "http://" + address.toString().toLatin1() + ":" + QByteArray::number(port()) + path;
}

void LocalHttpServer::serve(QTcpSocket *socket, const Response &r)
{
    const qint64 length = r.generated > 0 ? r.generated : r.body.size();
    // Writes the status line and an X-Fill header of headerFill letters that never ends, with no
    // body. It writes 64 KiB at a time while under 512 KiB is queued, and refills on bytesWritten.
    if (r.headerFill > 0) {
        socket->write("HTTP/1.1 " + r.status + "\r\nX-Fill: ");
        auto filled = std::make_shared<qint64>(0);
        auto fill = [socket, filled, total = r.headerFill] {
            while (*filled < total && socket->bytesToWrite() < 512 * 1024) {
                const qint64 n = qMin<qint64>(64 * 1024, total - *filled);
                socket->write(QByteArray(int(n), 'a'));
                *filled += n;
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, fill);
        fill();
        return;
    }
    QByteArray head = "HTTP/1.1 " + r.status + "\r\n";
    bool hasLength = false;
    for (const auto &h : r.headers) {
        head += h.first + ": " + h.second + "\r\n";
        hasLength = hasLength || h.first.toLower() == "content-length";
    }
    // Chunked framing takes precedence over noLength. A Content-Length given by the caller
    // replaces the computed one.
    if (r.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!hasLength && !r.noLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    // The body comes from a cursor so that generated bodies are never held.
    auto sent = std::make_shared<qint64>(0);
    // Takes up to most bytes from the cursor position and advances it. Generated bodies are built
    // byte by byte from bodyByte.
    auto piece = [r, sent, length](qint64 most) {
        const qint64 n = qMin(most, length - *sent);
        QByteArray bytes;
        if (r.generated > 0) {
            bytes.resize(n);
            for (qint64 i = 0; i < n; ++i)
                bytes[i] = bodyByte(*sent + i);
        } else {
            bytes = r.body.mid(*sent, n);
        }
        *sent += n;
        return bytes;
    };
    // Chunk sizes are in hex: 4096 bytes become "1000\r\n", the data, then "\r\n". An empty piece
    // becomes the final zero chunk.
    auto frame = [r](const QByteArray &bytes) {
        if (!r.chunked)
            return bytes;
        if (bytes.isEmpty())
            return QByteArray("0\r\n\r\n");
        return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    };

    // Caps the bytes sent. With stallAfter 1000 and a length of 100000, 1000 bytes go out and the
    // connection then stays open and silent.
    const qint64 limit = r.stallAfter >= 0 ? qMin(r.stallAfter, length) : length;
    // A reset instead of an orderly end: no lingering on close.
    auto reset = [socket] {
        // Lingering on with a timeout of zero makes the close send a reset.
        const struct linger hard = {1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket->abort();
    };
    if (r.trickleMs > 0) {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [=] {
            // Once the limit is reached, the timer stops. The response then either resets, or ends
            // properly (final chunk and disconnect) only when no stall was asked for.
            if (*sent >= limit) {
                timer->stop();
                if (r.resetAtStall) {
                    socket->flush();
                    reset();
                    return;
                }
                if (r.stallAfter < 0) {
                    socket->write(frame(QByteArray()));
                    socket->disconnectFromHost();
                }
                return;
            }
            socket->write(frame(piece(qMin<qint64>(r.trickleBytes, limit - *sent))));
        });
        timer->start(r.trickleMs);
        return;
    }
    auto pump = [=] {
        // Waits until nothing is queued, so every byte before the limit reaches the peer before
        // the reset.
        if (*sent >= limit && r.resetAtStall && socket->bytesToWrite() == 0) {
            reset();
            return;
        }
        while (*sent < limit && socket->bytesToWrite() < 512 * 1024)
            socket->write(frame(piece(qMin<qint64>(64 * 1024, limit - *sent))));
        // pump runs again on every later bytesWritten; the property makes sure the end is written
        // only once.
        if (*sent >= limit && r.stallAfter < 0 && socket->property("ended").isNull()) {
            socket->setProperty("ended", true);
            socket->write(frame(QByteArray()));
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}
