/*
 * Keeps a list of who is in which channel's room by applying webhook events to m_entries, with one
 * entry per person and channel and its tracks by sid. apply() works out the channel and the
 * person, then changes their entry. entry() creates a missing one, so a track event is enough to
 * list a person whose join was not seen. The microphone and screen flags are not stored: summary()
 * works them out from the tracks on each call of members().
 */
#include "voice/VoicePresence.h"

#include "voice/LiveKit.h"

namespace {

// Protobuf JSON may spell an enum by name or by number, and leaves out the zero value.
QString trackSource(const QJsonObject &track)
{
    const QJsonValue source = track.value("source");
    const QJsonValue type = track.value("type");
    // A missing type is the zero value, audio. So {"sid": "a"} with neither field ends as
    // "microphone", while the same track with type "VIDEO" ends as "other".
    const bool audio = type.isUndefined() || type == QJsonValue(0) || type == QJsonValue("AUDIO");
    if (source == QJsonValue("MICROPHONE") || source == QJsonValue(2))
        return QStringLiteral("microphone");
    if (source == QJsonValue("SCREEN_SHARE") || source == QJsonValue(3))
        return QStringLiteral("screen");
    // An audio track of unknown source is the microphone of an older client.
    if ((source.isUndefined() || source == QJsonValue("UNKNOWN") || source == QJsonValue(0))
        && audio)
        return QStringLiteral("microphone");
    return QStringLiteral("other");
}

} // namespace

// Finds the entry or appends an empty one. The reference points into m_entries, so it must not be
// kept across a call that adds or removes entries.
VoicePresence::Entry &VoicePresence::entry(const QString &userId, const QString &channelId)
{
    for (Entry &existing : m_entries) {
        if (existing.userId == userId && existing.channelId == channelId)
            return existing;
    }
    m_entries.append(Entry{userId, channelId, {}});
    return m_entries.last();
}

// A track without a sid is dropped, as no later event could find it again. A sid already known has
// its track replaced.
void VoicePresence::setTrack(Entry &target, const QJsonObject &track)
{
    const QString sid = track.value("sid").toString();
    if (sid.isEmpty())
        return;
    target.tracks.insert(sid, Track{trackSource(track), track.value("muted").toBool()});
}

void VoicePresence::remove(const QString &userId, const QString &channelId)
{
    m_entries.removeIf(
        [&](const Entry &e) { return e.userId == userId && e.channelId == channelId; });
}

bool VoicePresence::apply(const QJsonObject &event)
{
    const QString kind = event.value("event").toString();
    const QString channelId
        = rooms::channelOf(event.value("room").toObject().value("name").toString());
    if (channelId.isEmpty())
        return false;

    // Handled before the participant check, because this event concerns the whole room and needs
    // no identity.
    if (kind == QLatin1String("room_finished")) {
        m_entries.removeIf([&](const Entry &e) { return e.channelId == channelId; });
        return true;
    }

    const QJsonObject participant = event.value("participant").toObject();
    const QString userId = participant.value("identity").toString();
    if (userId.isEmpty())
        return false;
    const QJsonObject track = event.value("track").toObject();

    if (kind == QLatin1String("participant_joined")) {
        Entry &joined = entry(userId, channelId);
        // A repeated join starts over from the tracks of this event, so those of an earlier stay
        // do not linger.
        joined.tracks.clear();
        for (const QJsonValue &value : participant.value("tracks").toArray())
            setTrack(joined, value.toObject());
    } else if (kind == QLatin1String("participant_left")) {
        remove(userId, channelId);
    } else if (kind == QLatin1String("track_published")) {
        setTrack(entry(userId, channelId), track);
    } else if (kind == QLatin1String("track_unpublished")) {
        entry(userId, channelId).tracks.remove(track.value("sid").toString());
    } else if (kind == QLatin1String("track_muted") || kind == QLatin1String("track_unmuted")) {
        Entry &changed = entry(userId, channelId);
        const bool muted = kind == QLatin1String("track_muted");
        auto known = changed.tracks.find(track.value("sid").toString());
        // Without a source only the flag may change: rebuilding the track from such an event would
        // turn a known "screen" into "microphone" or "other".
        if (known != changed.tracks.end() && !track.contains("source")) {
            known->muted = muted;
        } else {
            QJsonObject updated = track;
            // The kind of event decides the flag, whatever the track object says.
            updated.insert("muted", muted);
            setTrack(changed, updated);
        }
    } else {
        return false;
    }
    return true;
}

VoicePresence::Member VoicePresence::summary(const Entry &e)
{
    Member member{e.userId, e.channelId, false, false};
    for (const Track &track : e.tracks) {
        if (track.muted)
            continue;
        if (track.source == QLatin1String("microphone"))
            member.microphoneLive = true;
        else if (track.source == QLatin1String("screen"))
            member.sharing = true;
    }
    return member;
}

QList<VoicePresence::Member> VoicePresence::members() const
{
    QList<Member> list;
    for (const Entry &e : m_entries)
        list.append(summary(e));
    return list;
}

QStringList VoicePresence::channelsOf(const QString &userId) const
{
    QStringList channels;
    for (const Entry &e : m_entries) {
        if (e.userId == userId)
            channels.append(e.channelId);
    }
    return channels;
}
