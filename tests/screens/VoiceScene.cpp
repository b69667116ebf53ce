/*
 * Plays the media side of a voice call from a script, without network or devices. VoiceScene holds
 * the people, the permissions and the outcome planned for each kind of operation; SceneRoom is the
 * room handed to the caller and answers from that state. A setter stores its value and lets the
 * room emit participantsChanged, after which participants() builds the list anew. Microphone,
 * share and output requests pass through answer, which queues them while held, or fails or applies
 * them on a later turn of the event loop.
 */
#include "VoiceScene.h"

#include "VideoFrames.h"

#include <QPainter>

#include <QTimer>

namespace {
// Long enough for the server to sign tokens with; it signs for a media server nobody runs.
const QByteArray kSecret = QByteArrayLiteral("screens-secret-long-enough-for-signing-tokens");
} // namespace

QStringList VoiceScene::serverArguments()
{
    // A closed port: the rooms here never dial it.
    return {QStringLiteral("--livekit-url"), QStringLiteral("ws://127.0.0.1:9"),
            QStringLiteral("--livekit-key"), QStringLiteral("screens")};
}

// A child process gets the environment as it stands at its start, so this has to run before the
// server is launched.
void VoiceScene::provideSecret()
{
    qputenv("VESKAR_LIVEKIT_SECRET", kSecret);
}

voice::MediaRoom *VoiceScene::createRoom()
{
    m_room = new SceneRoom(*this);
    return m_room;
}

void VoiceScene::setLocal(const QString &identity, const QString &name)
{
    m_localIdentity = identity;
    m_localName = name;
    changed();
}

void VoiceScene::setRemotes(const QList<Person> &people)
{
    m_remotes = people;
    changed();
}

void VoiceScene::setPermissions(bool canPublish, bool canSubscribe)
{
    m_permissions = voice::MediaPermissions{canPublish, canSubscribe};
    changed();
}

VoiceScene::Behaviour &VoiceScene::behaviour(Operation operation)
{
    switch (operation) {
    case Operation::Microphone:
        return m_microphone;
    case Operation::Share:
        return m_share;
    case Operation::Output:
        break;
    }
    return m_output;
}

void VoiceScene::hold(Operation operation)
{
    behaviour(operation).hold = true;
}

// The failure stays for later requests until succeed() clears it. It doesn't show while the
// operation is held, and requests let go by release() succeed even if a failure is set.
void VoiceScene::fail(Operation operation, const QString &name, const QString &message)
{
    behaviour(operation).failure =
        voice::MediaError{name, message.isEmpty() ? QStringLiteral("failed") : message};
}

void VoiceScene::succeed(Operation operation)
{
    behaviour(operation).failure.reset();
}

void VoiceScene::release()
{
    // The holds are lifted before the queue is run, so a request made from one of its callbacks
    // isn't queued again.
    for (Operation operation : {Operation::Microphone, Operation::Share, Operation::Output})
        behaviour(operation).hold = false;
    if (m_room)
        m_room->release();
}

void VoiceScene::dropConnection()
{
    if (m_room)
        emit m_room->disconnected(voice::MediaRoom::DisconnectReason::Other);
}

void VoiceScene::startReconnecting()
{
    if (m_room)
        emit m_room->reconnecting();
}

void VoiceScene::finishReconnecting()
{
    if (m_room)
        emit m_room->reconnected();
}

void VoiceScene::failDevice(bool input, const QString &message)
{
    if (m_room)
        emit m_room->deviceFailed(input, message);
}

void VoiceScene::changed()
{
    if (m_room)
        emit m_room->participantsChanged();
}

// ---- SceneRoom

void SceneRoom::answer(VoiceScene::Operation operation, std::function<void()> apply,
                       voice::MediaDone done)
{
    // After teardown, or without a scene, the request is dropped and done is never called.
    if (!m_scene || m_tornDown)
        return;
    // A copy, so a fail() or succeed() before the timer fires doesn't change the answer to a
    // request already made.
    const VoiceScene::Behaviour behaviour = m_scene->behaviour(operation);
    if (behaviour.hold) {
        m_waiting.append({std::move(apply), std::move(done)});
        return;
    }
    // The answer comes after the caller has returned and is discarded if the room is deleted
    // first. The state changes before done runs, so done can already read it through
    // participants(); a failure leaves the state as it was.
    QTimer::singleShot(0, this,
                       [this, behaviour, apply = std::move(apply), done = std::move(done)] {
                           if (behaviour.failure) {
                               done(behaviour.failure);
                               return;
                           }
                           apply();
                           done(std::nullopt);
                           emit participantsChanged();
                       });
}

void SceneRoom::release()
{
    // Emptied before the callbacks run, so a request they add goes to a new list and not into the
    // one being walked.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &w : waiting) {
        w.apply();
        w.done(std::nullopt);
    }
    if (!waiting.isEmpty())
        emit participantsChanged();
}

// Succeeds whatever it is given, and goes past answer(), so hold() and fail() don't affect
// connecting.
void SceneRoom::connect(const QString &, const QString &, voice::MediaDone done)
{
    QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
}

