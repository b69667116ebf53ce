/*
 * Runs a voice session as a chain of asynchronous steps: load the media client, get a token,
 * connect the room, then turn the microphone on if it was on before. Starting a join, leaving or
 * failing raises a generation counter, and callbacks compare the value they captured with it
 * before touching the state. Changes are made on a copy of the state and committed whole, so views
 * see one consistent snapshot per signal. Once a room is current, its events lead back to one
 * refresh that rebuilds members, shares and microphone state from the room itself and then
 * reapplies volumes and output device. Session ends first detach the room from the store and only
 * then tear it down, so late events from it are ignored.
 */
#include "VoiceStore.h"

#include "AudioLevels.h"
#include "api/Records.h"
#include "platform/KeyValueStorage.h"

#include <QTimer>

using voice::MediaError;
using voice::MediaRoom;

namespace {
const QString kConnection = QStringLiteral("connection");
const QString kMicrophone = QStringLiteral("microphone");
const QString kScreen = QStringLiteral("screen");

// Put in front of the failure's own text by failJoin, which is why some of the texts below begin
// in lower case.
const QString kJoinFailed = QStringLiteral("Não foi possível entrar na voz: ");
const QString kNoAnswer = QStringLiteral(
    "O servidor de voz não respondeu. Confira a rede e tente novamente sem sair do canal.");
const QString kTooSlow = QStringLiteral(
    "A conexão de mídia demorou demais. Verifique o IP anunciado pelo LiveKit e as portas de "
    "áudio/vídeo no Docker ou firewall.");
const QString kBadTokenReply =
    QStringLiteral("o servidor não enviou o endereço ou a credencial da sala de voz.");
const QString kNoMediaClient =
    QStringLiteral("o cliente de mídia não está disponível neste computador.");
const QString kDuplicateIdentity = QStringLiteral(
    "Esta conta entrou na voz em outra janela. Use contas diferentes para testar duas pessoas.");
const QString kDroppedWhileConnecting = QStringLiteral(
    "Não foi possível estabelecer a conexão de mídia. Verifique o IP anunciado pelo LiveKit e as "
    "portas de áudio/vídeo no Docker ou firewall.");
const QString kDropped = QStringLiteral(
    "A conexão de voz caiu. O chat continua disponível; tente reconectar à sala.");
const QString kListenOnlyAfterJoin =
    QStringLiteral("Você entrou apenas ouvindo. Libere o microfone no Windows ou escolha outro "
                   "dispositivo nas configurações.");
const QString kMayNotSpeak = QStringLiteral(
    "Seu cargo permite apenas ouvir nesta sala. Peça ao administrador a permissão de falar.");
const QString kMicWithoutRoom = QStringLiteral("Reconecte à sala antes de usar o microfone.");
const QString kMicOnFailed = QStringLiteral(
    "O microfone não pôde ser ativado. Verifique a permissão e o dispositivo selecionado.");
const QString kMicOffFailed =
    QStringLiteral("Não foi possível desligar o microfone. Tente novamente ou saia da chamada.");
const QString kOutputFailed = QStringLiteral(
    "Não foi possível trocar a saída de áudio. Escolha a saída padrão do sistema.");
const QString kMayNotShare = QStringLiteral("Seu cargo não permite transmitir nesta sala.");
const QString kShareWithoutRoom =
    QStringLiteral("Reconecte à sala antes de compartilhar sua tela.");
const QString kNoDisplayCapture = QStringLiteral(
    "Este ambiente não oferece captura de tela. Como alternativa, abra o VESKAR no Chrome ou Edge "
    "por localhost ou HTTPS e entre na mesma sala.");
const QString kStopShareFailed = QStringLiteral(
    "Não foi possível parar a transmissão. Use “Parar compartilhamento” no sistema ou saia da "
    "chamada.");
const QString kPickerRefused = QStringLiteral(
    "Nenhuma tela foi autorizada. A seleção pode ter sido cancelada ou bloqueada; tente novamente e "
    "escolha uma tela ou janela.");
const QString kCaptureFailed = QStringLiteral(
    "Não foi possível capturar a tela. Feche outra captura em uso e tente compartilhar somente uma "
    "janela.");

// Only an explicit false counts as false.
bool notFalse(const QJsonObject &object, const char *key)
{
    // A missing key reads as undefined, which differs from false, so a reply that leaves a
    // permission out grants it.
    return object.value(QLatin1String(key)) != QJsonValue(false);
}
} // namespace

