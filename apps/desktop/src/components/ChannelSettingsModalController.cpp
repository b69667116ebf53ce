/*
 * Holds the state of the channel settings dialog: the general fields, and the permission records
 * per role that administrators can edit. Permission records are loaded when that tab is shown to
 * an administrator, changed locally by setPermission(), and sent by saveAsync(), which saves only
 * the current tab. Loads carry a generation number so that an outdated reply is dropped. While a
 * save runs, the tab, the role and the permission toggles are locked and closing is refused.
 */
#include "ChannelSettingsModalController.h"

#include "Notices.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "api/SessionStore.h"

#include <QJsonArray>
#include <QQmlEngine>

namespace {
const QString kSaveFailed = QStringLiteral("Não foi possível salvar.");
const QString kSaved = QStringLiteral("Alterações salvas.");
const QString kGeneral = QStringLiteral("general");
const QString kPermissions = QStringLiteral("permissions");
const QString kAdmin = QStringLiteral("admin");

// One toggle of the permissions tab. The key is the field name in the server's record; label and
// hint are UTF-8 text for display.
struct Permission
{
    const char *key;
    const char *label;
    const char *hint;
    bool textChannels; // shown for text channels, else for every other type
};

// In display order; "canView" applies to every channel.
const Permission kPermissionTable[] = {
    {"canView", "Ver canal", "Encontrar o canal e ler seu conteúdo.", true},
    {"canSendMessages", "Enviar mensagens e reações", "Participar de conversas neste canal.",
     true},
    {"canManageMessages", "Moderar mensagens", "Apagar mensagens de outras pessoas.", true},
    {"canConnect", "Entrar na voz", "Conectar e ouvir a chamada.", false},
    {"canSpeak", "Falar e transmitir", "Publicar microfone, vídeo e compartilhamento de tela.",
     false},
};

bool appliesTo(const Permission &permission, bool textChannel)
{
    // A text channel thus shows canView, canSendMessages and canManageMessages; a voice channel
    // shows canView, canConnect and canSpeak.
    return qstrcmp(permission.key, "canView") == 0 || permission.textChannels == textChannel;
}
} // namespace

ChannelSettingsModalController::ChannelSettingsModalController(QObject *parent) : QObject(parent)
{
}

void ChannelSettingsModalController::componentComplete()
{
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
    // QML assigns properties one at a time, so loading waits until all of them are set; otherwise
    // a request could go out before the channel is known.
    m_complete = true;
    loadIfShown();
}

void ChannelSettingsModalController::setServices(Services *services)
{
    if (m_services)
        m_services->disconnect(this);
    m_services = services;
    if (!services)
        return;
    // The role is stored before connecting, so the handler's first comparison is against the real
    // one.
    m_role = records::field(services->session().user(), "role");
    connect(&services->session(), &SessionStore::changed, this, [this] {
        const QString role = records::field(m_services->session().user(), "role");
        if (role == m_role)
            return;
        // This has to be read before m_role is replaced. Only gaining the role starts a load:
        // moderator to admin does, admin to member does not.
        const bool wasAdmin = isAdmin();
        m_role = role;
        emit roleChanged();
        emit stateChanged();
        if (!wasAdmin && isAdmin())
            loadIfShown();
    });
    emit roleChanged();
    emit stateChanged();
    // Without a QML engine (a test) the records load once services are given.
    if (!qmlEngine(this))
        m_complete = true;
    // Under QML this does nothing until componentComplete() has run, which then makes the same
    // call.
    loadIfShown();
}

void ChannelSettingsModalController::setChannel(const QVariant &channel)
{
    const QJsonObject record = QJsonObject::fromVariantMap(channel.toMap());
    if (record == m_channel)
        return;
    m_channel = record;
    // The fields start from the channel given at opening; later updates only retitle.
    if (!m_fieldsTaken && !record.isEmpty()) {
        // An empty record does not count as the opening channel, so the fields wait for the first
        // one with content.
        m_fieldsTaken = true;
        m_name = records::field(record, "name");
        m_topic = records::field(record, "topic");
        emit inputChanged();
    }
    emit channelChanged();
    emit stateChanged();
}

QString ChannelSettingsModalController::title() const
{
    return QStringLiteral("Configurar #") + records::field(m_channel, "name");
}

bool ChannelSettingsModalController::isAdmin() const
{
    return m_role == kAdmin;
}

QVariantList ChannelSettingsModalController::tabOptions() const
{
    QVariantList options{QVariantMap{{QStringLiteral("value"), kGeneral},
                                     {QStringLiteral("label"), QStringLiteral("Geral")}}};
    if (isAdmin())
        options.append(QVariantMap{{QStringLiteral("value"), kPermissions},
                                   {QStringLiteral("label"), QStringLiteral("Permissões")}});
    return options;
}

