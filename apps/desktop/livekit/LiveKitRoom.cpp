/*
 * Runs one voice room over the core: it joins, mirrors the participants and their publications,
 * plays remote sound and pictures, and publishes the microphone, the screen and its sound. Longer
 * operations answer with an async id, and their result comes later through handleEvent, which
 * matches it with the ids kept in the members. Library objects are held as numeric handles that go
 * back through dropHandle, mostly by exchanging the field for 0. A room joins once; teardown
 * closes it at once, but finishIfDone deletes it only when no answer and no screen picker is
 * outstanding.
 */
#include "LiveKitRoom.h"

#include "LiveKitAudioPath.h"
#include "LiveKitCore.h"
#include "LiveKitLog.h"
#include "ffi.pb.h"
#include "platform/ScreenCapture.h"
#include "voice/AudioEngine.h"

#include "VideoFrames.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>

Q_LOGGING_CATEGORY(lcLiveKit, "veskar.livekit")

namespace lk = livekit::proto;
using voice::MediaError;

namespace {

MediaError notConnected()
{
    return {QStringLiteral("InvalidStateError"),
            QStringLiteral("a sala de voz não está conectada.")};
}

MediaError busy()
{
    return {QStringLiteral("InvalidStateError"),
            QStringLiteral("outra operação de mídia ainda está em andamento.")};
}

// Logs what was refused and builds the general error for the caller. Where the failure is not
// fatal, as with the audio processing or the shared sound, the result is ignored and the call
// serves for its log line alone.
MediaError refused(const char *what)
{
    qCWarning(lcLiveKit, "the library refused %s", what);
    return {QStringLiteral("OperationError"),
            QStringLiteral("o cliente de mídia recusou a operação.")};
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// Callers may pass an empty callback, which is skipped. No failure means success.
void settle(const voice::MediaDone &done, const std::optional<MediaError> &failure = std::nullopt)
{
    if (done)
        done(failure);
}

} // namespace

// The screen share's frames on their way into the video source, on the capture thread.
struct LiveKitRoom::ScreenFrames
{
    LiveKitCore *core = nullptr;
    quint64 source = 0;
    QElapsedTimer clock;
    // stopLocal clears it before it stops the capture, so a call that comes in late from the
    // capture thread returns at once.
    std::atomic<bool> active{true};
    // The local preview: every captured picture is shown as it is, before it is encoded.
    QMutex previewLock;
    // Guarded by previewLock: the room adds and removes surfaces while the capture thread walks
    // the list.
    std::vector<std::shared_ptr<VideoFrames>> previews;

    void send(const QImage &image)
    {
        if (!active.load() || image.isNull())
            return;
        {
            // The pictures are presented under the lock, so once stopViewing has removed a surface
            // from the list no call to it is still running, and the surface can be cleared for
            // good.
            QMutexLocker lock(&previewLock);
            for (const auto &preview : previews)
                preview->present(image);
        }
        // The library names formats by their byte order; Qt's 32-bit formats are words.
        QImage frame = image;
        lk::VideoBufferType type = lk::RGBA;
        switch (frame.format()) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // These formats are words of the form 0xAARRGGBB. An opaque orange, 0xffff8000, lies in
        // little-endian memory as 00 80 ff ff, that is blue, green, red, alpha, hence BGRA. The
        // alpha byte differs between the three, but not the order.
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            type = lk::BGRA;
            break;
#endif
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888_Premultiplied:
            break;
        default:
            // Whatever is not listed above is converted at the cost of a copy. On a big-endian
            // machine that includes the word formats, because their cases are compiled out there.
            frame = frame.convertToFormat(QImage::Format_RGBA8888);
            break;
        }
        lk::FfiRequest request;
        auto *capture = request.mutable_capture_video_frame();
        capture->set_source_handle(source);
        // Microseconds since the share was started: 1,500,000 ns on the clock gives 1500.
        capture->set_timestamp_us(clock.nsecsElapsed() / 1000);
        capture->set_rotation(lk::VIDEO_ROTATION_0);
        auto *buffer = capture->mutable_buffer();
        buffer->set_type(type);
        buffer->set_width(quint32(frame.width()));
        buffer->set_height(quint32(frame.height()));
        // Only the address is passed, so `frame` has to stay alive until the request returns.
        // constBits also spares the deep copy that bits would make of an image whose data is
        // shared.
        buffer->set_data_ptr(quint64(frame.constBits()));
        // Rows of a QImage may be padded, so the stride comes from the image and is not computed
        // from the width.
        buffer->set_stride(quint32(frame.bytesPerLine()));
        core->request(request); // copied before it returns
    }
};

LiveKitRoom::LiveKitRoom(LiveKitCore *core, LiveKitAudioRouter *router, Devices devices,
                         QObject *parent)
    : voice::MediaRoom(parent), m_core(core), m_router(router), m_devices(devices)
{
    // The core emits each event to every room connected to it; handleEvent picks out this room's
    // own by async id or room handle.
    QObject::connect(core, &LiveKitCore::event, this, &LiveKitRoom::handleEvent);
    if (m_devices.audio) {
        QObject::connect(m_devices.audio, &voice::AudioEngine::deviceLost, this,
                         &LiveKitRoom::onDeviceLost);
        QObject::connect(m_devices.audio, &voice::AudioEngine::shareCaptureLost, this,
                         &LiveKitRoom::onShareSoundLost);
    }
}

// A microphone that went away ends this room's capture and its publication, so that switching
// it on again captures afresh (possibly from another device). A lost output only is reported.
void LiveKitRoom::onDeviceLost(bool input, const QString &message)
{
    if (m_tornDown || m_phase != Phase::Connected)
        return;
    if (input) {
        // Without a sender this room is not capturing, so the lost input does not concern it.
        if (!m_microphone.sender)
            return;
        // If the publication is still pending there is no entry to unpublish yet. Releasing the
        // track is then enough: onPublished finds it gone and takes the publication back when the
        // answer comes.
        stopLocal(Kind::Microphone, true);
        emit participantsChanged();
    } else if (m_playback.isEmpty()) {
        return;
    }
    emit deviceFailed(input, message);
}

// The shared sound's input went away: the sound is taken back, the picture stays shared.
void LiveKitRoom::onShareSoundLost(const QString &message)
{
    if (m_tornDown || m_phase != Phase::Connected || !m_shareSound.sender)
        return;
    qCWarning(lcLiveKit) << "the shared sound stopped; the share goes on without it:" << message;
    // The entry has an empty callback, as nobody waits for the result; it only makes finishIfDone
    // hold back the deletion until the answer is there. An id of 0 means that no unpublication is
    // under way.
    if (const quint64 unpublishing = stopLocal(Kind::ShareSound, true))
        m_unpublishing.insert(unpublishing, {});
}

LiveKitRoom::~LiveKitRoom()
{
    // Deleted without a teardown: let everything go without waiting for answers.
    if (!m_tornDown) {
        // Set before anything is released, so that releasePublication emits no signal from an
        // object that is being destroyed.
        m_tornDown = true;
        stopLocal(Kind::Microphone, false);
        stopLocal(Kind::Screen, false);
        close();
    }
    // close keeps the handle when it has sent a disconnect, for finishIfDone to drop after the
    // answer. No answer will reach this object any more, so it goes now.
    if (m_room)
        m_core->dropHandle(m_room);
}

// ---- Joining and leaving