std::function<VoiceDependencies::Callback(int, VoiceDependencies::Callback)>
VoiceDependencies::realTimers(QObject *context)
{
    QPointer<QObject> owner(context);
    return [owner](int ms, Callback fire) -> Callback {
        // With the owner gone no timer is made and `fire` never runs; the caller still gets a
        // cancel function it can call.
        if (!owner)
            return [] {};
        auto *timer = new QTimer(owner.data());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            // Deletion is scheduled before `fire` runs, because `fire` may destroy the owner and
            // its child timer with it, after which the pointer could not be used.
            timer->deleteLater();
            fire();
        });
        timer->start(ms);
        // The weak pointer lets a caller cancel late: once the timer has fired and been deleted,
        // cancelling does nothing.
        QPointer<QTimer> handle(timer);
        return [handle] {
            if (handle) {
                handle->stop();
                handle->deleteLater();
            }
        };
    };
}

// Gives the dependencies that are called without a check a working fallback. `createRoom` and
// `getToken` get none; the join steps test them and fail the join when they are empty.
VoiceStore::VoiceStore(VoiceDependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.startTimer)
        m_deps.startTimer = VoiceDependencies::realTimers(this);
    if (!m_deps.preferences)
        m_deps.preferences = [] { return Preferences(); };
    if (!m_deps.canShare)
        m_deps.canShare = [] { return false; };
    if (!m_deps.loadSdk)
        m_deps.loadSdk = [](auto done) { done(MediaError{QString(), kNoMediaClient}); };
    // Written straight into the state rather than through commit, so construction emits no signal.
    if (m_deps.storage)
        m_s.shareSettings = loadShareOptions(*m_deps.storage);
}

VoiceStore::VoiceStore(QObject *parent) : VoiceStore(VoiceDependencies(), parent) {}

VoiceStore::~VoiceStore()
{
    // Raised first so that a signal the room emits while it is torn down fails the isCurrent check
    // instead of changing a store that is being destroyed.
    ++m_generation;
    clearSinks();
    teardownRoom(m_room);
}

// The signal can run a receiver's code at once, and that code may call back into the store. A
// caller that goes on after a commit must therefore read m_s again and, where it matters, check
// that its session is still current.
void VoiceStore::commit(const State &next)
{
    if (next == m_s)
        return;
    m_s = next;
    emit changed();
}

void VoiceStore::setError(const QString &kind, const QString &message)
{
    State next = m_s;
    next.errorKind = kind;
    next.error = message;
    commit(next);
}

// Changes the recorded flag alone and does not touch the room. The next refresh of a live room
// overwrites it with the real microphone state, so it has a lasting effect only between sessions,
// where join reads it.
void VoiceStore::setMuted(bool muted)
{
    State next = m_s;
    next.muted = muted;
    commit(next);
}

bool VoiceStore::isCurrent(quint64 generation, const MediaRoom *room) const
{
    return generation == m_generation && m_room == room;
}

void VoiceStore::teardownRoom(MediaRoom *room)
{
    if (room)
        room->teardown();
}

// ---- Joining

