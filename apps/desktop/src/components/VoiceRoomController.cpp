/*
 * Joins the voice channel on show and turns the voice session into what the call view draws.
 * Services arrive once; from then on a change of the voice session, the signed-in user or the user
 * records runs refresh(), which rebuilds both list models and then emits a single changed(). The
 * pill, the subtitle and the error panel are not stored: their getters read the voice session when
 * asked, so they depend on that signal. A join needs a completed component, services, a channel id
 * and a user id, and joinIfNeeded() does nothing until it finds all four.
 */
#include "VoiceRoomController.h"

#include "Services.h"
#include "api/SessionStore.h"
#include "stores/ChatStore.h"
#include "stores/UiStore.h"
#include "voice/VoiceStore.h"

#include <QQmlEngine>

namespace {

// A missing or non-string value gives an empty string, so callers test for absence with isEmpty()
// alone.
QString text(const QJsonObject &record, QLatin1String key)
{
    return record.value(key).toString();
}

} // namespace

// The field lists name the keys that refresh() writes into a tile and that screensOf() fills for a
// pending screen, so a new field has to be added in both places.
VoiceRoomController::VoiceRoomController(QObject *parent)
    : QObject(parent),
      m_tiles(new RecordListModel({QStringLiteral("id"), QStringLiteral("name"),
                                   QStringLiteral("user"), QStringLiteral("isLocal"),
                                   QStringLiteral("microphoneEnabled"), QStringLiteral("speaking"),
                                   QStringLiteral("status")},
                                  {QStringLiteral("id")}, this)),
      m_screens(new RecordListModel({QStringLiteral("id"), QStringLiteral("name"),
                                     QStringLiteral("isLocal"), QStringLiteral("identity"),
                                     QStringLiteral("hasTrack")},
                                    {QStringLiteral("id")}, this))
{
}

// Only an expanded call is undone here. A window put in full screen by other means is left alone,
// because the flag in the UI store is what gets tested.
VoiceRoomController::~VoiceRoomController()
{
    // Leaving the view ends the expanded call; the call itself goes on.
    if (!m_services || !m_services->ui().callExpanded())
        return;
    m_services->ui().setCallExpanded(false);
    // The window operations belong to someone else and may already be destroyed; the QPointer then
    // reads as null.
    if (m_operations)
        m_operations->setFullscreen(false);
}

void VoiceRoomController::componentComplete()
{
    // Services given earlier through setServices() are kept, and the engine's are looked up only
    // to fill the gap.
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
    // Set before the call below, which returns while the flag is false. The flag also keeps
    // setChannel() from joining while QML is still assigning the initial properties.
    m_complete = true;
    joinIfNeeded();
}

void VoiceRoomController::setServices(Services *services, VoiceStore *voice)
{
    // Works once: a second call, or a null one, changes nothing, so the connections below are
    // never doubled.
    if (m_services || !services)
        return;
    m_services = services;
    // Set together with m_services, which is why the other methods test only m_services before
    // they dereference the voice session through call().
    m_voice = voice ? voice : &services->voice();
    connect(m_voice, &VoiceStore::changed, this, &VoiceRoomController::refresh);
    // A session change may bring another user, which alters the local tile and may also call for a
    // new join.
    connect(&services->session(), &SessionStore::changed, this, [this] {
        refresh();
        joinIfNeeded();
    });
    connect(&services->ui(), &UiStore::changed, this, &VoiceRoomController::expandedChanged);
    // A user record that arrives or changes reaches the tiles.
    RecordListModel *users = services->chat().usersModel();
    // Tiles hold a copy of the user record, not a reference, so each way the model can change has
    // to rebuild them.
    connect(users, &QAbstractItemModel::dataChanged, this, &VoiceRoomController::refresh);
    connect(users, &QAbstractItemModel::rowsInserted, this, &VoiceRoomController::refresh);
    connect(users, &QAbstractItemModel::rowsRemoved, this, &VoiceRoomController::refresh);
    connect(users, &QAbstractItemModel::modelReset, this, &VoiceRoomController::refresh);
    refresh();
}