void LiveKitRoom::connect(const QString &url, const QString &token, voice::MediaDone done)
{
    // A room is good for one join. Even an attempt that failed leaves the phase at Closed, so a
    // second try needs a new room.
    if (m_phase != Phase::Idle || m_tornDown) {
        settle(done, MediaError{QStringLiteral("InvalidStateError"),
                                QStringLiteral("esta sala já foi usada.")});
        return;
    }
    lk::FfiRequest request;
    auto *connect = request.mutable_connect();
    connect->set_url(url.toStdString());
    connect->set_token(token.toStdString());
    auto *options = connect->mutable_options();
    // Remote tracks then arrive without a request for each one, as kTrackSubscribed events;
    // nothing else here asks for a subscription.
    options->set_auto_subscribe(true);
    options->set_adaptive_stream(true);
    options->set_dynacast(true);
    const auto answer = m_core->request(request);
    if (!answer || !answer->has_connect()) {
        m_phase = Phase::Closed;
        settle(done, refused("the connect request"));
        return;
    }
    // The library has only taken the request; the outcome comes as a ConnectCallback with this id.
    // It is in time to note the id now, because the core queues its events: on the same thread
    // none can be handled before this method returns.
    m_phase = Phase::Connecting;
    m_connectId = answer->connect().async_id();
    m_connectDone = std::move(done);
}

void LiveKitRoom::onConnected(const lk::ConnectCallback &callback)
{
    // Cleared first on every path, since finishIfDone does not delete the room while a join is
    // pending.
    m_connectId = 0;
    const auto done = std::exchange(m_connectDone, {});
    if (!callback.has_result()) {
        const QString detail = text(callback.error());
        qCWarning(lcLiveKit) << "joining the media room failed:" << detail;
        m_phase = Phase::Closed;
        // The spaces make the status match as a word of its own: "status 401 Unauthorized" counts,
        // a port such as ":4010" does not. Only the message differs; the error name is
        // ConnectionError either way.
        const bool credentialRefused =
            detail.contains(QLatin1String(" 401 ")) || detail.contains(QLatin1String(" 403 "));
        settle(done, MediaError{QStringLiteral("ConnectionError"),
                                credentialRefused
                                    ? QStringLiteral("o servidor de voz recusou a credencial "
                                                     "de entrada.")
                                    : QStringLiteral("o servidor de voz não pôde ser alcançado "
                                                     "ou recusou a entrada.")});
        // A teardown during the join left the deletion to this answer. Without a teardown the call
        // does nothing, and the room stays in phase Closed until its owner tears it down.
        finishIfDone();
        return;
    }
    const auto &result = callback.result();
    m_room = result.room().handle().id();
    m_local = participantFrom(result.local_participant());
    const auto &info = result.local_participant().info();
    // Without the field m_permissions stays as it was, so that "not told" remains distinct from
    // "not allowed".
    if (info.has_permission())
        m_permissions = voice::MediaPermissions{info.permission().can_publish(),
                                                info.permission().can_subscribe()};
    // Those who were in the room before us come with the result. Their publications carry no track
    // yet; kTrackSubscribed supplies it later.
    for (const auto &present : result.participants()) {
        Participant participant = participantFrom(present.participant());
        for (const auto &publication : present.publications())
            participant.publications.append(publicationFrom(publication));
        m_remotes.append(participant);
    }
    // Set before the check for a teardown, because close sends its disconnect only in the phases
    // Connected and Disconnected. With Closed, which the teardown had left, the server would not
    // be told that we leave.
    m_phase = Phase::Connected;
    if (m_tornDown) {
        // Joined after the teardown: leave at once.
        close();
        settle(done, notConnected());
        finishIfDone();
        return;
    }
    // The library holds the room's events back until it is told that they can be taken.
    lk::FfiRequest ready;
    ready.mutable_ready_for_room_event()->set_room_handle(m_room);
    if (!m_core->request(ready))
        qCWarning(lcLiveKit, "the library did not take the ready signal: %s",
                  qPrintable(m_core->errorString()));
    settle(done);
}

// Stops the local tracks, leaves the room and has the object delete itself: soon, if nothing is
// outstanding, otherwise after the last answer. The tracks are stopped without unpublishing, as
// leaving ends their publications anyway. A second call does nothing, and the owner must not
// delete the object as well.
void LiveKitRoom::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    stopLocal(Kind::Microphone, false);
    // This stops the shared sound too; stopLocal takes it along with the screen.
    stopLocal(Kind::Screen, false);
    close();
    finishIfDone();
}

// Releases everything that hangs on the room before the room itself: playback and video streams
// first, then publications and participants, then the disconnect. It is also used after a late
// join and by the destructor, so it copes with parts that are already empty.
void LiveKitRoom::close()
{
    // keys returns a copy of the sids. The loop needs that, because detachAudio erases from
    // m_playback as it goes; the video loop below relies on the same.
    for (const QString &sid : m_playback.keys())
        detachAudio(sid);
    for (const QString &sid : m_video.keys())
        detachAllVideo(sid);
    for (Participant &participant : m_remotes)
        releaseParticipant(participant);
    m_remotes.clear();
    releaseParticipant(m_local);
    m_local = {};
    // During a join m_room is still 0 and nothing is sent. m_connectId stays set, so the answer
    // still reaches onConnected, which then leaves the room.
    if (m_room && (m_phase == Phase::Connected || m_phase == Phase::Disconnected)) {
        lk::FfiRequest request;
        request.mutable_disconnect()->set_room_handle(m_room);
        const auto answer = m_core->request(request);
        if (answer && answer->has_disconnect()) {
            // The room handle is kept until this id comes back; handleEvent then clears the id and
            // finishIfDone drops the handle. When the request is refused there is nothing to wait
            // for, and the handle goes at once.
            m_disconnectId = answer->disconnect().async_id();
        } else {
            m_core->dropHandle(m_room);
            m_room = 0;
        }
    }
    m_phase = Phase::Closed;
}

// Called wherever something outstanding may have ended. It holds the deletion back while a join, a
// leave, a publication, an unpublication or a screen picker is open, since their callbacks are
// kept in this object or come back to it. Whoever adds another asynchronous operation has to add
// its marker here and call this when it ends.
void LiveKitRoom::finishIfDone()
{
    if (!m_tornDown || m_deleting || m_connectId || m_disconnectId || m_microphone.publishing ||
        m_screen.publishing || m_shareSound.publishing || !m_unpublishing.isEmpty() ||
        m_pickerOpen > 0)
        return;
    if (m_room) {
        m_core->dropHandle(m_room);
        m_room = 0;
    }
    // Keeps later calls from scheduling the deletion again. The object goes through deleteLater
    // because callers further up, such as handleEvent or a picker's callback, are still running in
    // it.
    m_deleting = true;
    deleteLater();
}

// Handles the end of the connection that was not asked for here. The remote participants and the
// room handle stay until teardown, but participants() returns an empty list from now on. A
// publication still pending is taken back by onPublished, which checks the phase.
void LiveKitRoom::onDisconnected(int reason)
{
    m_phase = Phase::Disconnected;
    m_reconnecting = false;
    // The media is gone with the room: no capture, no playback.
    stopLocal(Kind::Microphone, false);
    // Both stops pass false, as a room that is gone has nothing to unpublish from.
    stopLocal(Kind::Screen, false);
    for (const QString &sid : m_playback.keys())
        detachAudio(sid);
    emit disconnected(reason == lk::DUPLICATE_IDENTITY ? DisconnectReason::DuplicateIdentity
                                                       : DisconnectReason::Other);
}

// ---- Events