void VoiceStore::join(const QJsonObject &channel, const QJsonObject &user)
{
    const QString id = channel.value(QLatin1String("id")).toString();
    const QString &status = m_s.status;
    // Joining the channel already in use changes nothing, so a repeated request does not drop a
    // live call. The "error" status is not in the list, which is what lets a retry of the same
    // channel through.
    if (!id.isEmpty() && id == m_s.channelId
        && (status == QLatin1String("connecting") || status == QLatin1String("connected")
            || status == QLatin1String("reconnecting")))
        return;

    const quint64 generation = ++m_generation;
    // Read before the state below sets muted to true. It travels through the whole chain to
    // finishJoin: false means the microphone is turned on after connecting, true means the user
    // joins listening only. After a failed session muted is true, so a retry starts silent.
    const bool mutedBeforeJoin = m_s.muted;
    MediaRoom *previous = m_room;
    m_refreshRoom = nullptr;

    State next = m_s;
    // The old room stops being current before the commit and its teardown, so neither a receiver
    // of changed() nor the old room's own events can act on it as the live room.
    m_room = nullptr;
    next.channelId = id;
    next.channelName = channel.value(QLatin1String("name")).toString();
    next.status = QStringLiteral("connecting");
    next.error.clear();
    next.errorKind.clear();
    // No microphone is open until the new room says so; refresh later replaces this with the
    // room's own state. Deafening and the share options carry over, because `next` began as a
    // copy.
    next.muted = true;
    next.sharing = false;
    next.canPublish = next.canListen = true;
    next.micBusy = next.shareBusy = false;
    next.members = {};
    next.screenShares = {};
    next.lastChannel = channel;
    next.lastUser = user;
    commit(next);

    teardownRoom(previous);
    clearSinks();

    QPointer<VoiceStore> self(this);
    m_deps.loadSdk([self, generation, mutedBeforeJoin](const std::optional<MediaError> &failure) {
        // The client may take a while to load. If the user left or chose another channel
        // meanwhile, that action has raised the generation and this join stops before a room is
        // made.
        if (!self || self->m_generation != generation)
            return;
        if (failure) {
            self->failJoin(generation, nullptr, failure);
            return;
        }
        self->runJoin(generation, mutedBeforeJoin);
    });
}

void VoiceStore::runJoin(quint64 generation, bool mutedBeforeJoin)
{
    MediaRoom *room = m_deps.createRoom ? m_deps.createRoom() : nullptr;
    if (!room) {
        failJoin(generation, nullptr, MediaError{QString(), kNoMediaClient});
        return;
    }
    const Preferences preferences = m_deps.preferences();
    // Made anew for each join with the stored volume. The room receives a plain pointer to it,
    // while the store keeps ownership.
    m_processor = std::make_unique<voice::MicrophoneGainProcessor>(preferences.microphoneVolume);
    m_room = room;
    m_refreshGeneration = generation;
    m_refreshRoom = room;
    // m_room and the refresh fields are set before this, since the handlers check them, and the
    // subscription precedes the connection so that events raised while connecting are not missed.
    subscribe(generation, room);
    requestToken(generation, room, mutedBeforeJoin);
}

// A wait of the join raced against its limit: the first of the two to settle decides; when the
// limit comes first and the join is still current, the join fails as too slow.
VoiceStore::Race VoiceStore::startRace(quint64 generation, MediaRoom *room)
{
    // The flag is shared by the timer and the callback of the waiting step, which hold separate
    // copies of the race. Each wait has its own limit: with the default 20000 ms, a token that
    // arrives after 19 s still leaves the connection a full 20 s.
    Race race{std::make_shared<bool>(false), {}};
    QPointer<VoiceStore> self(this);
    QPointer<MediaRoom> guard(room);
    race.cancel = m_deps.startTimer(m_deps.connectTimeoutMs, [self, decided = race.decided,
                                                             generation, guard] {
        if (*decided || !self)
            return;
        *decided = true;
        if (self->isCurrent(generation, guard))
            self->failJoin(generation, guard, MediaError{QString(), kTooSlow});
    });
    return race;
}

// The timer sets the flag itself and never comes through here. A caller that gets false has lost
// to it, or has already settled once, and must not decide the join's outcome.
bool VoiceStore::Race::settle() const
{
    if (*decided)
        return false;
    *decided = true;
    cancel();
    return true;
}

