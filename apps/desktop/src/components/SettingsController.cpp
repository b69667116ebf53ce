/*
 * Backs the settings dialog for QML: it holds pending edits, checks them and passes them on to the
 * session, the API, the appearance record and the audio classes. setServices wires everything once
 * and ends in reset, which fills the pending profile from the signed-in user. Profile edits gather
 * in m_profile and leave through save, while a preference goes straight to Appearance and is read
 * back. The microphone test shares m_test, m_meter and m_level between toggleMicrophoneTest,
 * stopMicrophoneTest and the timer. The one status line is written through setStatus, apart from
 * reset, which clears it directly.
 */
#include "SettingsController.h"

#include "Services.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "platform/SystemNotifications.h"
#include "preferences/Appearance.h"
#include "voice/AudioEngine.h"
#include "voice/MicrophoneTest.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

SettingsController::SettingsController(QObject *parent) : QObject(parent)
{
    // The meter follows the display's pace while the test runs.
    m_meter.setInterval(16);
    // Each tick polls the test rather than being pushed a value, and levelChanged goes out just
    // for a new number, so a steady level costs the bindings nothing.
    connect(&m_meter, &QTimer::timeout, this, [this] {
        const int level = m_test ? m_test->level() : 0;
        if (level != m_level) {
            m_level = level;
            emit levelChanged();
        }
    });
}

// Closing the dialog frees the microphone.
SettingsController::~SettingsController()
{
    stopMicrophoneTest();
}

void SettingsController::componentComplete()
{
    // Services handed over before QML finished building the object are kept, and the engine's are
    // not looked up.
    if (m_services)
        return;
    if (QQmlEngine *engine = qmlEngine(this))
        setServices(Services::of(engine), SystemNotifications::of(engine));
}

// Takes effect once: the first non-null services win and later calls return at once, so the
// connections below are never doubled. The devices and the engine are in place before the closing
// reset tells QML to read the state.
void SettingsController::setServices(Services *services, SystemNotifications *notifications,
                                     AudioDevices *devices)
{
    if (m_services || !services)
        return;
    m_services = services;
    m_notifications = notifications;
    // Without devices from the caller the controller creates and owns the system's; those passed
    // in stay the caller's and are merely watched through a QPointer.
    if (!devices) {
        m_ownDevices = std::make_unique<SystemAudioDevices>();
        devices = m_ownDevices.get();
    }
    m_devices = devices;
    // An engine given through setAudioEngine beforehand has already created m_test, and must not
    // be replaced by the services' own.
    if (!m_test)
        setAudioEngine(services->audioEngine());
    connect(devices, &AudioDevices::changed, this, &SettingsController::readDevices);
    // Another person signed in while the dialog shows: start again from their profile.
    connect(&services->session(), &SessionStore::changed, this, [this] {
        // The id decides, not the whole record: a changed name or picture of the same user keeps
        // the unsaved edits in m_profile, while a different id, or an empty one after signing out,
        // discards them.
        const QString id = user().value(QLatin1String("id")).toString();
        if (id != m_userId)
            reset();
        else
            emit profileChanged(); // the stored user changed (a save): the preview follows
    });
    reset();
}

QObject *SettingsController::appearance() const
{
    return m_appearance;
}

void SettingsController::setAppearance(QObject *appearance)
{
    // An object of another type casts to null and so counts as clearing the property. The
    // preferences copy then keeps its last values, but setPreference refuses changes until an
    // Appearance is set again.
    auto *typed = qobject_cast<Appearance *>(appearance);
    if (m_appearance == typed)
        return;
    m_appearance = typed;
    if (m_appearance)
        m_preferences = m_appearance->loadPreferences();
    emit appearanceChanged();
    emit preferencesChanged();
}

QJsonObject SettingsController::user() const
{
    return m_services ? m_services->session().user() : QJsonObject();
}

void SettingsController::reset()
{
    const QJsonObject self = user();
    // The id is remembered along with the pending values, so the session handler can tell whose
    // edits they are.
    m_userId = self.value(QLatin1String("id")).toString();
    m_profile = pendingFrom(self);
    // Without an Appearance there is nowhere to read from, so the copy stays as it is.
    if (m_appearance)
        m_preferences = m_appearance->loadPreferences();
    m_section = QStringLiteral("profile");
    m_status.clear();
    emit profileChanged();
    emit preferencesChanged();
    emit sectionChanged();
    emit statusChanged();
}