void LiveKitRoom::handleEvent(const lk::FfiEvent &event)
{
    switch (event.message_case()) {
    case lk::FfiEvent::kConnect:
        // 0 stands for "no join pending", so it is tested first; otherwise an event with id 0
        // would match an idle room. The disconnect case below does the same.
        if (m_connectId && event.connect().async_id() == m_connectId)
            onConnected(event.connect());
        break;
    case lk::FfiEvent::kRoomEvent:
        // Room events count only while connected. After a close m_local and the remote list are
        // empty, and an event applied then would fill them again.
        if (m_room && event.room_event().room_handle() == m_room && m_phase == Phase::Connected)
            onRoomEvent(event.room_event());
        break;
    case lk::FfiEvent::kPublishTrack:
        onPublished(event.publish_track());
        break;
    case lk::FfiEvent::kUnpublishTrack:
        // Ids that are not in the table are passed over: they belong to another room, or to a
        // request whose answer nobody waits for, such as the one in onPublished.
        if (m_unpublishing.contains(event.unpublish_track().async_id())) {
            // Taken out before the callback runs, so that finishIfDone no longer counts it and a
            // callback that starts another operation finds the table up to date.
            const auto done = m_unpublishing.take(event.unpublish_track().async_id());
            const auto &answer = event.unpublish_track();
            if (answer.has_error())
                qCWarning(lcLiveKit) << "unpublishing failed:" << text(answer.error());
            settle(done,
                   answer.has_error() ? std::optional(refused("the unpublication")) : std::nullopt);
            finishIfDone();
        }
        break;
    case lk::FfiEvent::kDisconnect:
        if (m_disconnectId && event.disconnect().async_id() == m_disconnectId) {
            m_disconnectId = 0;
            finishIfDone();
        }
        break;
    default:
        break;
    }
}

// Applies one event to the mirror in m_local and m_remotes and tells listeners that it changed.
// Handles that come with an event belong to this room from then on: each case has to store them or
// drop them, which is why the early returns call dropHandle.
void LiveKitRoom::onRoomEvent(const lk::RoomEvent &event)
{
    switch (event.message_case()) {
    case lk::RoomEvent::kParticipantConnected: {
        const auto &owned = event.participant_connected().info();
        const QString identity = text(owned.info().identity());
        // The local participant came with the join and already has its handle, so this second one
        // is given back.
        if (identity == m_local.identity) {
            m_core->dropHandle(owned.handle().id());
            return;
        }
        // Announced again (after a reconnection): the newer handle stands for them now.
        if (Participant *known = findParticipant(identity)) {
            // Only handle and name are replaced. The known publications and their tracks stay, and
            // with them whatever is being played or shown.
            m_core->dropHandle(std::exchange(known->handle, owned.handle().id()));
            known->name = text(owned.info().name());
        } else {
            m_remotes.append(participantFrom(owned));
        }
        emit participantsChanged();
        return;
    }
    case lk::RoomEvent::kParticipantDisconnected: {
        const QString identity = text(event.participant_disconnected().participant_identity());
        for (qsizetype i = 0; i < m_remotes.size(); ++i) {
            if (m_remotes[i].identity != identity)
                continue;
            // Taken out of the list before the release, because the release emits
            // trackUnsubscribed: a slot that calls participants() in answer must not find someone
            // who has left. Unpublished tracks are handled in the same order below.
            Participant gone = m_remotes.takeAt(i);
            releaseParticipant(gone);
            emit participantsChanged();
            return;
        }
        return;
    }
    case lk::RoomEvent::kTrackPublished: {
        const auto &published = event.track_published();
        Participant *participant = findParticipant(text(published.participant_identity()));
        // With no participant to hang it on, the publication would have no owner, so its handle
        // goes back.
        if (!participant) {
            m_core->dropHandle(published.publication().handle().id());
            return;
        }
        const Publication added = publicationFrom(published.publication());
        // A sid that is known already, as after a reconnection, is updated in place. Its
        // subscribed track is left alone, so playback goes on and the list gets no duplicate.
        for (Publication &publication : participant->publications) {
            if (publication.sid == added.sid) {
                m_core->dropHandle(std::exchange(publication.handle, added.handle));
                publication.muted = added.muted;
                emit participantsChanged();
                return;
            }
        }
        participant->publications.append(added);
        emit participantsChanged();
        return;
    }
    case lk::RoomEvent::kTrackUnpublished: {
        const QString identity = text(event.track_unpublished().participant_identity());
        const QString sid = text(event.track_unpublished().publication_sid());
        Participant *participant = findParticipant(identity);
        if (!participant)
            return;
        for (qsizetype i = 0; i < participant->publications.size(); ++i) {
            if (participant->publications[i].sid != sid)
                continue;
            Publication gone = participant->publications.takeAt(i);
            releasePublication(identity, gone);
            emit participantsChanged();
            return;
        }
        return;
    }
    case lk::RoomEvent::kTrackSubscribed: {
        const auto &subscribed = event.track_subscribed();
        const QString identity = text(subscribed.participant_identity());
        const quint64 track = subscribed.track().handle().id();
        Publication *publication = findPublication(identity, text(subscribed.track().info().sid()));
        // A track without a known publication has no place to be kept. Local publications take
        // none either: the handles of our own tracks are in the LocalTrack members, and releasing
        // them in two places would drop them twice.
        if (!publication || identity == m_local.identity) {
            m_core->dropHandle(track);
            return;
        }
        if (publication->track)
            m_core->dropHandle(publication->track);
        publication->track = track;
        emit trackSubscribed(identity, publication->sid, publication->kind == lk::KIND_AUDIO);
        emit participantsChanged();
        return;
    }
    case lk::RoomEvent::kTrackUnsubscribed: {
        const QString identity = text(event.track_unsubscribed().participant_identity());
        const QString sid = text(event.track_unsubscribed().track_sid());
        Publication *publication = findPublication(identity, sid);
        if (!publication || !publication->track || identity == m_local.identity)
            return;
        // The streams were made from this track, so they are closed before its handle is dropped.
        // Listeners are told last, when nothing plays or shows the track any more.
        detachAudio(sid);
        detachAllVideo(sid);
        m_core->dropHandle(std::exchange(publication->track, 0));
        emit trackUnsubscribed(identity, sid);
        emit participantsChanged();
        return;
    }
    case lk::RoomEvent::kTrackMuted:
    case lk::RoomEvent::kTrackUnmuted: {
        // Both events share this branch; the one that is present gives the new state and is the
        // one to read identity and sid from.
        const bool muted = event.has_track_muted();
        const auto identity = text(muted ? event.track_muted().participant_identity()
                                         : event.track_unmuted().participant_identity());
        const auto sid =
            text(muted ? event.track_muted().track_sid() : event.track_unmuted().track_sid());
        Publication *publication = findPublication(identity, sid);
        if (!publication)
            return;
        // participants() reports this value, and setMicrophoneEnabled compares it with what is
        // wanted. A mute by the server therefore makes the next "on" send an unmute.
        publication->muted = muted;
        // The server may mute the local microphone; no frame is sent while it is.
        if (identity == m_local.identity && publication->source == lk::SOURCE_MICROPHONE &&
            m_microphone.sender)
            m_microphone.sender->setMuted(muted);
        emit participantsChanged();
        return;
    }
    case lk::RoomEvent::kLocalTrackPublished:
        // The entry in m_local is made by onPublished, not here; this only has listeners read the
        // list again.
        emit participantsChanged();
        return;
    case lk::RoomEvent::kLocalTrackUnpublished: {
        // Unpublished by the server (a publishing right withdrawn): the capture stops too.
        const QString sid = text(event.local_track_unpublished().publication_sid());
        // stopLocal removes the matching entry from the very list this loop walks, so the loop has
        // to end right after it, and `publication` must not be read once its own kind has been
        // stopped.
        for (const Publication &publication : std::as_const(m_local.publications)) {
            if (publication.sid != sid)
                continue;
            if (publication.source == lk::SOURCE_MICROPHONE)
                stopLocal(Kind::Microphone, false);
            else if (publication.source == lk::SOURCE_SCREENSHARE_AUDIO)
                stopLocal(Kind::ShareSound, false);
            else if (publication.source == lk::SOURCE_SCREENSHARE) {
                // Its sound, which the server may have left, goes with it.
                if (const quint64 unpublishing = stopLocal(Kind::ShareSound, true))
                    m_unpublishing.insert(unpublishing, {});
                stopLocal(Kind::Screen, false);
            }
            break;
        }
        emit participantsChanged();
        return;
    }
    // The event carries the whole set of speakers, not a change. Each participant is therefore set
    // anew, and whoever is missing from the list counts as silent: after "A, B" an event with only
    // "B" turns A off.
    case lk::RoomEvent::kActiveSpeakersChanged: {
        const auto &speakers = event.active_speakers_changed().participant_identities();
        const auto speaking = [&](const QString &identity) {
            for (const auto &speaker : speakers)
                if (text(speaker) == identity)
                    return true;
            return false;
        };
        m_local.speaking = speaking(m_local.identity);
        for (Participant &participant : m_remotes)
            participant.speaking = speaking(participant.identity);
        emit participantsChanged();
        return;
    }
    case lk::RoomEvent::kParticipantPermissionChanged: {
        const auto &changed = event.participant_permission_changed();
        const QString identity = text(changed.participant_identity());
        // Only our own rights are stored. For a known remote participant the event merely makes
        // listeners read again, and for an unknown one nothing happens.
        if (identity == m_local.identity && changed.has_permission())
            m_permissions = voice::MediaPermissions{changed.permission().can_publish(),
                                                    changed.permission().can_subscribe()};
        else if (identity != m_local.identity && !findParticipant(identity))
            return;
        emit participantsChanged();
        return;
    }
    case lk::RoomEvent::kParticipantNameChanged: {
        const auto &changed = event.participant_name_changed();
        const QString identity = text(changed.participant_identity());
        Participant *participant =
            identity == m_local.identity ? &m_local : findParticipant(identity);
        if (!participant)
            return;
        participant->name = text(changed.name());
        emit participantsChanged();
        return;
    }
    case lk::RoomEvent::kConnectionStateChanged:
        if (event.connection_state_changed().state() == lk::CONN_RECONNECTING)
            setReconnecting(true);
        else if (event.connection_state_changed().state() == lk::CONN_CONNECTED)
            setReconnecting(false);
        return;
    case lk::RoomEvent::kReconnecting:
        setReconnecting(true);
        return;
    case lk::RoomEvent::kReconnected:
        setReconnecting(false);
        return;
    case lk::RoomEvent::kDisconnected:
        onDisconnected(event.disconnected().reason());
        return;
    default:
        return;
    }
}

