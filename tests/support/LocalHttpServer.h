#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QTcpServer>

// An HTTP server on 127.0.0.1 for adapters that download something. Either every request gets the
// same answer, or each request target (path and query, e.g. "/api/x?blobs=true") gets the answer
// routed to it and anything else a 404. Each connection closes after its answer.
class LocalHttpServer : public QObject {
public:
    struct Answer {
        Answer(int status = 200, QByteArray body = {}, QByteArray location = {}, qsizetype dropAfter = -1,
               qsizetype holdAfter = -1)
            : status(status)
            , body(std::move(body))
            , location(std::move(location))
            , dropAfter(dropAfter)
            , holdAfter(holdAfter) {}

        int status;
        QByteArray body;
        // Sent as Location (for redirects) when not empty.
        QByteArray location;
        // Closes the connection after this many body bytes although Content-Length promises all.
        qsizetype dropAfter;
        // Sends this many body bytes, then keeps the connection open until releaseHeld(): a slow
        // download that a test lets go of when it wants.
        qsizetype holdAfter;
    };

    LocalHttpServer(int status, QByteArray body);
    LocalHttpServer();

    // Replaces what `target` answers from the next request on.
    void route(const QByteArray& target, Answer answer);
    void redirect(const QByteArray& target, const QByteArray& location) {
        route(target, {302, {}, location});
    }

    // http://127.0.0.1:<port>/
    QString baseURL() const;
    // The request lines received so far, e.g. "GET /latest?from=USD HTTP/1.1".
    const QList<QByteArray>& requests() const { return m_requests; }
    // How many requests named `target`.
    int requestCount(const QByteArray& target) const;
    // Sends the rest of every held answer and closes its connection.
    void releaseHeld();

private:
    void answer(QTcpSocket* socket);
    Answer answerFor(const QByteArray& target) const;

    QTcpServer m_server;
    bool m_routed;
    Answer m_everything;
    QMap<QByteArray, Answer> m_routes;
    QList<QByteArray> m_requests;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held; // with the body bytes still to send
};
