#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Who is in which voice room, as the media server's webhooks report it. Kept in memory: the
// media server is the authority, and after a restart of this server the list fills again with
// the next events of each room.
class VoicePresence
{
public:
    struct Member
    {
        QString userId;
        QString channelId;
        bool microphoneLive = false; // a microphone track is published and not muted
        bool sharing = false;        // a screen-share track is published and not muted
    };

    // Applies one webhook event (already verified). Returns false when the event was ignored
    // (another kind, or a room that is not a channel's).
    bool apply(const QJsonObject &event);

    QList<Member> members() const;
    // The channels the person is in, in the order they joined them.
    QStringList channelsOf(const QString &userId) const;
    void remove(const QString &userId, const QString &channelId);

private:
    struct Track
    {
        QString source; // "microphone", "screen", "other"
        bool muted = false;
    };
    struct Entry
    {
        QString userId;
        QString channelId;
        QHash<QString, Track> tracks; // by track sid
    };

    Entry &entry(const QString &userId, const QString &channelId);
    void setTrack(Entry &entry, const QJsonObject &track);
    static Member summary(const Entry &entry);

    QList<Entry> m_entries; // in joining order
};