void SettingsController::setSection(const QString &section)
{
    static const QStringList kSections{QStringLiteral("profile"), QStringLiteral("appearance"),
                                       QStringLiteral("notifications"), QStringLiteral("voice"),
                                       QStringLiteral("shortcuts")};
    // An unknown name changes nothing, not even the status line.
    if (!kSections.contains(section))
        return;
    // Cleared before the comparison below, so choosing the section already shown still removes an
    // old message.
    setStatus({});
    if (m_section == section)
        return;
    // Another section frees the microphone.
    stopMicrophoneTest();
    m_section = section;
    // Read on entry, before sectionChanged, so the voice page finds current lists when it appears.
    if (section == QLatin1String("voice"))
        readDevices();
    emit sectionChanged();
}

void SettingsController::setStatus(const QString &status, bool aboutImage)
{
    // An empty line is never about an image. Both values are compared below, because the same text
    // moving to or from the image buttons changes imageStatus too.
    aboutImage = aboutImage && !status.isEmpty();
    if (m_status == status && m_statusAboutImage == aboutImage)
        return;
    m_status = status;
    m_statusAboutImage = aboutImage;
    emit statusChanged();
}

// ---- The profile

QJsonObject SettingsController::pendingFrom(const QJsonObject &user)
{
    // A key that is missing, null or not a string reads as empty and takes the fallback. A user
    // with just username "ana" gets displayName "ana", nameFont "system" and an empty bio.
    const auto text = [&user](const char *key, const QString &otherwise = {}) {
        const QString value = user.value(QLatin1String(key)).toString();
        return value.isEmpty() ? otherwise : value;
    };
    return {{QStringLiteral("displayName"), text("displayName", text("username"))},
            {QStringLiteral("nameFont"), text("nameFont", QStringLiteral("system"))},
            {QStringLiteral("nameColor"), text("nameColor", QStringLiteral("default"))},
            {QStringLiteral("profileAccent"), text("profileAccent", QStringLiteral("none"))},
            {QStringLiteral("nameEffect"), text("nameEffect", QStringLiteral("none"))},
            {QStringLiteral("bio"), text("bio")},
            {QStringLiteral("customStatus"), text("customStatus")},
            {QStringLiteral("avatar"), text("avatar")},
            {QStringLiteral("banner"), text("banner")}};
}

QJsonObject SettingsController::profileRequest(const QJsonObject &pending)
{
    // An empty status, avatar or banner is sent as an explicit null, while an empty displayName or
    // bio goes out as an empty string. With customStatus "" and bio "" the request holds null for
    // the first and "" for the second.
    const auto orNull = [&pending](const char *key) {
        const QString value = pending.value(QLatin1String(key)).toString();
        return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
    };
    const auto text = [&pending](const char *key) {
        return pending.value(QLatin1String(key)).toString();
    };
    return {{QStringLiteral("displayName"), text("displayName")},
            {QStringLiteral("bio"), text("bio")},
            {QStringLiteral("customStatus"), orNull("customStatus")},
            {QStringLiteral("avatar"), orNull("avatar")},
            {QStringLiteral("banner"), orNull("banner")},
            {QStringLiteral("nameFont"), text("nameFont")},
            {QStringLiteral("nameColor"), text("nameColor")},
            {QStringLiteral("nameEffect"), text("nameEffect")},
            {QStringLiteral("profileAccent"), text("profileAccent")}};
}

void SettingsController::setProfileField(const QString &field, const QVariant &value)
{
    // The table is also the list of fields that may be set here; -1 means no length limit. The
    // avatar and banner are not in it and are filled by chooseImage. Lengths are QString sizes in
    // UTF-16 units, so an emoji made of a surrogate pair uses two of the 50.
    static const QHash<QString, int> kLimits{{QStringLiteral("displayName"), 50},
                                             {QStringLiteral("customStatus"), 100},
                                             {QStringLiteral("bio"), 500},
                                             {QStringLiteral("nameFont"), -1},
                                             {QStringLiteral("nameColor"), -1},
                                             {QStringLiteral("nameEffect"), -1},
                                             {QStringLiteral("profileAccent"), -1}};
    const auto limit = kLimits.constFind(field);
    if (limit == kLimits.constEnd())
        return;
    QString text = value.toString();
    // The fields stop typing at their limit; a longer paste is cut there.
    if (*limit > 0 && text.size() > *limit)
        text.truncate(*limit);
    // Writing back the same text sends no signal, which keeps a field bound both ways from
    // notifying itself again.
    if (m_profile.value(field).toString() == text)
        return;
    m_profile.insert(field, text);
    emit profileChanged();
}

