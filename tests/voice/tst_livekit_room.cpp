// The media room over LiveKit's client core, with the library stood in for: what the room asks
// of it, how its events become the participants and signals the voice session reads, and that
// every handle it gives out is let go again.
#include "LiveKitAudioPath.h"
#include "LiveKitCore.h"
#include "LiveKitRoom.h"
#include "ffi.pb.h"
#include "platform/ScreenCapture.h"
#include "voice/AudioEngine.h"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace lk = livekit::proto;
using voice::MediaError;
using voice::MediaRoom;

namespace {

// Answers every request at once, as the library does, with fresh handles and ids, and keeps
// account of the handles given out and dropped.
class FakeCore : public LiveKitCore
{
public:
    // Holds requests in the order they came, including those turned down by `refuseAll`.
    QList<lk::FfiRequest> sent;
    // As sets, these show which handles were given out and let go, not how often. `leave` compares
    // the two.
    QSet<quint64> given;
    QSet<quint64> dropped;
    // Makes each request come back empty, like a core that has no library to ask.
    bool refuseAll = false;

    // The first handle is 1001, well above `kRoom` and the small numbers some tests write by hand,
    // so they do not collide. Tests also call this for handles that travel in events, which puts
    // those into the account too.
    quint64 handle()
    {
        given.insert(++m_next);
        return m_next;
    }

    // Two kinds of answer: objects such as sources, tracks and streams come back at once with a
    // handle, while connect, disconnect, publish and unpublish give only an id. For the latter the
    // test has to emit the finishing event itself, with that id.
    std::optional<lk::FfiResponse> request(const lk::FfiRequest &request) override
    {
        // Recorded before the refusal, so a test can still see what was asked.
        sent.append(request);
        if (refuseAll)
            return std::nullopt;
        lk::FfiResponse answer;
        switch (request.message_case()) {
        case lk::FfiRequest::kConnect:
            answer.mutable_connect()->set_async_id(++m_async);
            break;
        case lk::FfiRequest::kDisconnect:
            answer.mutable_disconnect()->set_async_id(++m_async);
            break;
        case lk::FfiRequest::kPublishTrack:
            answer.mutable_publish_track()->set_async_id(++m_async);
            break;
        case lk::FfiRequest::kUnpublishTrack:
            answer.mutable_unpublish_track()->set_async_id(++m_async);
            break;
        case lk::FfiRequest::kReadyForRoomEvent:
            answer.mutable_ready_for_room_event();
            break;
        case lk::FfiRequest::kNewAudioSource:
            answer.mutable_new_audio_source()->mutable_source()->mutable_handle()->set_id(handle());
            break;
        case lk::FfiRequest::kNewApm:
            answer.mutable_new_apm()->mutable_apm()->mutable_handle()->set_id(handle());
            break;
        case lk::FfiRequest::kCreateAudioTrack:
            answer.mutable_create_audio_track()->mutable_track()->mutable_handle()->set_id(
                handle());
            break;
        case lk::FfiRequest::kNewVideoSource:
            answer.mutable_new_video_source()->mutable_source()->mutable_handle()->set_id(handle());
            break;
        case lk::FfiRequest::kCreateVideoTrack:
            answer.mutable_create_video_track()->mutable_track()->mutable_handle()->set_id(
                handle());
            break;
        case lk::FfiRequest::kNewAudioStream:
            answer.mutable_new_audio_stream()->mutable_stream()->mutable_handle()->set_id(handle());
            break;
        case lk::FfiRequest::kLocalTrackMute:
            answer.mutable_local_track_mute()->set_muted(request.local_track_mute().mute());
            break;
        case lk::FfiRequest::kCaptureVideoFrame:
            answer.mutable_capture_video_frame();
            break;
        // The frame's id is chosen by the sender and merely echoed, so audio frames do not move
        // `lastAsync`. Tests that work out publication ids from it can push sound in between.
        case lk::FfiRequest::kCaptureAudioFrame:
            answer.mutable_capture_audio_frame()->set_async_id(
                request.capture_audio_frame().request_async_id());
            break;
        case lk::FfiRequest::kApmProcessStream:
            answer.mutable_apm_process_stream();
            break;
        // Any other kind is refused. When the room starts to send a new kind of request, it needs
        // a case here or the room will see it fail.
        default:
            return std::nullopt;
        }
        return answer;
    }

    void dropHandle(quint64 handle) override
    {
        // Zero stands for no handle. Counting it would make the dropped set differ from the given
        // one.
        if (handle)
            dropped.insert(handle);
    }

    // Copies keep the sending order, so first() is the oldest request of the kind and last() the
    // newest.
    QList<lk::FfiRequest> sentOf(lk::FfiRequest::MessageCase kind) const
    {
        QList<lk::FfiRequest> found;
        for (const auto &request : sent)
            if (request.message_case() == kind)
                found.append(request);
        return found;
    }
    // The id of the newest asynchronous request. It fits a finishing event only when no other such
    // request was sent in between.
    quint64 lastAsync() const { return m_async; }
    // The newest handle, whether the room got it in an answer or a test took it for an event.
    quint64 lastHandle() const { return m_next; }

private:
    quint64 m_next = 1000;
    quint64 m_async = 0;
};

// The picker and the capture without the system behind them. The picker's outcome is set in
// advance through the fields, and the capture keeps the room's frame callback so that a test can
// push images through it.
class FakeScreen : public ScreenCapture
{
public:
    // Handed to the room in place of a source, unless `holdPicker` is set, which is looked at
    // first.
    std::optional<MediaError> pickerFailure;
    Chosen pending; // set while the picker is open, when `holdPicker`
    bool holdPicker = false;
    // Filled by start and emptied by stop, so calling it is valid only while the capture runs.
    FrameCallback frames;
    int width = 0, height = 0, fps = 0;
    bool stopped = false;
    // An empty name means that the system offers no input for the shared sound.
    QString soundInput;