void ChannelSettingsModalController::setTab(const QString &tab)
{
    // Any unknown tab value becomes the general tab.
    const QString next = tab == kPermissions ? kPermissions : kGeneral;
    // Switching is refused during a save, so its result is reported on the tab it came from.
    if (m_saving || next == m_tab)
        return;
    m_tab = next;
    m_error.clear();
    m_status.clear();
    // A load still running belongs to the visit that just ended.
    ++m_loadGeneration;
    emit stateChanged();
    loadIfShown();
}

void ChannelSettingsModalController::setName(const QString &text)
{
    // The field's own limit, also for text that did not come through the field.
    const QString name = text.left(nameLimit());
    if (name == m_name)
        return;
    m_name = name;
    emit inputChanged();
    // canSave() depends on the name, so the state is announced as well. The topic has no part in
    // it, and setTopic() leaves this signal out.
    emit stateChanged();
}

void ChannelSettingsModalController::setTopic(const QString &text)
{
    const QString topic = text.left(topicLimit());
    if (topic == m_topic)
        return;
    m_topic = topic;
    emit inputChanged();
}

void ChannelSettingsModalController::setSelectedRole(const QString &role)
{
    // Only the values offered by roleOptions() are accepted; anything else leaves the selection
    // unchanged.
    bool known = false;
    for (const QVariant &entry : roleOptions())
        known = known || entry.toMap().value(QStringLiteral("value")).toString() == role;
    if (!known || m_saving || role == m_selectedRole)
        return;
    m_selectedRole = role;
    // The message spoke of the role selected before.
    m_status.clear();
    emit stateChanged();
}

QVariantList ChannelSettingsModalController::roleOptions()
{
    const auto option = [](const char *value, const char *label, const char *description) {
        QVariantMap entry{{QStringLiteral("value"), QLatin1String(value)},
                          {QStringLiteral("label"), QString::fromUtf8(label)}};
        // Without a description the key is absent from the entry, not empty.
        if (description)
            entry.insert(QStringLiteral("description"), QString::fromUtf8(description));
        return entry;
    };
    return {option("member", "Membros", nullptr), option("moderator", "Moderadores", nullptr),
            option("admin", "Administradores", "Acesso completo e protegido.")};
}

// Returns the position of the first record for the role, or -1 when there is none, as before the
// first load.
int ChannelSettingsModalController::recordIndex(const QString &role) const
{
    for (int i = 0; i < m_records.size(); ++i)
        if (records::field(m_records.at(i), "role") == role)
            return i;
    return -1;
}

bool ChannelSettingsModalController::hasRecord() const
{
    return recordIndex(m_selectedRole) >= 0;
}

QVariantList ChannelSettingsModalController::permissions() const
{
    QVariantList rows;
    // Everything that is not a voice channel is treated as a text channel here, and in
    // setPermission() too.
    const bool text = !records::isVoiceChannel(m_channel);
    for (const Permission &permission : kPermissionTable) {
        if (appliesTo(permission, text))
            rows.append(QVariantMap{{QStringLiteral("key"), QLatin1String(permission.key)},
                                    {QStringLiteral("label"), QString::fromUtf8(permission.label)},
                                    {QStringLiteral("hint"), QString::fromUtf8(permission.hint)}});
    }
    return rows;
}

QVariantMap ChannelSettingsModalController::selectedRecord() const
{
    const int index = recordIndex(m_selectedRole);
    return index < 0 ? QVariantMap() : m_records.at(index).toVariantMap();
}

bool ChannelSettingsModalController::togglesEnabled() const
{
    // The administrator record can be viewed but not changed; canSave() refuses it as well.
    return !m_saving && m_selectedRole != kAdmin;
}

QString ChannelSettingsModalController::note() const
{
    QString note = QStringLiteral("Sem “Ver canal”, as demais ações ficam bloqueadas. "
                                  "Administradores mantêm acesso completo. As regras são por "
                                  "cargo, não exceções individuais.");
    if (records::isVoiceChannel(m_channel))
        note += QStringLiteral(" Chamadas ativas são atualizadas pelo LiveKit; tokens antigos de "
                               "entrada podem valer por até 2 minutos.");
    return note;
}

bool ChannelSettingsModalController::canRetry() const
{
    // A missing record tells a failed load from a failed save: after a save error the record is
    // still there, and saving again is the way on.
    return m_tab == kPermissions && isAdmin() && !m_error.isEmpty() && !m_loading && !hasRecord();
}