// The library reports a reconnection both as a state change and as an event of its own. Comparing
// with the stored flag lets the first report through and swallows the second, so listeners get one
// signal for each change.
void LiveKitRoom::setReconnecting(bool reconnecting)
{
    if (reconnecting == m_reconnecting)
        return;
    m_reconnecting = reconnecting;
    if (reconnecting)
        emit this->reconnecting();
    else
        emit reconnected();
}

// ---- The participants

LiveKitRoom::Participant LiveKitRoom::participantFrom(const lk::OwnedParticipant &owned)
{
    Participant participant;
    // The participant takes over the handle, so the result has to be stored or its handle dropped.
    // Publications are not part of this message; onConnected adds those it gets beside it.
    participant.handle = owned.handle().id();
    participant.identity = text(owned.info().identity());
    participant.name = text(owned.info().name());
    return participant;
}

// Copies what the room needs and takes over the publication's handle. No track is set here: a
// remote one follows with the subscription, a local one stays in its LocalTrack.
LiveKitRoom::Publication LiveKitRoom::publicationFrom(const lk::OwnedTrackPublication &owned)
{
    Publication publication;
    publication.handle = owned.handle().id();
    publication.sid = text(owned.info().sid());
    publication.kind = owned.info().kind();
    publication.source = owned.info().source();
    publication.muted = owned.info().muted();
    return publication;
}

// Searches the remote participants only, and returns null for our own identity. The pointer holds
// until m_remotes changes, so it is not to be kept beyond the event at hand.
LiveKitRoom::Participant *LiveKitRoom::findParticipant(const QString &identity)
{
    for (Participant &participant : m_remotes)
        if (participant.identity == identity)
            return &participant;
    return nullptr;
}

LiveKitRoom::Publication *LiveKitRoom::findPublication(const QString &identity, const QString &sid)
{
    // m_local has an empty identity before the join and after close. Without the first test an
    // event with an empty identity would be taken for ours.
    Participant *participant =
        !identity.isEmpty() && identity == m_local.identity ? &m_local : findParticipant(identity);
    if (!participant)
        return nullptr;
    for (Publication &publication : participant->publications)
        if (publication.sid == sid)
            return &publication;
    return nullptr;
}

// Goes by the sid alone, because the attach calls know the track but not its owner. Our own
// publications are left out; localPublication finds those.
const LiveKitRoom::Publication *LiveKitRoom::findRemotePublication(const QString &sid) const
{
    for (const Participant &participant : m_remotes)
        for (const Publication &publication : participant.publications)
            if (publication.sid == sid)
                return &publication;
    return nullptr;
}

const LiveKitRoom::Publication *LiveKitRoom::localPublication(int source) const
{
    for (const Publication &publication : m_local.publications)
        if (publication.source == source)
            return &publication;
    return nullptr;
}

// Undoes a publication from the outside in: streams, then the track, then the publication itself.
// It does not take the entry out of its list; that is up to the caller.
void LiveKitRoom::releasePublication(const QString &identity, Publication &publication)
{
    if (publication.track) {
        detachAudio(publication.sid);
        detachAllVideo(publication.sid);
        m_core->dropHandle(std::exchange(publication.track, 0));
        // Unsubscribed together with its participant or publication.
        if (!m_tornDown)
            emit trackUnsubscribed(identity, publication.sid);
    }
    // The field is 0 afterwards and dropHandle passes over 0, so a second release of the same
    // entry does no harm.
    m_core->dropHandle(std::exchange(publication.handle, 0));
}

// The publications go before the participant they belong to. What remains is an empty shell, which
// the caller has already taken out of the list or is about to clear.
void LiveKitRoom::releaseParticipant(Participant &participant)
{
    for (Publication &publication : participant.publications)
        releasePublication(participant.identity, publication);
    participant.publications.clear();
    m_core->dropHandle(std::exchange(participant.handle, 0));
}

QList<voice::MediaParticipant> LiveKitRoom::participants() const
{
    QList<voice::MediaParticipant> list;
    // The lists may still be filled after a disconnect, but they describe a room that is gone, so
    // outside Connected nobody is reported.
    if (m_phase != Phase::Connected)
        return list;
    const auto describe = [](const Participant &participant, bool local) {
        voice::MediaParticipant described;
        described.identity = participant.identity;
        described.name = participant.name;
        described.isLocal = local;
        described.isSpeaking = participant.speaking;
        for (const Publication &publication : participant.publications) {
            if (publication.source == lk::SOURCE_MICROPHONE && !publication.muted)
                described.isMicrophoneEnabled = true;
            if (publication.source == lk::SOURCE_SCREENSHARE) {
                described.isScreenShareEnabled = !publication.muted;
                // The last value tells whether there is a picture to attach. Our own share is
                // shown straight from the capture and needs no track; a remote one has to be
                // subscribed first.
                described.screenShare = voice::MediaParticipant::ScreenShare{
                    publication.sid, publication.muted, local || publication.track != 0};
            }
            // Lists what attachAudio would accept: subscribed remote sound, whether from a
            // microphone or a share. Our own tracks are left out, so a listener that plays
            // everything listed does not play us back to ourselves.
            if (!local && publication.kind == lk::KIND_AUDIO && publication.track)
                described.audioTracks.append(publication.sid);
        }
        return described;
    };
    list.append(describe(m_local, true));
    for (const Participant &participant : m_remotes)
        list.append(describe(participant, false));
    return list;
}