void VoiceRoomController::setChannel(const QVariant &channel)
{
    // A value that is not a map becomes an empty object, which clears the name and joins nothing.
    // The comparison is by content, so assigning an equal record again emits no signal.
    const QJsonObject next = QJsonObject::fromVariantMap(channel.toMap());
    if (next == m_channel)
        return;
    m_channel = next;
    emit channelChanged();
    joinIfNeeded();
}

QString VoiceRoomController::channelName() const
{
    return text(m_channel, QLatin1String("name"));
}

void VoiceRoomController::setOperations(WindowOperations *operations)
{
    if (m_operations == operations)
        return;
    m_operations = operations;
    emit operationsChanged();
}

// Decides by the pair of channel id and user id, not by the whole record. After a join to "c1" as
// "u1", a renamed "c1" updates the channel name but does not join again; "c2", or another user on
// "c1", does.
void VoiceRoomController::joinIfNeeded()
{
    if (!m_complete || !m_services)
        return;
    const QJsonObject user = m_services->session().user();
    const QString userId = text(user, QLatin1String("id"));
    const QString channelId = text(m_channel, QLatin1String("id"));
    if (userId.isEmpty() || channelId.isEmpty())
        return;
    if (channelId == m_joinedChannel && userId == m_joinedUser)
        return;
    // The pair is stored before the join starts, so if this method is entered again meanwhile it
    // finds the pair taken and returns.
    m_joinedChannel = channelId;
    m_joinedUser = userId;
    // The session keeps a call to this very channel that is running or on its way.
    call().join(m_channel, user);
}

// ---- What the view shows

QJsonArray VoiceRoomController::screensOf(const QJsonArray &screenShares, bool sharing)
{
    // Each feed keeps its own fields and gains hasTrack, copied from "subscribed"; a feed without
    // that field counts as having no track.
    QJsonArray shown;
    for (const QJsonValue &value : screenShares) {
        QJsonObject feed = value.toObject();
        feed.insert(QStringLiteral("hasTrack"), feed.value(QLatin1String("subscribed")).toBool());
        shown.append(feed);
    }
    // Covers the time when sharing is on but no feed is listed yet. An empty list with sharing
    // true gives one "local-pending" record without a track; as soon as the list holds any feed,
    // the placeholder is gone.
    if (shown.isEmpty() && sharing)
        shown.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("local-pending")},
                                 {QStringLiteral("name"), QStringLiteral("Você")},
                                 {QStringLiteral("isLocal"), true},
                                 {QStringLiteral("identity"), QString()},
                                 {QStringLiteral("hasTrack"), false}});
    return shown;
}

QString VoiceRoomController::statusLine(const QString &status, bool local, bool microphoneOn,
                                        bool speaking)
{
    // The microphone is tested first, so a local member with it off reads "Microfone desativado"
    // and not "Você". Speaking matters only for remote members.
    if (status == QLatin1String("connected")) {
        if (!microphoneOn)
            return QStringLiteral("Microfone desativado");
        if (local)
            return QStringLiteral("Você");
        return speaking ? QStringLiteral("Falando agora") : QStringLiteral("Ouvindo");
    }
    if (status == QLatin1String("connecting"))
        return QStringLiteral("Estabelecendo conexão");
    if (status == QLatin1String("reconnecting"))
        return QStringLiteral("Reconectando à voz");
    return QStringLiteral("Sem conexão");
}