void VoiceStore::requestToken(quint64 generation, MediaRoom *room, bool mutedBeforeJoin)
{
    const Race race = startRace(generation, room);
    QPointer<VoiceStore> self(this);
    QPointer<MediaRoom> guard(room);
    const QString roomName = QStringLiteral("channel-") + m_s.channelId;
    if (!m_deps.getToken) {
        // The timer is already running, so it is cancelled before the join fails for want of a
        // token source.
        race.settle();
        failJoin(generation, room, MediaError{QString(), kNoMediaClient});
        return;
    }
    m_deps.getToken(roomName, [self, race, generation, guard,
                               mutedBeforeJoin](const VoiceDependencies::TokenReply &reply) {
        // Settling stands first in the condition so that the timer is cancelled even when the
        // store is gone or the join has been overtaken.
        if (!race.settle() || !self || !self->isCurrent(generation, guard))
            return;
        if (!reply.ok) {
            // An empty error text is allowed: failJoin then shows the message for a server that
            // did not answer.
            self->failJoin(generation, guard, MediaError{QString(), reply.error});
            return;
        }
        const QString url = reply.body.value(QLatin1String("url")).toString();
        const QString token = reply.body.value(QLatin1String("token")).toString();
        if (url.isEmpty() || token.isEmpty()) {
            self->failJoin(generation, guard, MediaError{QString(), kBadTokenReply});
            return;
        }
        State next = self->m_s;
        // The token's permissions hold until a refresh finds permissions reported by the room,
        // which then replace them.
        next.canPublish = notFalse(reply.body, "canPublish");
        next.canListen = notFalse(reply.body, "canListen");
        self->commit(next);
        self->connectRoom(generation, guard, url, token, mutedBeforeJoin);
    });
}

void VoiceStore::connectRoom(quint64 generation, MediaRoom *room, const QString &url,
                             const QString &token, bool mutedBeforeJoin)
{
    const Race race = startRace(generation, room);
    QPointer<VoiceStore> self(this);
    QPointer<MediaRoom> guard(room);
    room->connect(url, token, [self, race, generation, guard,
                               mutedBeforeJoin](const std::optional<MediaError> &failure) {
        // The result is kept rather than acted on at once, because a late success must still reach
        // the teardown below. After a timeout endInError has raised the generation, so such a
        // success takes that branch.
        const bool first = race.settle();
        // A connection that completes for a session that has moved on is closed at once, even
        // when the timer already decided.
        if (!self || !self->isCurrent(generation, guard)) {
            if (!failure)
                teardownRoom(guard);
            return;
        }
        if (!first)
            return;
        if (failure) {
            self->failJoin(generation, guard, failure);
            return;
        }
        self->finishJoin(generation, guard, mutedBeforeJoin);
    });
}

void VoiceStore::finishJoin(quint64 generation, MediaRoom *room, bool mutedBeforeJoin)
{
    State next = m_s;
    next.status = QStringLiteral("connected");
    commit(next);
    // Brings in the room's participants and permissions, so canPublish is up to date for the test
    // that follows.
    refresh();
    // The session is checked again because the commits above emit changed(), and a receiver may
    // have left or joined elsewhere in the meantime.
    if (mutedBeforeJoin || !m_s.canPublish || !isCurrent(generation, room))
        return;

    // Copied afresh, since the refresh has committed newer members and permissions that the
    // earlier copy would overwrite.
    next = m_s;
    next.micBusy = true;
    commit(next);
    QPointer<VoiceStore> self(this);
    QPointer<MediaRoom> guard(room);
    room->setMicrophoneEnabled(
        true, voice::microphoneCaptureOptions(m_deps.preferences()), m_processor.get(),
        [self, generation, guard](const std::optional<MediaError> &failure) {
            // The microphone may have opened in a room the user has since left, so that room is
            // torn down again instead of being left with a live microphone.
            if (!self || !self->isCurrent(generation, guard)) {
                teardownRoom(guard);
                return;
            }
            State next = self->m_s;
            // A microphone failure does not end the session: the status stays "connected" and the
            // user goes on listening.
            if (failure) {
                next.errorKind = kMicrophone;
                next.error = kListenOnlyAfterJoin;
            }
            // Busy is cleared in its own commit, then refresh sets muted from what the room
            // reports. The error survives, because refresh starts from a copy of the current
            // state.
            next.micBusy = false;
            self->commit(next);
            self->refresh();
        });
}