std::optional<voice::MediaPermissions> LiveKitRoom::localPermissions() const
{
    return m_permissions;
}

// The handle of our own share is in m_screen, as the local publication has none. Anything else
// must be a subscribed remote video track; an unknown sid, an audio track or one without a
// subscription gives 0.
quint64 LiveKitRoom::screenShareTrackHandle(const QString &trackSid) const
{
    if (const Publication *own = localPublication(lk::SOURCE_SCREENSHARE);
        own && own->sid == trackSid)
        return m_screen.track;
    const Publication *publication = findRemotePublication(trackSid);
    return publication && publication->kind == lk::KIND_VIDEO ? publication->track : 0;
}

// ---- Remote audio

void LiveKitRoom::attachAudio(const QString &trackSid)
{
    // A track that is already playing is left alone, so listeners may call this for the whole list
    // whenever participantsChanged arrives.
    if (m_phase != Phase::Connected || !m_devices.audio || m_playback.contains(trackSid))
        return;
    const Publication *publication = findRemotePublication(trackSid);
    if (!publication || publication->kind != lk::KIND_AUDIO || !publication->track)
        return;
    // The engine's slot is taken before the library is asked for a stream. If the library refuses,
    // the slot has to be closed again, or it would stay occupied with nothing to play.
    const int slot = m_devices.audio->openStream(trackSid);
    if (slot < 0) {
        qCWarning(lcLiveKit, "no playback slot left for a remote track");
        return;
    }
    lk::FfiRequest request;
    auto *stream = request.mutable_new_audio_stream();
    stream->set_track_handle(publication->track);
    stream->set_type(lk::AUDIO_STREAM_NATIVE);
    stream->set_sample_rate(voice::kEngineRate);
    // The sound of a shared screen is asked for in stereo, voices in mono.
    stream->set_num_channels(publication->source == lk::SOURCE_SCREENSHARE_AUDIO ? 2 : 1);
    const auto answer = m_core->request(request);
    if (!answer || !answer->has_new_audio_stream()) {
        refused("an audio stream");
        m_devices.audio->closeStream(slot);
        return;
    }
    const quint64 handle = answer->new_audio_stream().stream().handle().id();
    m_router->addStream(handle, m_devices.audio, slot);
    m_playback.insert(trackSid, Playback{handle, slot});
    // A volume chosen before the track was attached has been waiting in m_gains; without this the
    // track would start at the slot's own level.
    if (m_gains.contains(trackSid))
        m_devices.audio->setStreamGain(slot, m_gains.value(trackSid));
}

void LiveKitRoom::detachAudio(const QString &trackSid)
{
    const auto found = m_playback.constFind(trackSid);
    if (found == m_playback.constEnd())
        return;
    // Copied, because erasing the entry invalidates `found`. The order after that matters: the
    // router lets go of the stream first, and only then is the slot closed and free for another
    // track.
    const Playback playback = *found;
    m_playback.erase(found);
    m_router->removeStream(playback.stream); // no frame reaches the slot after this
    if (m_devices.audio)
        m_devices.audio->closeStream(playback.slot);
    m_core->dropHandle(playback.stream);
}

void LiveKitRoom::setTrackVolume(const QString &trackSid, double gain)
{
    // NaN and the infinities become 1.0, the unchanged level, and negative values become 0: -0.5
    // gives 0.0, while 1.5 stays 1.5, as there is no upper limit here.
    gain = std::isfinite(gain) ? std::max(0.0, gain) : 1.0;
    // Kept whether or not the track is playing. detachAudio leaves it in place, so a track that is
    // attached again gets the same volume back.
    m_gains.insert(trackSid, gain);
    if (const auto found = m_playback.constFind(trackSid);
        found != m_playback.constEnd() && m_devices.audio)
        m_devices.audio->setStreamGain(found->slot, gain);
}

void LiveKitRoom::startAudio(voice::MediaDone done)
{
    if (!m_devices.audio) {
        settle(done, MediaError{QStringLiteral("NotFoundError"),
                                QStringLiteral("nenhuma saída de áudio disponível.")});
        return;
    }
    // Opening the chosen output again brings back a playback the system had stopped.
    settle(done, m_devices.audio->setOutputDevice(m_devices.audio->outputDevice()));
}

// ---- Screen-share video

std::optional<MediaError> LiveKitRoom::attachVideo(const QString &trackSid,
                                                   const std::shared_ptr<VideoFrames> &frames)
{
    if (!frames)
        return MediaError{QStringLiteral("TypeError"), QStringLiteral("nenhuma superfície de vídeo.")};
    if (m_phase != Phase::Connected)
        return MediaError{QStringLiteral("InvalidStateError"),
                          QStringLiteral("a chamada não está conectada.")};
    // The same surface on the same track counts as attached already; a second stream would only
    // present each picture twice.
    for (const Viewing &viewing : m_video.value(trackSid))
        if (viewing.frames == frames)
            return std::nullopt;
    const Publication *own = localPublication(lk::SOURCE_SCREENSHARE);
    if (own && own->sid == trackSid) {
        if (!m_frames)
            return MediaError{QStringLiteral("NotFoundError"),
                              QStringLiteral("a transmissão local não está ativa.")};
        // Our own share does not travel through the library to be seen here: the surface joins the
        // previews and gets the captured pictures directly. The entry is noted with stream 0,
        // which is how stopViewing tells a preview from a stream.
        QMutexLocker lock(&m_frames->previewLock);
        m_frames->previews.push_back(frames);
        m_video[trackSid].append(Viewing{0, frames});
        return std::nullopt;
    }
    const Publication *publication = findRemotePublication(trackSid);
    if (!publication || publication->kind != lk::KIND_VIDEO || !publication->track)
        return MediaError{QStringLiteral("NotFoundError"),
                          QStringLiteral("a imagem desta transmissão ainda não chegou.")};
    lk::FfiRequest request;
    auto *stream = request.mutable_new_video_stream();
    stream->set_track_handle(publication->track);
    stream->set_type(lk::VIDEO_STREAM_NATIVE);
    // Asked for in the format the router declares, since the frames are delivered through it.
    stream->set_format(lk::VideoBufferType(LiveKitAudioRouter::videoFormat()));
    stream->set_normalize_stride(true);
    // Only the newest picture matters to a viewer.
    stream->set_queue_size_frames(1);
    const auto answer = m_core->request(request);
    if (!answer || !answer->has_new_video_stream())
        return refused("a video stream");
    // Each surface gets a stream of its own, even when several show the same track, so closing one
    // view leaves the others running.
    const quint64 handle = answer->new_video_stream().stream().handle().id();
    m_router->addVideoStream(handle, frames);
    m_video[trackSid].append(Viewing{handle, frames});
    return std::nullopt;
}

void LiveKitRoom::detachVideo(const QString &trackSid, const std::shared_ptr<VideoFrames> &frames)
{
    auto found = m_video.find(trackSid);
    if (found == m_video.end())
        return;
    for (qsizetype i = 0; i < found->size(); ++i) {
        if (found->at(i).frames != frames)
            continue;
        stopViewing(found->takeAt(i));
        break;
    }
    // Removes the entry with its last surface, so that m_video lists only tracks somebody is
    // watching.
    if (found->isEmpty())
        m_video.erase(found);
}

void LiveKitRoom::detachAllVideo(const QString &trackSid)
{
    // take empties the entry first and hands over the list, which the loop keeps alive until it
    // ends; stopViewing therefore does not depend on m_video any more.
    for (const Viewing &viewing : m_video.take(trackSid))
        stopViewing(viewing);
}