    bool available() const override { return true; }
    // Answers before it returns, unless the picker is held. In that case the callback waits in
    // `pending` until the test calls it, like a user who takes time to choose.
    void choose(const QString &, Chosen done) override
    {
        if (holdPicker)
            pending = std::move(done);
        else if (pickerFailure)
            done(std::nullopt, pickerFailure);
        else
            done(ScreenSource{QStringLiteral("1"), QStringLiteral("Tela"), true}, std::nullopt);
    }
    // Records the size and rate the room asked for. It does not fail, so a refused share comes
    // from the picker.
    std::optional<MediaError> start(const ScreenSource &, int w, int h, int f,
                                    FrameCallback callback) override
    {
        width = w, height = h, fps = f;
        frames = std::move(callback);
        return std::nullopt;
    }
    void stop() override
    {
        stopped = true;
        frames = {};
    }
    QString systemSoundInput() const override { return soundInput; }
};

// The engine with the shared sound's input stood in for: no device is opened.
class FakeEngine : public voice::AudioEngine
{
public:
    // When set, the start returns it before anything is stored, so `device` and `blocks` stay
    // empty.
    std::optional<MediaError> startFailure;
    QString device;
    // Serves two ends: a test calls it to push samples, and tests it for empty to see that no
    // capture is running.
    CaptureCallback blocks;

    std::optional<MediaError> startShareCapture(const QString &deviceId,
                                                CaptureCallback callback) override
    {
        if (startFailure)
            return startFailure;
        device = deviceId;
        blocks = std::move(callback);
        return std::nullopt;
    }
    void stopShareCapture() override { blocks = {}; }
};

// The outcome of one operation.
struct Outcome
{
    bool settled = false;
    std::optional<MediaError> failure;
    // The callback writes through `this`, so the Outcome must stay where it is until the operation
    // has settled.
    voice::MediaDone callback()
    {
        return [this](const std::optional<MediaError> &result) {
            settled = true;
            failure = result;
        };
    }
};

// A fixed number, not one from `FakeCore::handle`. A test that hands it to the room must add it to
// `given` itself, or the final comparison of handles fails.
constexpr quint64 kRoom = 100;

// Only the room's handle is set; the caller fills in the message. Another handle makes it an event
// of a foreign room.
lk::FfiEvent roomEvent(quint64 room = kRoom)
{
    lk::FfiEvent event;
    event.mutable_room_event()->set_room_handle(room);
    return event;
}

// The identity is what later events name the participant by; the handle is what the room has to
// let go.
void fillParticipant(lk::OwnedParticipant *owned, quint64 handle, const char *identity,
                     const char *name)
{
    owned->mutable_handle()->set_id(handle);
    owned->mutable_info()->set_identity(identity);
    owned->mutable_info()->set_name(name);
}

// The sid ties later mute, subscribe and unsubscribe events to this publication. The handle
// belongs to the publication, and a subscribed track brings another one of its own.
void fillPublication(lk::OwnedTrackPublication *owned, quint64 handle, const char *sid,
                     lk::TrackKind kind, lk::TrackSource source, bool muted = false)
{
    owned->mutable_handle()->set_id(handle);
    owned->mutable_info()->set_sid(sid);
    owned->mutable_info()->set_kind(kind);
    owned->mutable_info()->set_source(source);
    owned->mutable_info()->set_muted(muted);
}

// `track` is the handle of the subscribed track. Taken from `core.handle()`, it is also checked
// for release at the end of the test.
lk::FfiEvent subscribed(const char *identity, quint64 track, const char *sid, lk::TrackKind kind)
{
    lk::FfiEvent event = roomEvent();
    auto *message = event.mutable_room_event()->mutable_track_subscribed();
    message->set_participant_identity(identity);
    message->mutable_track()->mutable_handle()->set_id(track);
    message->mutable_track()->mutable_info()->set_sid(sid);
    message->mutable_track()->mutable_info()->set_kind(kind);
    return event;
}

// Muting and unmuting are separate messages, so only the one that applies is filled in.
lk::FfiEvent muted(const char *identity, const char *sid, bool on)
{
    lk::FfiEvent event = roomEvent();
    auto *room = event.mutable_room_event();
    if (on) {
        room->mutable_track_muted()->set_participant_identity(identity);
        room->mutable_track_muted()->set_track_sid(sid);
    } else {
        room->mutable_track_unmuted()->set_participant_identity(identity);
        room->mutable_track_unmuted()->set_track_sid(sid);
    }
    return event;
}

// The participants as one line: identity, * for the local one, name, then what they do.
QString roster(const MediaRoom &room)
{
    // Follows the order of participants(), so comparing the text also checks who comes before
    // whom.
    QStringList lines;
    for (const auto &participant : room.participants()) {
        QString line = participant.identity + (participant.isLocal ? "*" : "");
        if (!participant.name.isEmpty())
            line += "(" + participant.name + ")";
        if (participant.isMicrophoneEnabled)
            line += " mic";
        if (participant.isSpeaking)
            line += " speaking";
        // A share that is muted and subscribed reads "share:TR_s4 off muted shown". "off" follows
        // the participant's own flag, the other two words the share's state.
        if (participant.screenShare)
            line += QString(" share:%1%2%3%4")
                        .arg(participant.screenShare->trackSid,
                             participant.isScreenShareEnabled ? "" : " off",
                             participant.screenShare->muted ? " muted" : "",
                             participant.screenShare->subscribed ? " shown" : "");
        if (!participant.audioTracks.isEmpty())
            line += " audio:" + participant.audioTracks.join(",");
        lines << line;
    }
    // Tests cut single participants out by this separator: section 3 is the fourth one.
    return lines.join(" | ");
}

} // namespace

// Each test plays both sides: it calls the room as the voice session would, and emits the
// library's events by hand. Tests that end in `leave` also check that the handles balance, so
// handles put into events should come from `core.handle()`.
class TestLiveKitRoom : public QObject
{
    Q_OBJECT