void VoiceStore::failJoin(quint64 generation, MediaRoom *room,
                          const std::optional<MediaError> &failure)
{
    if (generation != m_generation)
        return;
    // A failure with text gives the prefix followed by that text; no failure object or an empty
    // text gives the no-answer message.
    endInError(room, failure && !failure->message.isEmpty() ? kJoinFailed + failure->message
                                                            : kNoAnswer);
}

// The session is over without the user leaving: the room goes, the channel stays for a retry
// with the microphone off, and `message` says why.
void VoiceStore::endInError(MediaRoom *room, const QString &message)
{
    // Raised before anything else, so that pending callbacks and the signals of the teardown below
    // count as belonging to an older session. A second failure of the same join is dropped by the
    // check in failJoin.
    ++m_generation;
    m_refreshRoom = nullptr;
    m_room = nullptr;
    State next = m_s;
    next.status = QStringLiteral("error");
    next.muted = true;
    next.sharing = false;
    next.members = {};
    next.screenShares = {};
    next.micBusy = next.shareBusy = false;
    next.errorKind = kConnection;
    next.error = message;
    commit(next);
    clearSinks();
    // A dropped room is gone already; it only has to let go of what it holds.
    teardownRoom(room);
}

void VoiceStore::subscribe(quint64 generation, MediaRoom *room)
{
    // The handlers are not disconnected when a session ends. They carry the generation and room
    // they were made for, and fall silent once either is no longer current.
    const auto refreshIfCurrent = [this, generation, room] {
        if (isCurrent(generation, room))
            refresh();
    };
    connect(room, &MediaRoom::participantsChanged, this, refreshIfCurrent);
    connect(room, &MediaRoom::trackSubscribed, this,
            [this, generation, room](const QString &, const QString &trackSid, bool audio) {
                if (!isCurrent(generation, room))
                    return;
                // The sink is attached before the refresh, whose call to applyAudioSettings then
                // sets the playback gains. A video track needs no sink here and goes straight to
                // the refresh.
                if (audio)
                    addSink(room, trackSid);
                refresh();
            });
    connect(room, &MediaRoom::trackUnsubscribed, this,
            [this, generation, room](const QString &, const QString &trackSid) {
                if (!isCurrent(generation, room))
                    return;
                // The track's kind is not tested: a video track has no sink recorded, so nothing
                // is found to remove.
                removeSink(room, trackSid);
                refresh();
            });
    connect(room, &MediaRoom::reconnecting, this, [this, generation, room] {
        if (!isCurrent(generation, room))
            return;
        State next = m_s;
        // Members and shares stay as they were, while microphone, deafen and share toggles are
        // turned away until the status is "connected" again.
        next.status = QStringLiteral("reconnecting");
        commit(next);
    });
    connect(room, &MediaRoom::reconnected, this, [this, generation, room] {
        if (!isCurrent(generation, room))
            return;
        State next = m_s;
        // Committed before the refresh, because applyAudioSettings switches the output device only
        // while the status is "connected".
        next.status = QStringLiteral("connected");
        commit(next);
        refresh();
    });
    connect(room, &MediaRoom::deviceFailed, this, [this, generation, room](bool input) {
        if (!isCurrent(generation, room))
            return;
        setError(kMicrophone, input ? kMicOnFailed : kOutputFailed);
        refresh();
    });
    connect(room, &MediaRoom::disconnected, this,
            [this, generation, room](MediaRoom::DisconnectReason reason) {
                onDisconnected(generation, room, reason);
            });
}