void LiveKitRoom::stopViewing(const Viewing &viewing)
{
    // A stream other than 0 comes from the library and has to be closed there; 0 marks a preview
    // of our own share. When the share has already ended, m_frames is null and neither branch
    // applies: the previews went with it, and only the surface is left to clear.
    if (viewing.stream) {
        m_router->removeVideoStream(viewing.stream); // no frame is presented after this
        m_core->dropHandle(viewing.stream);
    } else if (m_frames) {
        QMutexLocker lock(&m_frames->previewLock);
        std::erase(m_frames->previews, viewing.frames);
    }
    // What the track showed last is not left on screen.
    viewing.frames->clear();
}

void LiveKitRoom::switchOutputDevice(const QString &deviceId, voice::MediaDone done)
{
    if (!m_devices.audio) {
        settle(done, MediaError{QStringLiteral("NotFoundError"),
                                QStringLiteral("nenhuma saída de áudio disponível.")});
        return;
    }
    settle(done, m_devices.audio->setOutputDevice(deviceId));
}

// ---- Local tracks

void LiveKitRoom::setMicrophoneEnabled(bool on, const voice::MicrophoneCaptureOptions &options,
                                       voice::MicrophoneGainProcessor *processor,
                                       voice::MediaDone done)
{
    if (m_tornDown || m_phase != Phase::Connected) {
        settle(done, notConnected());
        return;
    }
    // While a publication is pending m_local has no entry for it, so without this test a second
    // call would find nothing published and start another capture.
    if (m_microphone.publishing) {
        settle(done, busy());
        return;
    }
    // Three cases follow: nothing published yet, already as wanted, or a change of the mute.
    // `options` and `processor` count only in the first; to apply new ones the microphone has to
    // be stopped and started again.
    Publication *publication = nullptr;
    for (Publication &candidate : m_local.publications)
        if (candidate.source == lk::SOURCE_MICROPHONE)
            publication = &candidate;
    if (!publication) {
        if (on)
            startMicrophone(options, processor, std::move(done));
        else
            settle(done); // nothing published: already off
        return;
    }
    // Off mutes and on unmutes the publication; the capture keeps running as it was started.
    if (publication->muted != on) {
        // `muted` is the opposite of `on`, so two different values mean that nothing has to
        // change: not muted and wanted on, or muted and wanted off.
        settle(done);
        return;
    }
    // The library is asked first. Only when it agrees do the publication and the sender follow, so
    // a refusal leaves all three in the same state as before.
    lk::FfiRequest request;
    request.mutable_local_track_mute()->set_track_handle(m_microphone.track);
    request.mutable_local_track_mute()->set_mute(!on);
    const auto answer = m_core->request(request);
    if (!answer || !answer->has_local_track_mute()) {
        settle(done, refused("muting the microphone"));
        return;
    }
    publication->muted = !on;
    if (m_microphone.sender)
        m_microphone.sender->setMuted(!on);
    emit participantsChanged();
    settle(done);
}

// Builds the chain in order: source and track, processing, sender, capture, publication. From the
// sender on, a failure goes through stopLocal, which undoes whatever exists by then. Success here
// means only that the publication was requested; `done` waits for onPublished.
void LiveKitRoom::startMicrophone(const voice::MicrophoneCaptureOptions &options,
                                  voice::MicrophoneGainProcessor *processor, voice::MediaDone done)
{
    if (!m_devices.audio) {
        settle(done, MediaError{QStringLiteral("NotFoundError"),
                                QStringLiteral("nenhum dispositivo de áudio disponível.")});
        return;
    }
    LocalTrack &local = m_microphone;
    if (const char *failed = makeAudioTrack(local, "microfone")) {
        // This compares pointers, not text: makeAudioTrack returns the constant itself.
        settle(done, refused(failed == kSourcePart ? "a microphone source" : "a microphone track"));
        return;
    }

    // The processing is ours, through the library's audio processing: the source applies none.
    if (options.noiseSuppression || options.echoCancellation || options.autoGainControl) {
        // Made when at least one of the three is wanted, and the high-pass filter comes along with
        // it. With all three off local.apm stays 0 and the sound gets no filter either. A refusal
        // is not fatal: the microphone then goes out unprocessed.
        lk::FfiRequest apm;
        auto *settings = apm.mutable_new_apm();
        settings->set_echo_canceller_enabled(options.echoCancellation);
        settings->set_gain_controller_enabled(options.autoGainControl);
        settings->set_high_pass_filter_enabled(true);
        settings->set_noise_suppression_enabled(options.noiseSuppression);
        const auto answer = m_core->request(apm);
        if (answer && answer->has_new_apm())
            local.apm = answer->new_apm().apm().handle().id();
        else
            refused("the audio processing; the microphone goes out unprocessed");
    }

    local.sender = m_router->createSender(local.source, local.apm, processor);
    // The device's callback holds its own reference to the sender and not to the room, so a block
    // that arrives after stopLocal has reset local.sender still finds a living object.
    const auto sender = local.sender;
    if (const auto failure =
            m_devices.audio->startCapture(options.deviceId, [sender](float *block, int frames) {
                sender->capture(block, frames);
            })) {
        stopLocal(Kind::Microphone, false);
        settle(done, failure);
        return;
    }
    // Echo can only be cancelled against what the speakers are playing, and the tap supplies that
    // as the reference. stopLocal takes the tap out again.
    if (local.apm && options.echoCancellation)
        m_devices.audio->setPlaybackTap(
            [sender](const float *block, int frames) { sender->reference(block, frames); });

    lk::TrackPublishOptions publish;
    // Discontinuous transmission saves sending during silence, and redundant encoding repeats
    // earlier audio in later packets so that single losses can be filled.
    publish.set_source(lk::SOURCE_MICROPHONE);
    publish.set_dtx(true);
    publish.set_red(true);
    // `this->` is needed because the options are a local variable of the same name.
    if (!this->publish(local, publish)) {
        stopLocal(Kind::Microphone, false);
        settle(done, refused("publishing the microphone"));
        return;
    }
    // Stored only once the request has been taken; on a refusal it was settled above. The answer
    // comes as a queued event and so cannot overtake this line.
    local.done = std::move(done);
}

void LiveKitRoom::setScreenShareEnabled(bool on, const ScreenShareParameters &parameters,
                                        voice::MediaDone done)
{
    if (m_tornDown || m_phase != Phase::Connected) {
        settle(done, notConnected());
        return;
    }
    // An open picker counts as busy. It has neither track nor frames to show for itself yet, so
    // without the counter a second call would open another one.
    if (m_screen.publishing || m_shareSound.publishing || m_pickerOpen > 0) {
        settle(done, busy());
        return;
    }
    const bool sharing = localPublication(lk::SOURCE_SCREENSHARE) != nullptr || m_frames != nullptr;
    if (!on) {
        const quint64 unpublishing = stopLocal(Kind::Screen, true);
        if (sharing)
            emit participantsChanged();
        // With an id, `done` waits for the server's answer in handleEvent. With 0 there was
        // nothing to unpublish or the request was not taken; no answer will come, so it is settled
        // now.
        if (unpublishing)
            m_unpublishing.insert(unpublishing, std::move(done));
        else
            settle(done);
        return;
    }
    if (sharing) {
        settle(done);
        return;
    }
    if (!m_devices.screen || !m_devices.screen->available()) {
        settle(done, MediaError{QStringLiteral("NotSupportedError"),
                                QStringLiteral("este sistema não oferece captura de tela.")});
        return;
    }
    // Counted until the picker answers, so that a teardown does not delete the room while the
    // choice is open. The QPointer covers the other way out, a room that is deleted directly.
    ++m_pickerOpen;
    QPointer<LiveKitRoom> self(this);
    m_devices.screen->choose(
        parameters.capture.displaySurface,
        [self, parameters, done](const std::optional<ScreenSource> &source,
                                 const std::optional<MediaError> &failure) {
            if (!self) {
                settle(done, notConnected());
                return;
            }
            // Counted down before anything else, as finishIfDone below would otherwise still see
            // this picker as open.
            --self->m_pickerOpen;
            // The user may have left while choosing. The deletion may then have been waiting for
            // this very callback, hence the call to finishIfDone.
            if (self->m_tornDown || self->m_phase != Phase::Connected) {
                settle(done, notConnected());
                self->finishIfDone();
            } else if (failure) {
                settle(done, failure); // "AbortError" and "NotAllowedError" pass as they are
            } else if (!source) {
                settle(done, MediaError{QStringLiteral("AbortError"),
                                        QStringLiteral("nenhuma tela foi escolhida.")});
            } else {
                self->startScreenShare(*source, parameters, done);
            }
        });
}