    // A room joined through `core`: "u1" (Ana) is the local participant; "u2" (no name) is
    // there with a microphone "TR_mic2", and "u3" (Caio) with nothing.
    static LiveKitRoom *joined(FakeCore &core, LiveKitAudioRouter &router, Outcome &joining,
                               LiveKitRoom::Devices devices = {})
    {
        // The caller gets a bare pointer to a room that deletes itself after its teardown. Ending
        // a test with `leave` sees to that.
        auto *room = new LiveKitRoom(&core, &router, devices);
        room->connect(QStringLiteral("wss://midia.example"), QStringLiteral("token"),
                      joining.callback());
        lk::FfiEvent event;
        auto *callback = event.mutable_connect();
        // Connect was the last asynchronous request, so the newest id is its own.
        callback->set_async_id(core.lastAsync());
        auto *result = callback->mutable_result();
        // The room's handle does not come from `handle()`, so it is entered into the account by
        // hand.
        core.given.insert(kRoom);
        result->mutable_room()->mutable_handle()->set_id(kRoom);
        fillParticipant(result->mutable_local_participant(), core.handle(), "u1", "Ana");
        auto *permission =
            result->mutable_local_participant()->mutable_info()->mutable_permission();
        // Granted here so that taking both rights away in a later event is a real change.
        permission->set_can_publish(true);
        permission->set_can_subscribe(true);
        auto *u2 = result->add_participants();
        fillParticipant(u2->mutable_participant(), core.handle(), "u2", "");
        fillPublication(u2->add_publications(), core.handle(), "TR_mic2", lk::KIND_AUDIO,
                        lk::SOURCE_MICROPHONE);
        fillParticipant(result->add_participants()->mutable_participant(), core.handle(), "u3",
                        "Caio");
        // The room must handle the event before emit returns, since the tests read its state on
        // the next line.
        emit core.event(event);
        return room;
    }

    // Tears the room down, answers its leave and checks that it is gone with every handle.
    void leave(FakeCore &core, LiveKitRoom *room)
    {
        // Watches the deletion without keeping the room alive.
        QPointer<LiveKitRoom> alive(room);
        room->teardown();
        // The second call must not send a second disconnect, which the count below would show.
        room->teardown();
        const auto leaving = core.sentOf(lk::FfiRequest::kDisconnect);
        QCOMPARE(leaving.size(), 1);
        QCOMPARE(leaving.first().disconnect().room_handle(), kRoom);
        lk::FfiEvent done;
        // Teardown's disconnect must be the last asynchronous request at this point, or the id
        // will not match and the room will go on waiting.
        done.mutable_disconnect()->set_async_id(core.lastAsync());
        emit core.event(done);
        // No event loop runs here, so the deferred deletion is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
        // Equal sets say two things: nothing given out was kept, and nothing unknown to the
        // account was dropped.
        QCOMPARE(core.dropped, core.given);
    }

private slots:
    // The state right after a join, taken from its answer alone, before any room event.
    void joinKeepsThoseAlreadyThere()
    {
        FakeCore core;
        Outcome joining;
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining);
        QVERIFY(joining.settled);
        QVERIFY(!joining.failure);

