#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QVariantMap>

class QTcpSocket;

// A loopback HTTP server whose answers the test scripts: every request is recorded and answered
// with the scripted status and body, or held open until release() while `hold` is set.
class ScriptedServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrl CONSTANT)
    Q_PROPERTY(int requestCount READ requestCount NOTIFY requestReceived)
    Q_PROPERTY(QString lastPath READ lastPath NOTIFY requestReceived)
    Q_PROPERTY(QVariantMap lastBody READ lastBody NOTIFY requestReceived)
    Q_PROPERTY(bool hold MEMBER m_hold NOTIFY holdChanged)
public:
    explicit ScriptedServer(QObject *parent = nullptr);

    bool listen();
    QString baseUrl() const;
    int requestCount() const { return m_requestCount; }
    QString lastPath() const { return m_lastPath; }
    QVariantMap lastBody() const { return m_lastBody; }

    // The answer to every following request.
    Q_INVOKABLE void respondWith(int status, const QString &body);
    // Answers every held request and stops holding.
    Q_INVOKABLE void release(int status, const QString &body);
    Q_INVOKABLE void reset();

signals:
    void requestReceived();
    void holdChanged();

private:
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &body);

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_held;
    bool m_hold = false;
    int m_status = 200;
    QByteArray m_body = "{}";
    int m_requestCount = 0;
    QString m_lastPath;
    QVariantMap m_lastBody;
};