// Works like startMicrophone: source, track, capture, publication. Until the capture runs a
// failure only has to release the handles; afterwards stopLocal does the whole job.
void LiveKitRoom::startScreenShare(const ScreenSource &chosen,
                                   const ScreenShareParameters &parameters, voice::MediaDone done)
{
    LocalTrack &local = m_screen;
    const auto &capture = parameters.capture;
    lk::FfiRequest source;
    auto *video = source.mutable_new_video_source();
    video->set_type(lk::VIDEO_SOURCE_NATIVE);
    // The lower limit also protects the cast: -1 would otherwise become 4294967295. 0 and 1 become
    // 2, and 1920 stays 1920.
    video->mutable_resolution()->set_width(quint32(std::max(capture.width, 2)));
    video->mutable_resolution()->set_height(quint32(std::max(capture.height, 2)));
    video->set_is_screencast(true);
    const auto made = m_core->request(source);
    if (!made || !made->has_new_video_source()) {
        settle(done, refused("a screen source"));
        return;
    }
    local.source = made->new_video_source().source().handle().id();
    lk::FfiRequest track;
    track.mutable_create_video_track()->set_name("tela");
    track.mutable_create_video_track()->set_source_handle(local.source);
    const auto created = m_core->request(track);
    if (!created || !created->has_create_video_track()) {
        releaseLocal(local);
        settle(done, refused("a screen track"));
        return;
    }
    local.track = created->create_video_track().track().handle().id();

    // Complete before the capture starts, because the first frame may arrive on the capture thread
    // before `start` has returned.
    m_frames = std::make_shared<ScreenFrames>();
    m_frames->core = m_core;
    m_frames->source = local.source;
    m_frames->clock.start();
    // The callback shares ownership, so the frames object outlives m_frames.reset() for as long as
    // a callback still refers to it.
    const auto frames = m_frames;
    if (const auto failure =
            m_devices.screen->start(chosen, capture.width, capture.height, capture.frameRate,
                                    [frames](const QImage &frame) { frames->send(frame); })) {
        m_frames.reset();
        releaseLocal(local);
        settle(done, failure);
        return;
    }
    // Kept so that stopLocal can cut it. The capture object outlives the share, and each new share
    // would otherwise add a connection and have onShareEnded called once more for one ending.
    m_endedConnection =
        QObject::connect(m_devices.screen, &ScreenCapture::ended, this, &LiveKitRoom::onShareEnded);
    lk::TrackPublishOptions publish;
    publish.set_source(lk::SOURCE_SCREENSHARE);
    // "h264" in any case of letters selects H264; everything else, an empty name included, gives
    // VP8.
    publish.set_video_codec(
        parameters.publish.videoCodec.compare(QLatin1String("h264"), Qt::CaseInsensitive) == 0
            ? lk::H264
            : lk::VP8);
    publish.set_simulcast(parameters.publish.simulcast);
    // Without a positive bitrate the encoding is left unset, and the frame rate is not passed on
    // either. With one, the rate is at least 1, so 0 becomes 1.
    if (parameters.publish.maxBitrate > 0) {
        publish.mutable_video_encoding()->set_max_bitrate(quint64(parameters.publish.maxBitrate));
        publish.mutable_video_encoding()->set_max_framerate(
            std::max(1, parameters.publish.maxFramerate));
    }
    if (!this->publish(local, publish)) {
        stopLocal(Kind::Screen, false);
        settle(done, refused("publishing the screen"));
        return;
    }
    local.done = std::move(done);
    // The sound is published on its own, after the picture's request was taken. `done` reports on
    // the picture alone; when the sound fails, that is only logged.
    if (capture.audio)
        startShareSound();
}

// The shared source's sound goes out as a second track, captured from the input that carries
// the system's sound: the default output's monitor. That is the whole system's sound, not the
// shared window's alone, and it includes this call's own playback: when the call plays through
// that output, the others hear themselves back. A known limit, kept for now. Without such an
// input, or when it cannot be captured, the picture is shared alone.
void LiveKitRoom::startShareSound()
{
    const QString input = m_devices.screen ? m_devices.screen->systemSoundInput() : QString();
    if (input.isEmpty() || !m_devices.audio) {
        qCInfo(lcLiveKit, "no input carries the system's sound; the screen is shared without it");
        return;
    }
    LocalTrack &local = m_shareSound;
    // Sound as it is played: nothing to cancel, suppress or level.
    if (const char *failed = makeAudioTrack(local, "som da tela")) {
        refused(failed == kSourcePart
                    ? "a source for the shared sound; the screen is shared without it"
                    : "a track for the shared sound; the screen is shared without it");
        return;
    }

    // No audio processing and no gain processor: the handle is 0 and the pointer null.
    local.sender = m_router->createSender(local.source, 0, nullptr);
    const auto sender = local.sender;
    if (const auto failure =
            m_devices.audio->startShareCapture(input, [sender](float *block, int frames) {
                sender->capture(block, frames);
            })) {
        qCWarning(lcLiveKit) << "the system's sound cannot be captured; the screen is shared"
                                " without it:"
                             << failure->message;
        stopLocal(Kind::ShareSound, false);
        return;
    }

    lk::TrackPublishOptions publish;
    publish.set_source(lk::SOURCE_SCREENSHARE_AUDIO);
    publish.set_dtx(false); // music has quiet passages that must not be cut
    publish.set_red(true);
    // No callback is stored for this track. Its answer still comes through onPublished, which
    // settles an empty one, and until then local.publishing makes setScreenShareEnabled answer
    // that it is busy.
    if (!this->publish(local, publish)) {
        stopLocal(Kind::ShareSound, false);
        refused("publishing the shared sound; the screen is shared without it");
    }
}

// A source of ours in `local` (48 kHz mono, no processing inside the library) and its track
// named `name`. On failure, what failed (kSourcePart or kTrackPart), with nothing kept.
const char *LiveKitRoom::makeAudioTrack(LocalTrack &local, const char *name)
{
    lk::FfiRequest source;
    auto *audio = source.mutable_new_audio_source();
    audio->set_type(lk::AUDIO_SOURCE_NATIVE);
    audio->mutable_options()->set_echo_cancellation(false);
    audio->mutable_options()->set_noise_suppression(false);
    audio->mutable_options()->set_auto_gain_control(false);
    audio->set_sample_rate(voice::kEngineRate);
    audio->set_num_channels(1);
    // No queue inside the library: our blocks already come at the pace of the device, and a
    // queue there only adds its fill to the delay (about 20 ms measured on loopback).
    audio->set_queue_size_ms(0);
    const auto made = m_core->request(source);
    if (!made || !made->has_new_audio_source())
        return kSourcePart;
    local.source = made->new_audio_source().source().handle().id();

    lk::FfiRequest track;
    track.mutable_create_audio_track()->set_name(name);
    track.mutable_create_audio_track()->set_source_handle(local.source);
    const auto created = m_core->request(track);
    if (!created || !created->has_create_audio_track()) {
        releaseLocal(local);
        return kTrackPart;
    }
    local.track = created->create_audio_track().track().handle().id();
    return nullptr;
}

