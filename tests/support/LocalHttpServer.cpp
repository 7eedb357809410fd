/*
 * Accepts connections on a free local port and answers one request on each from a fixed answer or
 * the route table. Request bytes gather on the socket itself until the header is complete;
 * answer() then logs the request line, looks up the reply and sends it whole, cut short or held
 * back. Everything runs in signal handlers, so the owner's event loop has to turn for a client to
 * be served.
 */
#include "support/LocalHttpServer.h"

#include <QTcpSocket>

#include <utility>

LocalHttpServer::LocalHttpServer(int status, QByteArray body)
    : LocalHttpServer() {
    m_routed = false;
    m_everything = {status, std::move(body), {}, -1};
}

LocalHttpServer::LocalHttpServer()
    : m_routed(true) {
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void LocalHttpServer::route(const QByteArray& target, Answer answer) {
    m_routes.insert(target, std::move(answer));
}

QString LocalHttpServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

int LocalHttpServer::requestCount(const QByteArray& target) const {
    int count = 0;
    for (const QByteArray& line : m_requests)
        count += line.split(' ').value(1) == target ? 1 : 0;
    return count;
}

LocalHttpServer::Answer LocalHttpServer::answerFor(const QByteArray& target) const {
    if (!m_routed)
        return m_everything;
    return m_routes.value(target, Answer{404, "{}", {}, -1});
}

void LocalHttpServer::answer(QTcpSocket* socket) {
    // A request may arrive in pieces, so what came so far is kept as a property of the socket. The
    // "answered" flag stops later bytes from causing a second reply.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QByteArray line = request.left(request.indexOf("\r\n"));
    m_requests.append(line);
    const Answer answer = answerFor(line.split(' ').value(1));
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
    reply += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.body.size());
    if (!answer.location.isEmpty())
        reply += "\r\nLocation: " + answer.location;
    reply += "\r\nConnection: close\r\n\r\n";
    // With holdAfter 3 and a body of 10 bytes, Content-Length says 10, three bytes go out now and
    // seven wait in m_held.
    if (answer.holdAfter >= 0) {
        socket->write(reply + answer.body.left(answer.holdAfter));
        m_held.append({socket, answer.body.mid(answer.holdAfter)});
        return;
    }
    reply += answer.dropAfter >= 0 ? answer.body.left(answer.dropAfter) : answer.body;
    socket->write(reply);
    socket->disconnectFromHost();
}

void LocalHttpServer::releaseHeld() {
    // The list is emptied before the loop, so an answer is released once. A null socket means that
    // the client has gone.
    for (const auto& [socket, rest] : std::exchange(m_held, {})) {
        if (!socket)
            continue;
        socket->write(rest);
        socket->disconnectFromHost();
    }
}