void VoiceRoomController::refresh()
{
    if (!m_services)
        return;
    const VoiceStore &voice = call();
    const QJsonObject self = m_services->session().user();
    QList<QJsonObject> tiles;
    for (const QJsonValue &value : voice.members()) {
        const QJsonObject member = value.toObject();
        const QString id = text(member, QLatin1String("id"));
        const bool local = member.value(QLatin1String("isLocal")).toBool();
        QString name;
        QJsonObject user;
        if (local) {
            // The local tile takes its name from the session's user, not from the member record:
            // displayName, then username, then "Você".
            user = self;
            name = text(self, QLatin1String("displayName"));
            if (name.isEmpty())
                name = text(self, QLatin1String("username"));
            if (name.isEmpty())
                name = QStringLiteral("Você");
        } else {
            name = text(member, QLatin1String("name"));
            // A user the chat store does not know comes back empty and is passed to the view as
            // null below.
            user = m_services->chat().user(id);
        }
        const bool microphone = member.value(QLatin1String("microphoneEnabled")).toBool();
        // A muted member never counts as speaking, even if the voice session still reports it.
        const bool speaking = member.value(QLatin1String("speaking")).toBool() && microphone;
        // The status is the whole session's, so while it is reconnecting every tile shows the same
        // "Reconectando à voz".
        tiles.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("user"), user.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(user)},
            {QStringLiteral("isLocal"), local},
            {QStringLiteral("microphoneEnabled"), microphone},
            {QStringLiteral("speaking"), speaking},
            {QStringLiteral("status"), statusLine(voice.status(), local, microphone, speaking)}});
    }
    // Both models are filled before changed() goes out, so its handlers find the tiles and screens
    // of the same state as the getters.
    m_tiles->setRecords(tiles);
    QList<QJsonObject> screens;
    for (const QJsonValue &value : screensOf(voice.screenShares(), voice.sharing()))
        screens.append(value.toObject());
    m_screens->setRecords(screens);
    emit changed();
}

bool VoiceRoomController::connected() const
{
    return m_services && call().status() == QLatin1String("connected");
}

QString VoiceRoomController::pillText() const
{
    if (!m_services)
        return QStringLiteral("Desconectado");
    const VoiceStore &voice = call();
    const QString &status = voice.status();
    if (status == QLatin1String("connecting"))
        return QStringLiteral("Conectando…");
    if (status == QLatin1String("reconnecting"))
        return QStringLiteral("Reconectando…");
    // A microphone error while muted means there is no microphone in the call. The same error
    // while unmuted keeps the plain "Conectado", since the microphone is still on.
    if (status == QLatin1String("connected"))
        return voice.errorKind() == QLatin1String("microphone") && voice.muted()
                   ? QStringLiteral("Conectado sem microfone")
                   : QStringLiteral("Conectado");
    if (status == QLatin1String("error"))
        return QStringLiteral("Voz indisponível");
    return QStringLiteral("Desconectado");
}

// Connecting and reconnecting stay neutral, like no call at all. A call connected without a
// microphone is still green; only the pill's text tells the difference.
QString VoiceRoomController::pillTone() const
{
    if (!m_services)
        return QStringLiteral("neutral");
    const QString status = call().status();
    if (status == QLatin1String("connected"))
        return QStringLiteral("green");
    if (status == QLatin1String("error"))
        return QStringLiteral("red");
    return QStringLiteral("neutral");
}

QString VoiceRoomController::subtitle() const
{
    if (!connected())
        return QStringLiteral("Aguardando conexão de voz");
    // One member gives "1 pessoa conectada"; any other count, zero included, takes the plural.
    const qsizetype count = call().members().size();
    return QString::number(count) + QLatin1Char(' ')
           + (count == 1 ? QStringLiteral("pessoa conectada")
                         : QStringLiteral("pessoas conectadas"));
}

// ---- The error panel

bool VoiceRoomController::errorShown() const
{
    // The error's text decides, not its kind, so a failure of no kind still opens the panel.
    return m_services && !call().error().isEmpty();
}