void VoiceStore::onDisconnected(quint64 generation, MediaRoom *room,
                                MediaRoom::DisconnectReason reason)
{
    if (!isCurrent(generation, room))
        return;
    // The plain message also covers a drop while reconnecting. A duplicate identity takes
    // precedence even during the first connection, as it names the actual cause.
    QString message = kDropped;
    if (reason == MediaRoom::DisconnectReason::DuplicateIdentity)
        message = kDuplicateIdentity;
    else if (m_s.status == QLatin1String("connecting"))
        message = kDroppedWhileConnecting;
    endInError(room, message);
}

// ---- The snapshot

void VoiceStore::refresh()
{
    MediaRoom *room = m_refreshRoom;
    if (!room || !isCurrent(m_refreshGeneration, room))
        return;
    const QString localId = m_s.lastUser.value(QLatin1String("id")).toString();
    State next = m_s;
    QJsonArray members;
    QJsonArray shares;
    bool localMicrophone = false;
    bool localSharing = false;
    for (const voice::MediaParticipant &p : room->participants()) {
        const QString name = p.name.isEmpty() ? p.identity : p.name;
        members.append(QJsonObject{{QStringLiteral("id"), p.identity},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("isLocal"), p.identity == localId},
                                   {QStringLiteral("microphoneEnabled"), p.isMicrophoneEnabled},
                                   {QStringLiteral("speaking"),
                                    p.isSpeaking && p.isMicrophoneEnabled}});
        // A muted screen track is left out of the list, so views are offered no feed for it.
        if (p.screenShare && !p.screenShare->muted)
            shares.append(QJsonObject{{QStringLiteral("id"), p.screenShare->trackSid},
                                      {QStringLiteral("name"), name},
                                      {QStringLiteral("isLocal"), p.isLocal},
                                      {QStringLiteral("identity"), p.identity},
                                      {QStringLiteral("subscribed"), p.screenShare->subscribed}});
        if (p.isLocal) {
            localMicrophone = p.isMicrophoneEnabled;
            localSharing = p.isScreenShareEnabled;
        }
    }
    // When the room reports no permissions, the values already in the state are kept.
    if (const auto permissions = room->localPermissions()) {
        next.canPublish = permissions->canPublish;
        next.canListen = permissions->canSubscribe;
    }
    next.members = members;
    // With no local participant in the list, the user counts as muted and not sharing.
    next.muted = !localMicrophone;
    next.sharing = localSharing;
    next.screenShares = shares;
    commit(next);
    // Runs even when the commit found nothing new, since a change in the room's tracks need not
    // show in the state.
    applyAudioSettings();
}

// ---- Leaving and moving

void VoiceStore::leave()
{
    ++m_generation;
    MediaRoom *room = m_room;
    m_refreshRoom = nullptr;
    m_room = nullptr;
    // Starting from a blank state also forgets the last channel and user, so retry does nothing
    // after leaving, and it resets deafened and muted. The share options alone are carried over.
    State next;
    next.shareSettings = m_s.shareSettings;
    commit(next);
    clearSinks();
    teardownRoom(room);
}

void VoiceStore::retry()
{
    if (!m_s.lastChannel.isEmpty() && !m_s.lastUser.isEmpty())
        join(m_s.lastChannel, m_s.lastUser);
}

