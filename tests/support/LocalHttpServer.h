#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

// A one-answer HTTP server on 127.0.0.1 for adapters that download something: every request gets
// the same status and body, then the connection closes.
class LocalHttpServer : public QObject {
public:
    LocalHttpServer(int status, QByteArray body);

    // http://127.0.0.1:<port>/
    QString baseURL() const;
    // The request lines received so far, e.g. "GET /latest?from=USD HTTP/1.1".
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
    QList<QByteArray> m_requests;
};