// Goes by the leading signature bytes and not by the file's name, so a renamed file is still
// recognised by its content.
QString SettingsController::imageType(const QByteArray &head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (head.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    // RIFF is a container shared with other formats: four bytes of tag, four of size, then the
    // form name at offset 8. Hence at least 12 bytes are needed to tell WebP from, say, a WAV
    // file.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return {};
}

QUrl SettingsController::pictureFolder()
{
    // The platform may name a pictures folder that was never created, so it must exist as well.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QUrl::fromLocalFile(!pictures.isEmpty() && QDir(pictures).exists() ? pictures
                                                                               : QDir::homePath());
}

// Checks run from cheap to costly: the slot name, opening, the type, the size, then the content.
// Each refusal leaves the pending image as it was.
void SettingsController::chooseImage(const QString &which, const QUrl &file)
{
    if (which != QLatin1String("avatar") && which != QLatin1String("banner"))
        return;
    // A URL without the file scheme is used as a plain path.
    QFile chosen(file.isLocalFile() ? file.toLocalFile() : file.toString());
    if (!chosen.open(QIODevice::ReadOnly)) {
        setStatus(QStringLiteral("Não foi possível ler a imagem escolhida."), true);
        return;
    }
    // peek does not move the read position, so the read below still begins at the first byte; 16
    // bytes cover the longest signature, which needs 12.
    const QString type = imageType(chosen.peek(16));
    if (type.isEmpty()) {
        setStatus(QStringLiteral("Escolha PNG, JPG, WebP ou GIF."), true);
        return;
    }
    if (chosen.size() > kMaxImageBytes) {
        setStatus(QStringLiteral("A imagem deve ter no máximo 1,5 MB."), true);
        return;
    }
    // The size reported above may differ from what is read, for instance when the file grows
    // meanwhile. Asking for one byte more than allowed shows this without loading the rest:
    // 1,500,000 bytes pass, 1,500,001 are refused.
    const QByteArray content = chosen.read(kMaxImageBytes + 1);
    if (content.size() > kMaxImageBytes) {
        setStatus(QStringLiteral("A imagem deve ter no máximo 1,5 MB."), true);
        return;
    }
    // A refusal of an earlier file no longer applies.
    if (m_statusAboutImage)
        setStatus({});
    // Base64 turns every 3 bytes into 4 characters, so an image at the limit becomes 2,000,000
    // characters of text in the profile and in the request.
    m_profile.insert(which, QStringLiteral("data:") + type + QStringLiteral(";base64,")
                                + QString::fromLatin1(content.toBase64()));
    emit profileChanged();
}

void SettingsController::save()
{
    // One save at a time: a second call while m_saving is set does nothing.
    if (!m_services || m_saving)
        return;
    m_saving = true;
    emit savingChanged();
    setStatus({});
    const quint64 generation = ++m_saveGeneration;
    // The lambda captures nothing on purpose: the closure is gone once the call returns, whereas
    // parameters are copied into the coroutine and survive the co_await. The request is built from
    // m_profile at this moment, so edits made while waiting are not part of it.
    [](QPointer<SettingsController> self, ApiClient *api, QJsonObject request,
       quint64 generation) -> QCoro::Task<> {
        const ApiResult result = co_await api->updateProfile(request);
        // The dialog may have been destroyed during the wait; self is then null and no member may
        // be touched.
        if (!self || generation != self->m_saveGeneration)
            co_return;
        const QJsonObject saved = result.body.value(QLatin1String("user")).toObject();
        // A successful reply without a user record counts as a failure, since there is nothing to
        // store.
        if (result.ok && !saved.isEmpty()) {
            self->m_services->session().updateUser(saved);
            self->setStatus(QStringLiteral("Perfil salvo com sucesso."));
        } else {
            // The server's own message is shown when a failed call brings one; otherwise the
            // general text is.
            self->setStatus(result.ok || result.error.isEmpty()
                                ? QStringLiteral("Não foi possível salvar.")
                                : result.error);
        }
        self->m_saving = false;
        emit self->savingChanged();
    }(this, &m_services->api(), profileRequest(m_profile), generation);
}