        const auto connect = core.sentOf(lk::FfiRequest::kConnect).first().connect();
        QCOMPARE(connect.url(), "wss://midia.example");
        QVERIFY(connect.options().auto_subscribe());
        QVERIFY(connect.options().adaptive_stream());
        QVERIFY(connect.options().dynacast());
        // Readiness is told exactly once, with the room handle that came in the join's answer.
        const auto ready = core.sentOf(lk::FfiRequest::kReadyForRoomEvent);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().ready_for_room_event().room_handle(), kRoom);

        // u2's "mic" comes from the publication. There is no "audio:" part because no track has
        // been subscribed yet.
        QCOMPARE(roster(*room), "u1*(Ana) | u2 mic | u3(Caio)");
        QVERIFY(room->localPermissions());
        QVERIFY(room->localPermissions()->canPublish);
        QVERIFY(room->offersOutputSwitch());
        leave(core, room);
    }

    // One room is taken through a run of events, each building on the state the former left.
    // Moving or removing a step changes the rosters expected further down.
    void eventsChangeTheParticipants()
    {
        FakeCore core;
        Outcome joining;
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining);
        QSignalSpy changed(room, &MediaRoom::participantsChanged);
        QSignalSpy subscribedSpy(room, &MediaRoom::trackSubscribed);
        QSignalSpy unsubscribedSpy(room, &MediaRoom::trackUnsubscribed);

        emit core.event(subscribed("u2", core.handle(), "TR_mic2", lk::KIND_AUDIO));
        QCOMPARE(subscribedSpy.size(), 1);
        // The last value is true for an audio track; the screen's video below gives false.
        QCOMPARE(subscribedSpy.first(), QVariantList({"u2", "TR_mic2", true}));
        QCOMPARE(roster(*room), "u1*(Ana) | u2 mic audio:TR_mic2 | u3(Caio)");

        emit core.event(muted("u2", "TR_mic2", true));
        // Muting takes away "mic" but not the subscription: the track stays listed and can be
        // heard again after the unmute.
        QCOMPARE(roster(*room), "u1*(Ana) | u2 audio:TR_mic2 | u3(Caio)");
        emit core.event(muted("u2", "TR_mic2", false));

        // u2 is named before u1, yet the roster keeps the participants' own order: speaking does
        // not move anyone.
        lk::FfiEvent speakers = roomEvent();
        speakers.mutable_room_event()
            ->mutable_active_speakers_changed()
            ->add_participant_identities("u2");
        speakers.mutable_room_event()
            ->mutable_active_speakers_changed()
            ->add_participant_identities("u1");
        emit core.event(speakers);
        QCOMPARE(roster(*room), "u1*(Ana) speaking | u2 mic speaking audio:TR_mic2 | u3(Caio)");

        // A newcomer sharing a screen, last in the list; its video can be shown once subscribed.
        lk::FfiEvent arrived = roomEvent();
        fillParticipant(
            arrived.mutable_room_event()->mutable_participant_connected()->mutable_info(),
            core.handle(), "u4", "Bia");
        emit core.event(arrived);
        lk::FfiEvent shared = roomEvent();
        shared.mutable_room_event()->mutable_track_published()->set_participant_identity("u4");
        fillPublication(
            shared.mutable_room_event()->mutable_track_published()->mutable_publication(),
            core.handle(), "TR_s4", lk::KIND_VIDEO, lk::SOURCE_SCREENSHARE);
        emit core.event(shared);
        // Published but not subscribed, so the share is listed without "shown".
        QCOMPARE(roster(*room).section(" | ", 3), "u4(Bia) share:TR_s4");
        const quint64 video = core.handle();
        emit core.event(subscribed("u4", video, "TR_s4", lk::KIND_VIDEO));
        QCOMPARE(subscribedSpy.last(), QVariantList({"u4", "TR_s4", false}));
        QCOMPARE(roster(*room).section(" | ", 3), "u4(Bia) share:TR_s4 shown");
        // The lookup goes from the sid to the handle of the subscribed track, not to that of the
        // publication.
        QCOMPARE(room->screenShareTrackHandle("TR_s4"), video);
        emit core.event(muted("u4", "TR_s4", true));
        // A muted share counts as switched off, though its publication and subscription are still
        // there.
        QCOMPARE(roster(*room).section(" | ", 3), "u4(Bia) share:TR_s4 off muted shown");

        // Leaving takes the subscribed tracks along.
        lk::FfiEvent left = roomEvent();
        left.mutable_room_event()->mutable_participant_disconnected()->set_participant_identity(
            "u2");
        emit core.event(left);
        // No unsubscribe event was sent for u2. The room signals it on its own, so that listeners
        // can let go of the track.
        QCOMPARE(unsubscribedSpy.size(), 1);
        QCOMPARE(unsubscribedSpy.first(), QVariantList({"u2", "TR_mic2"}));
        QCOMPARE(roster(*room),
                 "u1*(Ana) speaking | u3(Caio) | u4(Bia) share:TR_s4 off muted shown");

        lk::FfiEvent unsubscribe = roomEvent();
        unsubscribe.mutable_room_event()->mutable_track_unsubscribed()->set_participant_identity(
            "u4");
        unsubscribe.mutable_room_event()->mutable_track_unsubscribed()->set_track_sid("TR_s4");
        emit core.event(unsubscribe);
        QCOMPARE(unsubscribedSpy.last(), QVariantList({"u4", "TR_s4"}));
        // Unsubscribing lets go of the track's handle at once, not only at the room's end, and the
        // lookup then answers 0 for no track.
        QVERIFY(core.dropped.contains(video));
        QCOMPARE(room->screenShareTrackHandle("TR_s4"), 0u);

        lk::FfiEvent permissions = roomEvent();
        auto *permission =
            permissions.mutable_room_event()->mutable_participant_permission_changed();
        permission->set_participant_identity("u1");
        permission->mutable_permission()->set_can_publish(false);
        permission->mutable_permission()->set_can_subscribe(false);
        // Counted from here, since the events above have already signalled changes.
        const auto before = changed.size();
        emit core.event(permissions);
        // Both rights change in one event, and that makes one signal.
        QCOMPARE(changed.size(), before + 1);
        QVERIFY(!room->localPermissions()->canPublish);
        QVERIFY(!room->localPermissions()->canSubscribe);
        leave(core, room);
    }

    // Events of someone the room does not know, of another room, or that the room cannot read
    // change nothing; handles they carry for this room are let go.
    void strangersAreIgnored()
    {
        FakeCore core;
        Outcome joining;
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining);
        QSignalSpy changed(room, &MediaRoom::participantsChanged);
        QSignalSpy subscribedSpy(room, &MediaRoom::trackSubscribed);
        const QString before = roster(*room);

        // "ghost" never connected. The publication still brings a handle, which the room must let
        // go even though it has nobody to attach it to; `leave` would show it otherwise.
        lk::FfiEvent published = roomEvent();
        published.mutable_room_event()->mutable_track_published()->set_participant_identity(
            "ghost");
        fillPublication(
            published.mutable_room_event()->mutable_track_published()->mutable_publication(),
            core.handle(), "TR_g", lk::KIND_AUDIO, lk::SOURCE_MICROPHONE);
        emit core.event(published);
        emit core.event(subscribed("ghost", core.handle(), "TR_g", lk::KIND_AUDIO));
        // u3 is known but has published nothing, so the track has no publication to belong to.
        emit core.event(subscribed("u3", core.handle(), "TR_nothing", lk::KIND_AUDIO));
        emit core.event(muted("ghost", "TR_g", true));
        // The reverse of the ghost: a known participant with an unknown sid.
        emit core.event(muted("u2", "TR_nothing", true));
        lk::FfiEvent left = roomEvent();
        left.mutable_room_event()->mutable_participant_disconnected()->set_participant_identity(
            "ghost");
        emit core.event(left);
        // Handle 9999 stays out of the account on purpose. It belongs to another room's event, so
        // this room must not drop it.
        lk::FfiEvent otherRoom = roomEvent(kRoom + 1);
        fillParticipant(
            otherRoom.mutable_room_event()->mutable_participant_connected()->mutable_info(), 9999,
            "u9", "");
        emit core.event(otherRoom);
        // An answer to a publication that this room never asked for.
        lk::FfiEvent otherCallback;
        otherCallback.mutable_publish_track()->set_async_id(4242);
        emit core.event(otherCallback);
        // An event with no message set at all.
        emit core.event(lk::FfiEvent());

        // Not even an idle signal is allowed: listeners hear of real changes only.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(subscribedSpy.size(), 0);
        QCOMPARE(roster(*room), before);
        QVERIFY(!core.dropped.contains(9999));
        leave(core, room);
    }

    void reconnectingIsToldOnce()
    {
        FakeCore core;
        Outcome joining;
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining);
        QSignalSpy reconnecting(room, &MediaRoom::reconnecting);
        QSignalSpy reconnected(room, &MediaRoom::reconnected);
        // The same break is told in two ways, as a change of state and as an event of its own.
        // Both are emitted, and only the first may signal.
        lk::FfiEvent state = roomEvent();
        state.mutable_room_event()->mutable_connection_state_changed()->set_state(
            lk::CONN_RECONNECTING);
        lk::FfiEvent started = roomEvent();
        started.mutable_room_event()->mutable_reconnecting();
        lk::FfiEvent back = roomEvent();
        back.mutable_room_event()->mutable_reconnected();
        emit core.event(started);
        emit core.event(state);
        QCOMPARE(reconnecting.size(), 1);
        QCOMPARE(reconnected.size(), 0);
        emit core.event(back);
        // Already back, so the repeated event must stay silent.
        emit core.event(back);
        QCOMPARE(reconnected.size(), 1);
        leave(core, room);
    }

    void disconnectReasons_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<MediaRoom::DisconnectReason>("told");
        // A duplicate identity is the one reason told apart; the other three rows come out as
        // Other.
        QTest::newRow("same identity elsewhere")
            << int(lk::DUPLICATE_IDENTITY) << MediaRoom::DisconnectReason::DuplicateIdentity;
        QTest::newRow("server shut down")
            << int(lk::SERVER_SHUTDOWN) << MediaRoom::DisconnectReason::Other;
        QTest::newRow("removed") << int(lk::PARTICIPANT_REMOVED)
                                 << MediaRoom::DisconnectReason::Other;
        QTest::newRow("unknown") << int(lk::UNKNOWN_REASON) << MediaRoom::DisconnectReason::Other;
    }

    void disconnectReasons()
    {
        QFETCH(int, reason);
        QFETCH(MediaRoom::DisconnectReason, told);
        FakeCore core;
        Outcome joining;
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining);
        QSignalSpy disconnected(room, &MediaRoom::disconnected);
        lk::FfiEvent event = roomEvent();
        event.mutable_room_event()->mutable_disconnected()->set_reason(
            lk::DisconnectReason(reason));
        emit core.event(event);
        // Repeated to show that the room signals its end once.
        emit core.event(event);
        QCOMPARE(disconnected.size(), 1);
        QCOMPARE(disconnected.first().first().value<MediaRoom::DisconnectReason>(), told);
        // The participants go at the disconnect itself, before any teardown.
        QVERIFY(room->participants().isEmpty());
        // Being disconnected by the server does not spare the room its own leave: a disconnect
        // request is still expected, and the handles must balance.
        leave(core, room);
    }

    // Covers both ways a join can fail: by an event that comes later, and at once when the request
    // itself is refused.
    void failedJoinIsReported()
    {
        FakeCore core;
        LiveKitAudioRouter router(&core);
        QPointer<LiveKitRoom> room = new LiveKitRoom(&core, &router, {});
        Outcome joining;
        room->connect("wss://midia.example", "token", joining.callback());
        // The request was taken, so the outcome stays open until its event comes.
        QVERIFY(!joining.settled);
        lk::FfiEvent event;
        event.mutable_connect()->set_async_id(core.lastAsync());
        event.mutable_connect()->set_error("failed to connect: 401 invalid token");
        emit core.event(event);
        QVERIFY(joining.settled);
        QVERIFY(joining.failure);
        QVERIFY(!joining.failure->message.isEmpty());
        QVERIFY(!joining.failure->message.contains("invalid token")); // logged, not shown
        room->teardown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(room.isNull());
        // Nothing was joined, so the teardown has nothing to leave or wait for and the room goes
        // straight away.
        QVERIFY(core.sentOf(lk::FfiRequest::kDisconnect).isEmpty());

        // A library that takes no request fails the join at once.
        FakeCore refusing;
        refusing.refuseAll = true;
        // This room lives on the stack and gets no teardown. Declared after `refusing`, it is
        // destroyed before the core it points to.
        LiveKitRoom second(&refusing, &router, {});
        Outcome failing;
        second.connect("wss://midia.example", "token", failing.callback());
        // Settled before connect returned, since no event will ever come for a request that was
        // not taken.
        QVERIFY(failing.settled && failing.failure);
    }

    // A join that completes after the teardown is left at once, and the room goes only then.
    void teardownWhileJoining()
    {
        FakeCore core;
        LiveKitAudioRouter router(&core);
        QPointer<LiveKitRoom> room = new LiveKitRoom(&core, &router, {});
        Outcome joining;
        room->connect("wss://midia.example", "token", joining.callback());
        room->teardown();
        // Delivers any deletion already scheduled, so the check below would catch a room that went
        // too early.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!room.isNull());

        lk::FfiEvent event;
        event.mutable_connect()->set_async_id(core.lastAsync());
        auto *result = event.mutable_connect()->mutable_result();
        // The late answer still hands over the room's handle, so it enters the account and has to
        // be let go.
        core.given.insert(kRoom);
        result->mutable_room()->mutable_handle()->set_id(kRoom);
        fillParticipant(result->mutable_local_participant(), core.handle(), "u1", "");
        fillParticipant(result->add_participants()->mutable_participant(), core.handle(), "u2", "");
        emit core.event(event);
        QVERIFY(joining.settled);
        // The join succeeded on the library's side, but the caller has left and is told of a
        // failure.
        QVERIFY(joining.failure);
        // The room never declares itself ready for events; it goes straight to a single
        // disconnect.
        QVERIFY(core.sentOf(lk::FfiRequest::kReadyForRoomEvent).isEmpty());
        QCOMPARE(core.sentOf(lk::FfiRequest::kDisconnect).size(), 1);

        lk::FfiEvent left;
        left.mutable_disconnect()->set_async_id(core.lastAsync());
        emit core.event(left);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(room.isNull());
        // The handles of the late answer, for the room and both participants, are let go though
        // none of them was put to use.
        QCOMPARE(core.dropped, core.given);
    }

    // A microphone that cannot be captured fails the switch and publishes nothing.
    void microphoneWithoutDevice()
    {
        FakeCore core;
        Outcome joining;
        // The engine itself, not the fake: the failure has to come from looking for a device that
        // does not exist.
        voice::AudioEngine engine;
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining, {&engine, nullptr});
        voice::MicrophoneGainProcessor processor;
        voice::MicrophoneCaptureOptions options;
        options.deviceId = QStringLiteral("veskar-no-such-microphone");
        Outcome switching;
        room->setMicrophoneEnabled(true, options, &processor, switching.callback());
        QVERIFY(switching.settled);
        QVERIFY(switching.failure);
        QVERIFY(core.sentOf(lk::FfiRequest::kPublishTrack).isEmpty());
        // The source and the processing object were asked for although the capture failed. Their
        // handles are among those `leave` expects to see dropped.
        const auto source = core.sentOf(lk::FfiRequest::kNewAudioSource).first().new_audio_source();
        QCOMPARE(source.sample_rate(), 48000u);
        QCOMPARE(source.num_channels(), 1u);
        const auto apm = core.sentOf(lk::FfiRequest::kNewApm).first().new_apm();
        // The options set nothing but the device, so these three are on by default.
        QVERIFY(apm.noise_suppression_enabled() && apm.echo_canceller_enabled() &&
                apm.gain_controller_enabled());
        QVERIFY(!room->participants().first().isMicrophoneEnabled);

        // Off with nothing published is already done.
        Outcome off;
        room->setMicrophoneEnabled(false, options, &processor, off.callback());
        QVERIFY(off.settled && !off.failure);
        leave(core, room);
    }

    void screenShare()
    {
        FakeCore core;
        Outcome joining;
        FakeScreen screen;
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining, {nullptr, &screen});
        QSignalSpy changed(room, &MediaRoom::participantsChanged);

        ScreenShareOptions choice;
        // A height of 1080 becomes a capture of 1920 by 1080, and with 60 frames a second an upper
        // limit of 8000000 bits a second. The checks below follow these numbers through the
        // capture, the source and the publication.
        choice.resolution = 1080;
        choice.fps = 60;
        choice.surface = QStringLiteral("monitor");
        Outcome starting;
        room->setScreenShareEnabled(true, screenShareParameters(choice), starting.callback());
        QVERIFY(!starting.settled); // until the server has the publication
        QCOMPARE(screen.width, 1920);
        QCOMPARE(screen.height, 1080);
        QCOMPARE(screen.fps, 60);
        const auto source = core.sentOf(lk::FfiRequest::kNewVideoSource).first().new_video_source();
        QVERIFY(source.is_screencast());
        QCOMPARE(source.resolution().width(), 1920u);
        const auto publish = core.sentOf(lk::FfiRequest::kPublishTrack).first().publish_track();
        QCOMPARE(publish.options().source(), lk::SOURCE_SCREENSHARE);
        QCOMPARE(publish.options().video_codec(), lk::VP8);
        QVERIFY(publish.options().simulcast());
        QCOMPARE(publish.options().video_encoding().max_bitrate(), 8000000u);
        QCOMPARE(publish.options().video_encoding().max_framerate(), 60.0);

        lk::FfiEvent published;
        // Publishing was the last asynchronous request, so the newest id belongs to it.
        published.mutable_publish_track()->set_async_id(core.lastAsync());
        fillPublication(published.mutable_publish_track()->mutable_publication(), core.handle(),
                        "TR_s1", lk::KIND_VIDEO, lk::SOURCE_SCREENSHARE);
        emit core.event(published);
        QVERIFY(starting.settled);
        QVERIFY(!starting.failure);
        // "shown" appears without any subscription event: the room's own share counts as
        // subscribed, so that it can be previewed.
        QCOMPARE(roster(*room).section(" | ", 0, 0), "u1*(Ana) share:TR_s1 shown");
        QVERIFY(room->screenShareTrackHandle("TR_s1") != 0);

        // Frames go into the source in the byte order the library names.
        QImage frame(64, 36, QImage::Format_ARGB32);
        frame.fill(Qt::red);
        screen.frames(frame);
        const auto captured = core.sentOf(lk::FfiRequest::kCaptureVideoFrame);
        QCOMPARE(captured.size(), 1);
        // ARGB32 is a 32-bit word with alpha on top. On a little-endian machine its bytes lie in
        // memory as blue, green, red, alpha, which the library calls BGRA.
        QCOMPARE(captured.first().capture_video_frame().buffer().type(), lk::BGRA);
        // The width is that of the frame that arrived, not the 1920 the capture was asked for.
        QCOMPARE(captured.first().capture_video_frame().buffer().width(), 64u);

        // The source ends on the system's side: the share is taken back by itself.
        const auto before = changed.size();
        // Nobody calls setScreenShareEnabled(false) here; the signal alone must stop the capture,
        // unpublish the track and update the roster.
        emit screen.ended();
        QVERIFY(screen.stopped);
        QCOMPARE(changed.size(), before + 1);
        QCOMPARE(core.sentOf(lk::FfiRequest::kUnpublishTrack).size(), 1);
        QCOMPARE(core.sentOf(lk::FfiRequest::kUnpublishTrack).first().unpublish_track().track_sid(),
                 "TR_s1");
        // The share is gone from the roster before the library has confirmed the unpublishing.
        QCOMPARE(roster(*room).section(" | ", 0, 0), "u1*(Ana)");
        lk::FfiEvent unpublished;
        // The confirmation arrives late and must find nothing left to undo.
        unpublished.mutable_unpublish_track()->set_async_id(core.lastAsync());
        emit core.event(unpublished);
        leave(core, room);
    }

    // The shared source's sound goes out beside the picture only when asked for and captured;
    // otherwise the picture is shared alone.
    void screenShareSound_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("captureFails");
        QTest::addColumn<bool>("withSound");
        QTest::newRow("sound") << true << "saida.monitor" << false << true;
        QTest::newRow("no sound input") << true << "" << false << false;
        QTest::newRow("not asked for") << false << "saida.monitor" << false << false;
        // An input is named but cannot be opened. The share must go on with the picture alone
        // rather than fail.
        QTest::newRow("not capturable") << true << "saida.monitor" << true << false;
    }

    void screenShareSound()
    {
        QFETCH(bool, audio);
        QFETCH(QString, input);
        QFETCH(bool, captureFails);
        QFETCH(bool, withSound);
        FakeCore core;
        Outcome joining;
        FakeScreen screen;
        screen.soundInput = input;
        FakeEngine engine;
        if (captureFails)
            engine.startFailure = MediaError{"NotReadableError", "sem som"};
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining, {&engine, &screen});

        ScreenShareOptions choice;
        choice.audio = audio;
        const auto parameters = screenShareParameters(choice);
        Outcome starting;
        room->setScreenShareEnabled(true, parameters, starting.callback());
        const auto publishing = core.sentOf(lk::FfiRequest::kPublishTrack);
        QCOMPARE(publishing.size(), withSound ? 2 : 1);
        QCOMPARE(publishing.first().publish_track().options().source(), lk::SOURCE_SCREENSHARE);
        // The picture is published first and the sound second. With the join holding id 1, the
        // picture has 2 and the sound 3, so with sound the picture's id is one below the newest.
        const quint64 videoId = core.lastAsync() - (withSound ? 1 : 0);
        lk::FfiEvent published;
        published.mutable_publish_track()->set_async_id(videoId);
        fillPublication(published.mutable_publish_track()->mutable_publication(), core.handle(),
                        "TR_s1", lk::KIND_VIDEO, lk::SOURCE_SCREENSHARE);
        emit core.event(published);
        // Settled by the picture alone: the sound's publication is still unanswered, or was never
        // made.
        QVERIFY(starting.settled && !starting.failure);

        QStringList sids{"TR_s1"};
        if (withSound) {
            // The capture opens the very input that the screen side named.
            QCOMPARE(engine.device, input);
            const auto sound = publishing.last().publish_track();
            QCOMPARE(sound.options().source(), lk::SOURCE_SCREENSHARE_AUDIO);
            const auto source =
                core.sentOf(lk::FfiRequest::kNewAudioSource).first().new_audio_source();
            QCOMPARE(source.sample_rate(), 48000u);
            // Voice processing is meant for speech and would distort music or a film, so the
            // source has it off and no processing object is made.
            QVERIFY(!source.options().echo_cancellation() &&
                    !source.options().noise_suppression() &&
                    !source.options().auto_gain_control());
            QVERIFY(core.sentOf(lk::FfiRequest::kNewApm).isEmpty());
            const auto tracks = core.sentOf(lk::FfiRequest::kCreateAudioTrack);
            // The microphone is off, so the one audio track is the sound's.
            QCOMPARE(tracks.size(), 1);

            // Captured blocks go into the sound's own source, untouched.
            float block[480];
            std::fill(std::begin(block), std::end(block), 0.5f);
            engine.blocks(block, 480);
            const auto frames = core.sentOf(lk::FfiRequest::kCaptureAudioFrame);
            QCOMPARE(frames.size(), 1);
            QCOMPARE(frames.first().capture_audio_frame().source_handle(),
                     tracks.first().create_audio_track().source_handle());
            // The buffer is passed as a plain address. A sample of 0.5 becomes 0.5 x 32768 = 16384
            // in 16 bits, which shows that neither gain nor processing touched it.
            QCOMPARE(reinterpret_cast<const qint16 *>(
                         frames.first().capture_audio_frame().buffer().data_ptr())[0],
                     qint16(16384));

            lk::FfiEvent soundPublished;
            // The sound was the second publication, so its id follows the picture's.
            soundPublished.mutable_publish_track()->set_async_id(videoId + 1);
            fillPublication(soundPublished.mutable_publish_track()->mutable_publication(),
                            core.handle(), "TR_a1", lk::KIND_AUDIO,
                            lk::SOURCE_SCREENSHARE_AUDIO);
            emit core.event(soundPublished);
            sids.append("TR_a1");
        } else {
            // Either the capture was never asked for, or its start failed and left nothing behind.
            QVERIFY(!engine.blocks);
        }

        // Switching off takes back the picture and its sound; done once the picture is gone.
        Outcome stopping;
        // Marks the ids used so far, so that those of the unpublish requests can be told from
        // them.
        const quint64 before = core.lastAsync();
        room->setScreenShareEnabled(false, parameters, stopping.callback());
        QVERIFY(screen.stopped);
        QVERIFY(!engine.blocks);
        QStringList unpublished;
        for (const auto &request : core.sentOf(lk::FfiRequest::kUnpublishTrack))
            unpublished.append(QString::fromStdString(request.unpublish_track().track_sid()));
        // Sorted on both sides, because the order in which picture and sound are taken back does
        // not matter.
        unpublished.sort();
        sids.sort();
        QCOMPARE(unpublished, sids);
        // Answers each request sent since the mark: one for the picture alone, two with sound. In
        // the sound row the mark is 3, so ids 4 and 5 are answered.
        for (quint64 id = before + 1; id <= core.lastAsync(); ++id) {
            lk::FfiEvent answer;
            answer.mutable_unpublish_track()->set_async_id(id);
            emit core.event(answer);
        }
        QVERIFY(stopping.settled && !stopping.failure);
        leave(core, room);
    }

    // A refusal in the picker ends the share before anything is made for it, and the picker's own
    // error name reaches the caller.
    void screenPickerRefused()
    {
        FakeCore core;
        Outcome joining;
        FakeScreen screen;
        screen.pickerFailure = MediaError{"NotAllowedError", "recusado"};
        LiveKitAudioRouter router(&core);
        LiveKitRoom *room = joined(core, router, joining, {nullptr, &screen});
        Outcome starting;
        room->setScreenShareEnabled(true, screenShareParameters({}), starting.callback());
        QVERIFY(starting.settled);
        QCOMPARE(starting.failure->name, "NotAllowedError");
        QVERIFY(core.sentOf(lk::FfiRequest::kNewVideoSource).isEmpty());
        leave(core, room);
    }

    // Leaving while the picker is open: the room waits for it, then publishes nothing.
    void teardownWhilePickerOpen()
    {
        FakeCore core;
        Outcome joining;
        FakeScreen screen;
        screen.holdPicker = true;
        LiveKitAudioRouter router(&core);
        QPointer<LiveKitRoom> room = joined(core, router, joining, {nullptr, &screen});
        Outcome starting;
        room->setScreenShareEnabled(true, screenShareParameters({}), starting.callback());
        room->teardown();
        lk::FfiEvent left;
        left.mutable_disconnect()->set_async_id(core.lastAsync());
        // The leave is answered while the picker is still open, so the picker is the last thing
        // the room waits for.
        emit core.event(left);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The picker holds a callback into the room. Deleting the room now would leave that
        // callback pointing at nothing.
        QVERIFY(!room.isNull());
        // The user does choose a source, but too late: the share must settle as failed and make no
        // video source.
        screen.pending(ScreenSource{"1", "Tela", true}, std::nullopt);
        QVERIFY(starting.settled);
        QVERIFY(starting.failure);
        QVERIFY(core.sentOf(lk::FfiRequest::kNewVideoSource).isEmpty());
        // With the picker's answer in, nothing holds the room any longer and its deletion is due.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(room.isNull());
        QCOMPARE(core.dropped, core.given);
    }

    // Remote audio: a stream per attached track whose frames go to the engine's slot on the
    // library's thread; every frame's buffer is let go, also for streams already closed.
    void remoteAudio()
    {
        FakeCore core;
        voice::AudioEngine engine;
        LiveKitAudioRouter router(&core);
        Outcome joining;
        LiveKitRoom *room = joined(core, router, joining, {&engine, nullptr});
        room->attachAudio("TR_mic2"); // not subscribed yet: nothing to play
        QVERIFY(core.sentOf(lk::FfiRequest::kNewAudioStream).isEmpty());
        const quint64 track = core.handle();
        emit core.event(subscribed("u2", track, "TR_mic2", lk::KIND_AUDIO));
        // Set before the attach, while the track has no stream yet.
        room->setTrackVolume("TR_mic2", 1.5);
        room->attachAudio("TR_mic2");
        // Attaching twice must not open a second stream, which would play the track twice.
        room->attachAudio("TR_mic2");
        const auto streams = core.sentOf(lk::FfiRequest::kNewAudioStream);
        QCOMPARE(streams.size(), 1);
        QCOMPARE(streams.first().new_audio_stream().track_handle(), track);
        QCOMPARE(streams.first().new_audio_stream().sample_rate(), 48000u);
        // The stream was the last thing to get a handle. Read it before the next `core.handle()`,
        // which the frames below call.
        const quint64 stream = core.lastHandle();

        // Static, because the event carries the samples' address as a number and nothing else
        // keeps them alive.
        static qint16 samples[480] = {};
        // Builds 10 ms of silence: 480 samples at 48000 a second. Each call takes a new buffer
        // handle, so `lastHandle()` afterwards is that frame's buffer.
        const auto frame = [&](quint64 of) {
            lk::FfiEvent event;
            event.mutable_audio_stream_event()->set_stream_handle(of);
            auto *buffer =
                event.mutable_audio_stream_event()->mutable_frame_received()->mutable_frame();
            buffer->mutable_handle()->set_id(core.handle());
            buffer->mutable_info()->set_data_ptr(quint64(samples));
            buffer->mutable_info()->set_num_channels(1);
            buffer->mutable_info()->set_sample_rate(48000);
            buffer->mutable_info()->set_samples_per_channel(480);
            return event;
        };
        // Called directly, as the library's thread would before the event reaches the room. True
        // means that the router has dealt with the event.
        QVERIFY(router.take(frame(stream)));
        QVERIFY(core.dropped.contains(core.lastHandle()));
        room->detachAudio("TR_mic2");
        QVERIFY(core.dropped.contains(stream));
        // A frame that was under way when the stream closed is still the router's: it has nowhere
        // to play but must give its buffer back.
        QVERIFY(router.take(frame(stream)));
        QVERIFY(core.dropped.contains(core.lastHandle()));
        // A room event is none of the router's business, and false says so.
        QVERIFY(!router.take(subscribed("u2", 1, "TR_x", lk::KIND_AUDIO)));
        leave(core, room);
    }

    // The microphone on the audio thread: 10 ms blocks into a ring of buffers that the library
    // releases one by one; a full ring drops blocks instead of reusing a buffer still read.
    void microphoneFrames()
    {
        FakeCore core;
        LiveKitAudioRouter router(&core);
        voice::MicrophoneGainProcessor processor;
        // 5 is the source's handle and 7 the processing object's. They are plain numbers outside
        // the fake's account, as this test does not compare handles.
        const auto sender = router.createSender(5, 7, &processor);
        float block[480];
        // The block is filled afresh for each call, so whatever the sender does to the samples
        // cannot carry over to the next one.
        const auto capture = [&] {
            std::fill(std::begin(block), std::end(block), 0.25f);
            sender->capture(block, 480);
        };
        capture();
        const auto processed = core.sentOf(lk::FfiRequest::kApmProcessStream);
        QCOMPARE(processed.size(), 1);
        QCOMPARE(processed.first().apm_process_stream().size(), 960u); // bytes of 10 ms
        QCOMPARE(processed.first().apm_process_stream().apm_handle(), 7u);
        auto frames = core.sentOf(lk::FfiRequest::kCaptureAudioFrame);
        QCOMPARE(frames.size(), 1);
        // Refers into `frames`, so it must not be used after `frames` is assigned again below.
        const auto &buffer = frames.first().capture_audio_frame().buffer();
        QCOMPARE(frames.first().capture_audio_frame().source_handle(), 5u);
        QCOMPARE(buffer.samples_per_channel(), 480u);
        QCOMPARE(buffer.sample_rate(), 48000u);
        QCOMPARE(buffer.num_channels(), 1u);
        // 0.25 x 32768 = 8192: with a fresh processor the level passes unchanged.
        QCOMPARE(reinterpret_cast<const qint16 *>(buffer.data_ptr())[0], qint16(8192));

        // Together with the first call this makes kRing + 3 blocks, none of them released. The
        // ring takes kRing of them and the last 3 are dropped.
        for (int i = 1; i < MicrophoneSender::kRing + 3; ++i)
            capture();
        frames = core.sentOf(lk::FfiRequest::kCaptureAudioFrame);
        QCOMPARE(frames.size(), MicrophoneSender::kRing);
        QCOMPARE(sender->dropped(), 3u);
        QSet<quint64> buffers;
        for (const auto &sent : frames)
            buffers.insert(sent.capture_audio_frame().buffer().data_ptr());
        // All addresses differ: no buffer was used twice while the library could still be reading
        // it.
        QCOMPARE(buffers.size(), MicrophoneSender::kRing);

        lk::FfiEvent answered;
        answered.mutable_capture_audio_frame()->set_async_id(
            frames.first().capture_audio_frame().request_async_id());
        // The answer to the first frame is what frees its buffer; the router finds the sender by
        // the frame's id.
        QVERIFY(router.take(answered));
        capture();
        frames = core.sentOf(lk::FfiRequest::kCaptureAudioFrame);
        QCOMPARE(frames.size(), MicrophoneSender::kRing + 1);
        // The one free buffer is the first, so the new block must lie at the same address.
        QCOMPARE(frames.last().capture_audio_frame().buffer().data_ptr(),
                 frames.first().capture_audio_frame().buffer().data_ptr());

        // Muted, or blocks of another length: nothing goes out.
        sender->release(frames.at(1).capture_audio_frame().request_async_id());
        // The release above leaves one buffer free. A full ring can therefore not be the reason
        // that nothing goes out from here on.
        sender->setMuted(true);
        capture();
        sender->setMuted(false);
        // 441 samples would be 10 ms at 44100 a second; the sender takes blocks of 480.
        sender->capture(block, 441);
        QCOMPARE(core.sentOf(lk::FfiRequest::kCaptureAudioFrame).size(),
                 MicrophoneSender::kRing + 1);

        // The library's own ids are not the sender's.
        lk::FfiEvent theirs;
        theirs.mutable_capture_audio_frame()->set_async_id(3);
        QVERIFY(!router.take(theirs));
        // The audio thread may still hold the sender after it is retired. Capturing must then send
        // nothing, even though a buffer is free.
        router.retire(sender);
        capture();
        QCOMPARE(core.sentOf(lk::FfiRequest::kCaptureAudioFrame).size(),
                 MicrophoneSender::kRing + 1);
    }
};

// QImage works without a GUI application, so the core application is enough even for the frame
// test.
QTEST_GUILESS_MAIN(TestLiveKitRoom)
#include "tst_livekit_room.moc"
