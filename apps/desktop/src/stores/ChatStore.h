#pragma once

#include "RecordListModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>


// What the chat screen knows about the community: channels and categories, the open channel
// and its messages, the people, who sits in which voice room, who is typing and which message
// the composer answers. Records are kept as the server sent them.
//
// Every operation changes the state in one step and then emits changed() once (nothing when the
// state stayed the same). Views bind to the list models, which announce each change row by row;
// code outside views reads the lists directly.
class ChatStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(RecordListModel *channelsModel READ channelsModel CONSTANT)
    Q_PROPERTY(RecordListModel *categoriesModel READ categoriesModel CONSTANT)
    Q_PROPERTY(RecordListModel *messagesModel READ messagesModel CONSTANT)
    Q_PROPERTY(RecordListModel *usersModel READ usersModel CONSTANT)
    Q_PROPERTY(RecordListModel *voicePresenceModel READ voicePresenceModel CONSTANT)
    Q_PROPERTY(RecordListModel *typingUsersModel READ typingUsersModel CONSTANT)
    // Empty when no channel is open.
    Q_PROPERTY(QString currentChannelId READ currentChannelId NOTIFY changed)
    // null when the composer answers nothing.
    Q_PROPERTY(QVariant replyTo READ replyToValue NOTIFY changed)
public:
    explicit ChatStore(QObject *parent = nullptr);

    // The whole current state.
    const QList<QJsonObject> &channels() const { return m_channels.records(); }
    const QList<QJsonObject> &categories() const { return m_categories.records(); }
    const QList<QJsonObject> &messages() const { return m_messages.records(); }
    const QList<QJsonObject> &users() const { return m_users.records(); }
    const QList<QJsonObject> &voicePresence() const { return m_voicePresence.records(); }
    const QList<QJsonObject> &typingUsers() const { return m_typingUsers.records(); }
    QString currentChannelId() const { return m_currentChannelId; }
    bool hasReplyTo() const { return m_hasReplyTo; }
    QJsonObject replyTo() const { return m_replyTo; } // empty when none

    // Look-ups by id; an empty object when absent.
    Q_INVOKABLE QJsonObject channel(const QString &channelId) const;
    Q_INVOKABLE QJsonObject user(const QString &userId) const;

    RecordListModel *channelsModel() { return &m_channels; }
    RecordListModel *categoriesModel() { return &m_categories; }
    RecordListModel *messagesModel() { return &m_messages; }
    RecordListModel *usersModel() { return &m_users; }
    RecordListModel *voicePresenceModel() { return &m_voicePresence; }
    RecordListModel *typingUsersModel() { return &m_typingUsers; }

    // Lists from the server: entries that are not JSON objects are left out.
    Q_INVOKABLE void setChannels(const QJsonArray &channels);
    Q_INVOKABLE void setCategories(const QJsonArray &categories);
    // An empty id means no channel. Only a real change empties the messages and the reply target.
    Q_INVOKABLE void setCurrentChannel(const QString &channelId);
    Q_INVOKABLE void setMessages(const QJsonArray &messages);
    // Appends unless a message with the same id is held already; the stored copy stays.
    Q_INVOKABLE void addMessage(const QJsonObject &message);
    // Brings the list up to date with the channel's latest messages as the server lists them,
    // without disturbing what is shown: a known message is updated in place, an unknown one is
    // inserted in the server's order, and a shown message the server no longer lists between
    // two it does list was deleted meanwhile and goes. Messages that changed here after the
    // request went out (`since`) keep their newer state.
    struct MessagesSince
    {
        QSet<QString> arrived; // added
        QSet<QString> changed; // edited or reacted to
        QSet<QString> removed; // deleted
    };
    void mergeMessages(const QJsonArray &latest, const MessagesSince &since = {});
    // Writes every field of `partial` over the message with that id.
    Q_INVOKABLE void updateMessage(const QString &messageId, const QJsonObject &partial);
    Q_INVOKABLE void deleteMessage(const QString &messageId);
    Q_INVOKABLE void setUsers(const QJsonArray &users);
    Q_INVOKABLE void updateUserStatus(const QString &userId, const QString &status);
    Q_INVOKABLE void updateUserRole(const QString &userId, const QString &role);
    Q_INVOKABLE void setVoicePresence(const QJsonArray &members);
    // One entry per (userId, channelId); a repeated start moves the entry to the end.
    Q_INVOKABLE void setTyping(const QJsonObject &typingUser, bool typing);
    // Replaces a reaction with the same id on its message, the arriving one going to the end.
    Q_INVOKABLE void addReaction(const QJsonObject &reaction);
    // Removes every reaction of `userId` with `emoji` on `messageId`, whatever its id.
    Q_INVOKABLE void removeReaction(const QJsonObject &reaction);
    // An empty object means none.
    Q_INVOKABLE void setReplyTo(const QJsonObject &message);

signals:
    void changed();

private:
    QVariant replyToValue() const;
    void rebuildMessageIds();
    // Applies `edit` to every message with that id; true when one changed.
    bool editMessages(const QString &messageId,
                      const std::function<QJsonObject(const QJsonObject &)> &edit,
                      const QStringList &fields);
    bool editUsers(const QString &userId, const QString &field, const QString &value);

    RecordListModel m_channels;
    RecordListModel m_categories;
    RecordListModel m_messages;
    RecordListModel m_users;
    RecordListModel m_voicePresence;
    RecordListModel m_typingUsers;
    QSet<QString> m_messageIds;
    QString m_currentChannelId;
    QJsonObject m_replyTo;
    bool m_hasReplyTo = false;
};