// A second call does nothing. Waiting requests are forgotten without an answer, and the deletion
// is deferred because the call may come from one of the room's own signals or callbacks.
void SceneRoom::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    m_waiting.clear();
    deleteLater();
}

void SceneRoom::setMicrophoneEnabled(bool on, const voice::MicrophoneCaptureOptions &,
                                     voice::MicrophoneGainProcessor *, voice::MediaDone done)
{
    answer(
        VoiceScene::Operation::Microphone, [this, on] { m_microphone = on; }, std::move(done));
}

void SceneRoom::setScreenShareEnabled(bool on, const ScreenShareParameters &, voice::MediaDone done)
{
    answer(
        VoiceScene::Operation::Share, [this, on] { m_sharing = on; }, std::move(done));
}

void SceneRoom::switchOutputDevice(const QString &, voice::MediaDone done)
{
    answer(
        VoiceScene::Operation::Output, [] {}, std::move(done));
}

QList<voice::MediaParticipant> SceneRoom::participants() const
{
    QList<voice::MediaParticipant> people;
    if (!m_scene)
        return people;
    voice::MediaParticipant me;
    me.identity = m_scene->m_localIdentity;
    me.name = m_scene->m_localName;
    me.isLocal = true;
    me.isMicrophoneEnabled = m_microphone;
    me.isScreenShareEnabled = m_sharing;
    if (m_sharing)
        me.screenShare =
            voice::MediaParticipant::ScreenShare{QStringLiteral("TR_local"), false, true};
    people.append(me);
    for (const VoiceScene::Person &p : m_scene->m_remotes) {
        voice::MediaParticipant other;
        other.identity = p.identity;
        other.name = p.name;
        other.isMicrophoneEnabled = p.microphone;
        other.isSpeaking = p.speaking;
        other.isScreenShareEnabled = p.sharing;
        // attachVideo compares against the same string, so the two must change together: identity
        // ana gives TR_screen_ana.
        if (p.sharing)
            other.screenShare = voice::MediaParticipant::ScreenShare{
                QStringLiteral("TR_screen_") + p.identity, false, p.shareSubscribed};
        people.append(other);
    }
    return people;
}

std::optional<voice::MediaError> SceneRoom::attachVideo(const QString &trackSid,
                                                       const std::shared_ptr<VideoFrames> &frames)
{
    if (!m_scene)
        return voice::MediaError{QStringLiteral("NotFoundError"), QStringLiteral("no scene")};
    // Falls back to the local name when no remote person matches, which covers TR_local and any
    // unknown id.
    QString owner = m_scene->m_localName;
    for (const VoiceScene::Person &p : m_scene->m_remotes) {
        if (trackSid != QStringLiteral("TR_screen_") + p.identity)
            continue;
        if (p.shareFails)
            return voice::MediaError{QStringLiteral("NotSupportedError"),
                                     QStringLiteral("no decoder")};
        owner = p.name;
    }
    // A spreadsheet on a dark desktop.
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(24, 28, 38));
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, 1920, 56), QColor(36, 42, 56));
    painter.setPen(QColor(226, 232, 240));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(QRect(32, 0, 1800, 56), Qt::AlignVCenter,
                     QStringLiteral("Planilha de gastos — março.ods · ") + owner);
    painter.fillRect(QRect(120, 120, 1680, 880), QColor(245, 247, 250));
    font.setPixelSize(22);
    painter.setFont(font);
    const QStringList rows{"Mercado", "Aluguel", "Internet", "Luz", "Água", "Gás", "Cinema",
                           "Jantar", "Farmácia", "Transporte", "Presente", "Total"};
    // Thirteen lines bound twelve rows, so r = 0 draws a line and no text. Row r sits above its
    // line: r = 1 fills y 120 to 186. The amounts come from r alone and are the same on each run:
    // r = 7 gives 959 % 900 + 40 = 99.
    for (int r = 0; r < 13; ++r) {
        painter.setPen(QColor(203, 213, 225));
        painter.drawLine(120, 120 + r * 66, 1800, 120 + r * 66);
        if (r == 0)
            continue;
        painter.setPen(QColor(30, 41, 59));
        painter.drawText(QRect(150, 120 + r * 66 - 66, 600, 66), Qt::AlignVCenter,
                         rows.value(r - 1));
        painter.drawText(QRect(1200, 120 + r * 66 - 66, 560, 66),
                         Qt::AlignVCenter | Qt::AlignRight,
                         QStringLiteral("R$ %1,00").arg((r * 137) % 900 + 40));
    }
    painter.fillRect(QRect(900, 200, 220, 700), QColor(6, 182, 212, 60));
    // The painter has to let go of the image before it is handed on.
    painter.end();
    frames->present(picture);
    return std::nullopt;
}

std::optional<voice::MediaPermissions> SceneRoom::localPermissions() const
{
    return m_scene ? m_scene->m_permissions : std::nullopt;
}