bool ChannelSettingsModalController::canSave() const
{
    if (m_saving)
        return false;
    // A name of blanks only is refused, because the trimmed name is what gets sent.
    if (m_tab == kGeneral)
        return !m_name.trimmed().isEmpty();
    return !m_loading && hasRecord() && m_selectedRole != kAdmin && isAdmin();
}

QString ChannelSettingsModalController::saveLabel() const
{
    return m_saving ? QStringLiteral("Salvando…") : QStringLiteral("Salvar alterações");
}

// Changes only the local copy of the selected role's record; nothing reaches the server before
// save().
void ChannelSettingsModalController::setPermission(const QString &key, bool on)
{
    const int index = recordIndex(m_selectedRole);
    if (index < 0 || !togglesEnabled())
        return;
    const bool text = !records::isVoiceChannel(m_channel);
    // The key must belong to a toggle shown for this channel type: "canSpeak" on a text channel is
    // ignored, so no stray field enters the record.
    bool shown = false;
    for (const Permission &permission : kPermissionTable)
        shown = shown || (key == QLatin1String(permission.key) && appliesTo(permission, text));
    if (!shown)
        return;
    m_records[index].insert(key, on);
    emit stateChanged();
}

void ChannelSettingsModalController::retry()
{
    loadIfShown();
}

void ChannelSettingsModalController::requestClose()
{
    if (!m_saving)
        emit closeRequested();
}

void ChannelSettingsModalController::setError(const QString &error)
{
    m_error = error;
    emit stateChanged();
}

void ChannelSettingsModalController::loadIfShown()
{
    // All callers rely on this one gate, so they may call it at any time, in any order.
    if (m_complete && m_services && m_tab == kPermissions && isAdmin())
        loadRecords();
}

QCoro::Task<> ChannelSettingsModalController::loadRecords()
{
    QPointer<ChannelSettingsModalController> self(this);
    // Leaving the tab also advances the number. A first load takes 1, leaving makes it 2,
    // returning makes it 3 and the new load takes 4, so the late reply to 1 no longer matches.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.clear();
    emit stateChanged();

    const ApiResult result =
        co_await m_services->api().getChannelPermissions(records::field(m_channel, "id"));
    // The pointer is tested first because the generation is a member. A superseded load leaves
    // m_loading alone, as it may now belong to a newer one.
    if (!self || generation != m_loadGeneration)
        co_return;
    if (result.ok) {
        // Records as the server sent them; entries that are not records are passed over.
        m_records.clear();
        for (const QJsonValue &value : result.body.value(QLatin1String("permissions")).toArray())
            if (value.isObject())
                m_records.append(value.toObject());
    } else {
        // Records from an earlier successful load are kept when a later one fails.
        m_error = result.error;
    }
    m_loading = false;
    emit stateChanged();
}

void ChannelSettingsModalController::save()
{
    saveAsync();
}

QCoro::Task<> ChannelSettingsModalController::saveAsync()
{
    // canSave() is also false while a save runs, so a second call ends here.
    if (!m_services || !canSave())
        co_return;
    QPointer<ChannelSettingsModalController> self(this);
    QPointer<Services> services = m_services;
    // The choice is fixed before the await, and the reply is read by it.
    const bool general = m_tab == kGeneral;
    m_saving = true;
    m_error.clear();
    m_status.clear();
    emit stateChanged();

    const QString channelId = records::field(m_channel, "id");
    ApiResult result;
    // The record lookup needs no check of its own: canSave() has just confirmed that the selected
    // role has one. The record is sent whole, including fields the dialog does not show.
    if (general)
        result = co_await services->api().updateChannel(channelId, m_name.trimmed(),
                                                        m_topic.trimmed());
    else
        result = co_await services->api().updateChannelPermissions(
            channelId, m_records.at(recordIndex(m_selectedRole)));
    if (!self) {
        // The dialog went with its row (the channel left the list): refresh the list anyway.
        if (result.ok && services)
            services->notices().raiseChannelsRefresh();
        co_return;
    }
    // The flag is cleared before the signals, so that bindings reading canSave() see the finished
    // state.
    m_saving = false;
    if (result.ok) {
        // A permission save can succeed with a warning from the server, which then takes the place
        // of the usual confirmation text. Blanks alone count as no warning.
        const QString warning =
            general ? QString() : records::field(result.body, "warning").trimmed();
        m_status = warning.isEmpty() ? kSaved : warning;
        emit stateChanged();
        emit changed();
    } else {
        setError(result.error.isEmpty() ? kSaveFailed : result.error);
    }
}