void VoiceStore::move(const QJsonValue &sourceIds, const QString &targetChannelId,
                      const MoveTarget &to)
{
    if (isIdle() || !sourceIds.isArray())
        return;
    // The last channel stands in when the session has no channel id; if both are empty there is
    // nothing to move.
    const QString session = m_s.channelId.isEmpty()
        ? m_s.lastChannel.value(QLatin1String("id")).toString()
        : m_s.channelId;
    if (session.isEmpty() || !sourceIds.toArray().contains(QJsonValue(session)))
        return;
    const QJsonObject target = to.channel ? to.channel(targetChannelId) : QJsonObject();
    // A target that is unknown or not a voice channel ends the session without navigation.
    if (target.isEmpty() || !records::isVoiceChannel(target)) {
        leave();
        return;
    }
    leave();
    // Must come after leave, which resets muted to false. The next join reads the flag as the
    // microphone's earlier state and therefore keeps it off.
    setMuted(true);
    if (to.navigate)
        to.navigate(QStringLiteral("/channels/") + targetChannelId);
}

void VoiceStore::clearError()
{
    setError(QString(), QString());
}

// ---- Microphone, playback and share

void VoiceStore::toggleMute()
{
    if (m_s.micBusy)
        return;
    // The permission is tested only for unmuting, so a user who loses the right to speak can still
    // turn the microphone off.
    if (m_s.muted && !m_s.canPublish) {
        setError(kMicrophone, kMayNotSpeak);
        return;
    }
    MediaRoom *room = m_room;
    if (!room || m_s.status != QLatin1String("connected")) {
        setError(kConnection, kMicWithoutRoom);
        return;
    }
    const quint64 generation = m_generation;
    // The target is the opposite of the present state: muted true asks the room to enable the
    // microphone. The flag itself is not flipped here; it changes in the refresh after the room
    // answers, so a failed switch leaves the real state showing.
    const bool on = m_s.muted;
    State next = m_s;
    next.micBusy = true;
    next.error.clear();
    next.errorKind.clear();
    commit(next);
    QPointer<VoiceStore> self(this);
    QPointer<MediaRoom> guard(room);
    room->setMicrophoneEnabled(
        on, voice::microphoneCaptureOptions(m_deps.preferences()), m_processor.get(),
        [self, generation, guard, on](const std::optional<MediaError> &failure) {
            // The answer belongs to a session that has ended, so its room is torn down again in
            // case the request reopened the microphone.
            if (!self || self->m_generation != generation) {
                teardownRoom(guard);
                return;
            }
            State next = self->m_s;
            if (failure) {
                next.errorKind = kMicrophone;
                next.error = on ? kMicOnFailed : kMicOffFailed;
            }
            next.micBusy = false;
            self->commit(next);
            self->refresh();
        });
}

void VoiceStore::toggleDeafen()
{
    if (m_s.status != QLatin1String("connected"))
        return;
    State next = m_s;
    // Works by playback gain alone and leaves the microphone and subscriptions as they are.
    next.deafened = !next.deafened;
    commit(next);
    applyAudioSettings();
}

void VoiceStore::applyAudioSettings()
{
    const Preferences preferences = m_deps.preferences();
    // Done before the room test, so the processor follows a changed volume even when no room is
    // current.
    if (m_processor)
        m_processor->setVolume(preferences.microphoneVolume);

    MediaRoom *room = m_room;
    if (!room)
        return;
    const QString device = preferences.outputDeviceId.isEmpty() ? QStringLiteral("default")
                                                                : preferences.outputDeviceId;
    // Refreshes come often, so the switch is asked for only when the room or the device differs
    // from the last request. A new room is asked again even for the same device.
    if (m_s.status == QLatin1String("connected") && room->offersOutputSwitch()
        && (m_outputRoom != room || m_outputDevice != device)) {
        // Recorded before the call, so a refresh during a pending switch does not ask twice. A
        // failed request stays recorded too and is not repeated until the room or device changes.
        m_outputRoom = room;
        m_outputDevice = device;
        QPointer<VoiceStore> self(this);
        QPointer<MediaRoom> guard(room);
        room->switchOutputDevice(device, [self, guard](const std::optional<MediaError> &failure) {
            if (failure && self && guard && self->m_room == guard)
                self->setError(kMicrophone, kOutputFailed);
        });
    }

    const bool silenced = m_s.deafened || !m_s.canListen;
    for (const voice::MediaParticipant &p : room->participants()) {
        if (p.isLocal)
            continue;
        // A participant without a stored volume plays at 100. The stored value is passed on as a
        // variant, leaving its interpretation to playbackGain.
        const QVariant userVolume = preferences.userVolumes.contains(p.identity)
            ? preferences.userVolumes.value(p.identity).toVariant()
            : QVariant(100);
        const double gain =
            audio::playbackGain(preferences.outputVolume, userVolume, silenced);
        for (const QString &trackSid : p.audioTracks)
            room->setTrackVolume(trackSid, gain);
    }
}

