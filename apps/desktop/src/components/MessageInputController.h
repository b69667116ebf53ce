#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <memory>

class Services;
class RetryTimer;

// The composer's rules: the text and its limit, sending to the open channel (optionally as an
// answer), the typing notices to the others, and the line naming who else is typing.
class MessageInputController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // The trimmed text holds something and no send is in flight.
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    Q_PROPERTY(bool hasChannel READ hasChannel NOTIFY channelChanged)
    // The open channel lets the signed-in user write.
    Q_PROPERTY(bool mayWrite READ mayWrite NOTIFY channelChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY channelChanged)
    Q_PROPERTY(bool replying READ replying NOTIFY replyChanged)
    Q_PROPERTY(QString replyAuthor READ replyAuthor NOTIFY replyChanged)
    Q_PROPERTY(QString replyContent READ replyContent NOTIFY replyChanged)
    // "ana está digitando…", "ana, bia estão digitando…", or a single blank.
    Q_PROPERTY(QString typingText READ typingText NOTIFY typingChanged)
public:
    static constexpr int kMaxLength = 2000;
    static constexpr int kTypingStopMs = 1600;

    explicit MessageInputController(QObject *parent = nullptr);
    ~MessageInputController() override;

    void setServices(Services *services);
    // Tests drive the typing stop timer by hand.
    void setStopTimer(std::unique_ptr<RetryTimer> timer);
    void classBegin() override {}
    void componentComplete() override;

    QString text() const { return m_text; }
    int maxLength() const { return kMaxLength; }
    bool sending() const { return m_sending; }
    QString error() const { return m_error; }
    bool canSend() const;
    bool hasChannel() const;
    bool mayWrite() const;
    QString placeholder() const;
    bool replying() const;
    QString replyAuthor() const;
    QString replyContent() const;
    QString typingText() const;

    // The user changed the text (typed, pasted, deleted). Text past the limit is cut off.
    Q_INVOKABLE void edit(const QString &text);
    Q_INVOKABLE void send();
    QCoro::Task<> sendAsync();
    Q_INVOKABLE void cancelReply();

signals:
    void textChanged();
    void stateChanged();
    void channelChanged();
    void replyChanged();
    void typingChanged();
    // A message went out; the view puts the focus back in the field.
    void sent();

private:
    void storeChanged();
    QString selfId() const;
    QJsonObject currentChannel() const;

    QPointer<Services> m_services;
    std::unique_ptr<RetryTimer> m_stopTimer;
    QString m_text;
    bool m_sending = false;
    QString m_error;
    QJsonObject m_channel;
    QJsonObject m_reply;
    QString m_typingText = QStringLiteral(" ");
};