// Together with sourceOf this turns a kind into the members and the library's source that belong
// to it, so that onPublished and stopLocal can be written once for all three.
LiveKitRoom::LocalTrack &LiveKitRoom::localOf(Kind kind)
{
    switch (kind) {
    case Kind::Microphone:
        return m_microphone;
    case Kind::Screen:
        return m_screen;
    // Served by the return after the switch, so every path returns a value while the switch still
    // names each kind.
    case Kind::ShareSound:
        break;
    }
    return m_shareSound;
}

// onPublished writes this value into the publication and stopLocal looks for it again, so both
// have to get it from here.
int LiveKitRoom::sourceOf(Kind kind)
{
    switch (kind) {
    case Kind::Microphone:
        return lk::SOURCE_MICROPHONE;
    case Kind::Screen:
        return lk::SOURCE_SCREENSHARE;
    case Kind::ShareSound:
        break;
    }
    return lk::SOURCE_SCREENSHARE_AUDIO;
}

// True means that the library has taken the request, not that the track is published. The id in
// local.publishing marks it as pending until onPublished clears it; on failure the field is left
// alone and the caller cleans up.
bool LiveKitRoom::publish(LocalTrack &local, const lk::TrackPublishOptions &options)
{
    lk::FfiRequest request;
    auto *publish = request.mutable_publish_track();
    publish->set_local_participant_handle(m_local.handle);
    publish->set_track_handle(local.track);
    *publish->mutable_options() = options;
    const auto answer = m_core->request(request);
    if (!answer || !answer->has_publish_track())
        return false;
    local.publishing = answer->publish_track().async_id();
    return true;
}

void LiveKitRoom::onPublished(const lk::PublishTrackCallback &callback)
{
    const quint64 id = callback.async_id();
    // 0 is also what `publishing` holds in an idle track, so without this test an event with id 0
    // would match the microphone.
    if (!id)
        return;
    Kind kind;
    if (id == m_microphone.publishing)
        kind = Kind::Microphone;
    else if (id == m_screen.publishing)
        kind = Kind::Screen;
    else if (id == m_shareSound.publishing)
        kind = Kind::ShareSound;
    else
        return;
    LocalTrack &local = localOf(kind);
    // Cleared before anything else, whatever the outcome, so the track can be started again and
    // finishIfDone stops waiting for it.
    local.publishing = 0;
    const auto done = std::exchange(local.done, {});
    if (!callback.has_publication()) {
        qCWarning(lcLiveKit) << "publishing failed:" << text(callback.error());
        stopLocal(kind, false);
        settle(done, MediaError{QStringLiteral("OperationError"),
                                QStringLiteral("o servidor de voz não aceitou a publicação.")});
        finishIfDone();
        return;
    }
    Publication publication = publicationFrom(callback.publication());
    // Stopped while it was being published (teardown, or the shared source ended): take it back.
    if (m_tornDown || m_phase != Phase::Connected || !local.track) {
        // Only a room that is still connected has anything to take back. After a disconnect or a
        // close the publication ended with the room, and dropping its handle is enough.
        if (m_phase == Phase::Connected && m_local.handle) {
            lk::FfiRequest request;
            auto *unpublish = request.mutable_unpublish_track();
            unpublish->set_local_participant_handle(m_local.handle);
            unpublish->set_track_sid(publication.sid.toStdString());
            unpublish->set_stop_on_unpublish(true);
            m_core->request(request); // its answer is not waited for
        }
        m_core->dropHandle(publication.handle);
        // What was already released is passed over. It cannot hit a newer capture of the same
        // kind, since starting one is refused for as long as the old id is pending.
        stopLocal(kind, false);
        settle(done, notConnected());
        finishIfDone();
        return;
    }
    // Set from the kind and not from the answer, because localPublication and stopLocal search by
    // this value.
    publication.source = sourceOf(kind);
    m_local.publications.append(publication);
    emit participantsChanged();
    settle(done);
}

// Takes one local track down from the device inward: capture, sender, screen frames, publication,
// handles. It copes with a half-started track, because each part is tested first or is a handle
// that may be 0. The result is the async id of the unpublication, or 0 when none was asked for or
// taken; a caller that wants the answer to be waited for puts the id into m_unpublishing.
quint64 LiveKitRoom::stopLocal(Kind kind, bool unpublish)
{
    LocalTrack &local = localOf(kind);
    if (local.sender) {
        if (m_devices.audio && kind == Kind::Microphone) {
            m_devices.audio->stopCapture();
            if (local.apm)
                m_devices.audio->setPlaybackTap({});
        } else if (m_devices.audio) {
            m_devices.audio->stopShareCapture();
        }
        // The device is told to stop first, then the router retires the sender. Only our reference
        // goes here; the capture callback may still hold its own.
        m_router->retire(local.sender);
        local.sender.reset();
    }
    // The sound does not outlive the picture it belongs to. Its id is noted here, since only the
    // picture's can be returned. The call goes no deeper, as ShareSound does not enter this
    // branch.
    if (kind == Kind::Screen) {
        if (const quint64 unpublishing = stopLocal(Kind::ShareSound, unpublish))
            m_unpublishing.insert(unpublishing, {});
    }
    if (kind == Kind::Screen && m_frames) {
        m_frames->active = false;
        // Cut before the capture is stopped, so that an `ended` raised by the stop does not come
        // back through onShareEnded and start the same work again.
        QObject::disconnect(m_endedConnection);
        if (m_devices.screen)
            m_devices.screen->stop();
        m_frames.reset();
    }
    const int source = sourceOf(kind);
    quint64 unpublishing = 0;
    for (qsizetype i = 0; i < m_local.publications.size(); ++i) {
        if (m_local.publications[i].source != source)
            continue;
        const Publication publication = m_local.publications.takeAt(i);
        // For the screen these are our own previews. m_frames is gone by now, so stopViewing has
        // only their last picture to clear.
        detachAllVideo(publication.sid);
        // `unpublish` is false where the publication ends by other means: the server withdrew it,
        // the room is being left, or it never came about. The entry and its handle go in either
        // case.
        if (unpublish && m_phase == Phase::Connected) {
            lk::FfiRequest request;
            auto *message = request.mutable_unpublish_track();
            message->set_local_participant_handle(m_local.handle);
            message->set_track_sid(publication.sid.toStdString());
            message->set_stop_on_unpublish(true);
            const auto answer = m_core->request(request);
            if (answer && answer->has_unpublish_track())
                unpublishing = answer->unpublish_track().async_id();
        }
        m_core->dropHandle(publication.handle);
        break;
    }
    releaseLocal(local);
    return unpublishing;
}

// Gives back the handles of one local track and sets them to 0. A track of 0 is also what tells
// onPublished that the capture was stopped while its publication was under way.
void LiveKitRoom::releaseLocal(LocalTrack &local)
{
    // A pending publication keeps its id and callback: its answer is still to come.
    m_core->dropHandle(std::exchange(local.track, 0));
    // The source goes after the track that was made from it.
    m_core->dropHandle(std::exchange(local.source, 0));
    m_core->dropHandle(std::exchange(local.apm, 0));
}

void LiveKitRoom::onShareEnded()
{
    // No frames means that the share has been stopped already, so there is nothing left to end.
    if (m_tornDown || m_phase != Phase::Connected || !m_frames)
        return;
    qCInfo(lcLiveKit, "the shared source ended; the share is unpublished");
    // If the share ended while its publication was pending, this gives 0. The publication is then
    // taken back in onPublished, where the caller's `done` is settled as well.
    if (const quint64 unpublishing = stopLocal(Kind::Screen, true))
        m_unpublishing.insert(unpublishing, {});
    emit participantsChanged();
}