void VoiceStore::toggleShare()
{
    if (m_s.shareBusy)
        return;
    // Permission here, and capture support further down, are tested only when starting, so a
    // running share can be stopped whatever has changed since.
    if (!m_s.sharing && !m_s.canPublish) {
        setError(kScreen, kMayNotShare);
        return;
    }
    MediaRoom *room = m_room;
    if (!room || m_s.status != QLatin1String("connected")) {
        setError(kConnection, kShareWithoutRoom);
        return;
    }
    if (!m_s.sharing && !m_deps.canShare()) {
        setError(kScreen, kNoDisplayCapture);
        return;
    }
    const quint64 generation = m_generation;
    const bool starting = !m_s.sharing;
    State next = m_s;
    next.shareBusy = true;
    next.error.clear();
    next.errorKind.clear();
    commit(next);
    QPointer<VoiceStore> self(this);
    QPointer<MediaRoom> guard(room);
    room->setScreenShareEnabled(
        starting, screenShareParameters(m_s.shareSettings),
        [self, generation, guard, starting](const std::optional<MediaError> &failure) {
            if (!self || self->m_generation != generation) {
                teardownRoom(guard);
                return;
            }
            State next = self->m_s;
            if (failure) {
                next.errorKind = kScreen;
                if (!starting)
                    next.error = kStopShareFailed;
                else if (failure->name == QLatin1String("NotAllowedError")
                         || failure->name == QLatin1String("AbortError"))
                    next.error = kPickerRefused;
                else
                    next.error = kCaptureFailed;
            }
            next.shareBusy = false;
            self->commit(next);
            self->refresh();
        });
}

void VoiceStore::configureShare(bool open)
{
    State next = m_s;
    next.shareSettingsOpen = open;
    commit(next);
}

void VoiceStore::setShareSettings(const QJsonObject &options)
{
    State next = m_s;
    // The state takes the normalised result rather than the caller's object, so the views show the
    // same values as the storage holds.
    next.shareSettings = m_deps.storage ? storeShareOptions(*m_deps.storage, options)
                                        : normaliseShareOptions(options);
    commit(next);
}

// ---- Playback sinks

void VoiceStore::addSink(MediaRoom *room, const QString &trackSid)
{
    // A track announced twice is attached once, which matches the single detach made for each
    // entry.
    for (const Sink &sink : std::as_const(m_sinks))
        if (sink.room == room && sink.trackSid == trackSid)
            return;
    room->attachAudio(trackSid);
    m_sinks.append({room, trackSid});
}

void VoiceStore::removeSink(MediaRoom *room, const QString &trackSid)
{
    // Walks backwards because removing an entry shifts the ones after it, which a forward walk
    // would skip.
    for (qsizetype i = m_sinks.size() - 1; i >= 0; --i) {
        if (m_sinks[i].room == room && m_sinks[i].trackSid == trackSid) {
            room->detachAudio(trackSid);
            m_sinks.removeAt(i);
        }
    }
}

void VoiceStore::clearSinks()
{
    // The list is emptied before the first detach, so a call back into the store from there finds
    // no stale entries. Rooms deleted meanwhile read as null and are passed over.
    const QList<Sink> sinks = std::exchange(m_sinks, {});
    for (const Sink &sink : sinks)
        if (sink.room)
            sink.room->detachAudio(sink.trackSid);
}