// ---- Preferences

void SettingsController::setPreference(const QString &field, const QVariant &value)
{
    // Just the keys already in the loaded copy are accepted, so a misspelt name is not passed on.
    if (!m_appearance || !m_preferences.contains(field))
        return;
    m_appearance->setPreference(field, value);
    // What was kept, after the record's own rules.
    m_preferences = m_appearance->loadPreferences();
    emit preferencesChanged();
}

void SettingsController::checkNotificationPermission()
{
    // Whether notifications are offered is asked first, so no permission is requested where they
    // do not exist.
    if (!m_notifications || !m_notifications->offered()) {
        setStatus(QStringLiteral("Notificações do sistema não estão disponíveis aqui."));
        return;
    }
    setStatus(m_notifications->requestPermission() == QLatin1String("granted")
                  ? QStringLiteral("Notificações permitidas.")
                  : QStringLiteral("Permissão de notificações não concedida."));
}

// ---- Sound devices

void SettingsController::readDevices()
{
    if (!m_devices)
        return;
    m_inputs = m_devices->inputs();
    m_outputs = m_devices->outputs();
    emit devicesChanged();
}

QVariantList SettingsController::deviceOptions(const QList<AudioDevices::Device> &devices,
                                               const QString &unnamed)
{
    QVariantList options{QVariantMap{{QStringLiteral("value"), QString()},
                                     {QStringLiteral("label"), QStringLiteral("Padrão do sistema")}}};
    // Counts the listed devices, named ones included, but not those without an id. A "Headset",
    // one without an id and one without a name give "Headset" and "Microfone 2" for the
    // microphones.
    int position = 0;
    for (const AudioDevices::Device &device : devices) {
        if (device.id.isEmpty())
            continue;
        ++position;
        options.append(QVariantMap{
            {QStringLiteral("value"), device.id},
            {QStringLiteral("label"),
             device.name.isEmpty() ? unnamed + QString::number(position) : device.name}});
    }
    return options;
}

// ---- The microphone test

void SettingsController::setAudioEngine(voice::AudioEngine *engine)
{
    // The running test ends while its object still exists, and the old engine's signal is cut
    // before the new one is connected, so losing a replaced engine cannot end a later test.
    stopMicrophoneTest();
    disconnect(m_engineLost);
    m_test = std::make_unique<voice::MicrophoneTest>(engine);
    // The tested microphone unplugged, or taken by the system, ends the test as a failure.
    if (engine)
        m_engineLost = connect(engine, &voice::AudioEngine::deviceLost, this,
                               [this](bool input, const QString &) {
                                   // Losing an output, or losing a microphone while no test runs,
                                   // is no concern of this dialog.
                                   if (!input || !testing())
                                       return;
                                   stopMicrophoneTest();
                                   setStatus(QStringLiteral("Não consegui acessar o microfone. "
                                                            "Verifique a permissão do Windows."));
                               });
}

bool SettingsController::testing() const
{
    return m_test && m_test->running();
}

void SettingsController::toggleMicrophoneTest()
{
    if (testing()) {
        stopMicrophoneTest();
        return;
    }
    setStatus({});
    const QString device = m_preferences.value(QStringLiteral("inputDeviceId")).toString();
    const double volume = m_preferences.value(QStringLiteral("microphoneVolume"), 100).toDouble();
    // A true result from start is the failure case here. Stopping then brings the test, the timer
    // and the level back to rest before the message is set.
    if (!m_test || m_test->start(device, volume)) {
        stopMicrophoneTest();
        setStatus(QStringLiteral("Não consegui acessar o microfone. Verifique a permissão do "
                                 "Windows."));
        return;
    }
    // Device names may only be known once the capture is allowed.
    readDevices();
    // The meter starts after the capture has succeeded, so it does not tick for a failed attempt.
    m_meter.start();
    emit testChanged();
}

// Can be called at any time, also with no test running; signals go out for what really changed.
void SettingsController::stopMicrophoneTest()
{
    m_meter.stop();
    // Remembered before stop, because afterwards testing() can no longer tell whether a test was
    // ended.
    const bool was = testing();
    if (m_test)
        m_test->stop();
    // With the timer stopped no further tick would bring the meter down, so it is zeroed here.
    if (m_level != 0) {
        m_level = 0;
        emit levelChanged();
    }
    if (was)
        emit testChanged();
}