// How the panel looks for each kind of failure; a connection failure, or one of no kind, last.
VoiceRoomController::ErrorLook VoiceRoomController::errorLook() const
{
    const QString kind = m_services ? call().errorKind() : QString();
    if (kind == QLatin1String("microphone"))
        return {QStringLiteral("amber"), QStringLiteral("micOff"),
                QStringLiteral("Verifique o microfone")};
    if (kind == QLatin1String("screen"))
        return {QStringLiteral("accent"), QStringLiteral("video"),
                QStringLiteral("Compartilhamento de tela")};
    return {QStringLiteral("red"), QStringLiteral("volume"),
            QStringLiteral("Não foi possível conectar à voz")};
}

QString VoiceRoomController::errorText() const
{
    return m_services ? call().error() : QString();
}

QString VoiceRoomController::errorAction() const
{
    if (!m_services)
        return {};
    const VoiceStore &voice = call();
    // Waiting takes precedence over the kind of error, so the label never offers an action that
    // runErrorAction() would refuse.
    if (!errorActionEnabled())
        return QStringLiteral("Aguarde…");
    // The label follows the present state because the action toggles it: muted offers to activate,
    // unmuted offers to mute.
    if (voice.errorKind() == QLatin1String("microphone"))
        return voice.muted() ? QStringLiteral("Tentar ativar") : QStringLiteral("Tentar mutar");
    if (voice.errorKind() == QLatin1String("screen"))
        return voice.sharing() ? QStringLiteral("Tentar parar")
                               : QStringLiteral("Tentar compartilhar");
    return QStringLiteral("Tentar novamente");
}

bool VoiceRoomController::errorActionEnabled() const
{
    if (!m_services)
        return false;
    const VoiceStore &voice = call();
    // A pending microphone or sharing change blocks the action whatever the error's kind.
    // "connecting" blocks it too, but "reconnecting" does not.
    return !voice.micBusy() && !voice.shareBusy() && voice.status() != QLatin1String("connecting");
}

bool VoiceRoomController::errorDismissable() const
{
    const QString kind = m_services ? call().errorKind() : QString();
    // Microphone and screen errors can be put away. For a connection failure, or one of no kind,
    // the panel offers only the retry.
    return kind == QLatin1String("microphone") || kind == QLatin1String("screen");
}

void VoiceRoomController::runErrorAction()
{
    // Tested again because QML can call this method whatever the button's state.
    if (!m_services || !errorActionEnabled())
        return;
    VoiceStore &voice = call();
    const QString kind = voice.errorKind();
    if (kind == QLatin1String("microphone"))
        voice.toggleMute();
    else if (kind == QLatin1String("screen"))
        voice.configureShare(true);
    else
        voice.retry();
}

void VoiceRoomController::dismissError()
{
    if (m_services && errorDismissable())
        call().clearError();
}

// ---- Actions of the view

bool VoiceRoomController::expanded() const
{
    return m_services && m_services->ui().callExpanded();
}

void VoiceRoomController::setExpanded(bool expanded)
{
    if (!m_services)
        return;
    // The window goes first and the shared flag follows only if it agreed, so a refused full
    // screen does not leave the view laid out as expanded.
    if (!m_operations || !m_operations->setFullscreen(expanded)) {
        setLocalError(
            QStringLiteral("Tela cheia indisponível neste ambiente. Você pode maximizar a janela."));
        return;
    }
    m_services->ui().setCallExpanded(expanded);
}

void VoiceRoomController::startAudio()
{
    voice::MediaRoom *room = m_services ? call().room() : nullptr;
    if (!room)
        return;
    // The answer may come after the view is gone, so the callback holds a guarded pointer instead
    // of using this directly.
    QPointer<VoiceRoomController> self(this);
    room->startAudio([self](const std::optional<voice::MediaError> &failure) {
        if (self && failure)
            self->setLocalError(
                QStringLiteral("O sistema bloqueou o áudio. Verifique as permissões."));
    });
}

void VoiceRoomController::hangUp()
{
    if (m_services)
        call().leave();
    // Emitted even without services, so the view's after-hang-up action still runs.
    emit hungUp();
}

void VoiceRoomController::setLocalError(const QString &text)
{
    if (m_localError == text)
        return;
    m_localError = text;
    emit localErrorChanged();
}
