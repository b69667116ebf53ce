/*
 * Holds the share options being edited in the panel apart from those in the voice store. Setters
 * go through edit, which normalises the working copy; act writes it to the store and toggles the
 * share. The store's change signal drives follow, which compares the open and sharing states with
 * the last ones seen to reload the copy or close the panel. What is enabled or locked is computed
 * from the store on each read.
 */
#include "ScreenShareSettingsController.h"

#include "Services.h"

#include <QLocale>
#include <QQmlEngine>

ScreenShareSettingsController::ScreenShareSettingsController(QObject *parent) : QObject(parent) {}

void ScreenShareSettingsController::componentComplete()
{
    // A store already assigned is kept; the engine's services are just the default.
    if (m_store)
        return;
    if (QQmlEngine *engine = qmlEngine(this))
        if (Services *services = Services::of(engine))
            setStore(&services->voice());
}

void ScreenShareSettingsController::setStore(VoiceStore *store)
{
    if (m_store == store)
        return;
    // Without this the previous store would go on calling follow, which reads the new one.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &VoiceStore::changed, this, &ScreenShareSettingsController::follow);
        // These values are the baseline for follow: a share already running when the store is set
        // does not count as just started.
        m_copy = m_store->shareSettings();
        m_wasOpen = m_store->shareSettingsOpen();
        m_wasSharing = m_store->sharing();
    }
    emit changed();
}

void ScreenShareSettingsController::follow()
{
    const bool open = m_store->shareSettingsOpen();
    const bool sharing = m_store->sharing();
    // Opening starts from the stored choice; closing forgets what was not used.
    if (open != m_wasOpen)
        m_copy = m_store->shareSettings();
    // Only the step from not sharing to sharing closes the panel, so it can be opened and stay
    // open during a running share.
    const bool started = open && sharing && !m_wasSharing;
    // Saved before the signal and configureShare, so that a nested call to follow sees the new
    // state and does not repeat the transition.
    m_wasOpen = open;
    m_wasSharing = sharing;
    emit changed();
    if (started)
        m_store->configureShare(false);
}

void ScreenShareSettingsController::edit(const std::function<void(QJsonObject &)> &change)
{
    if (choicesLocked())
        return;
    QJsonObject record = m_copy.toJson();
    change(record);
    // The comparison uses the normalised record, so a request that normalises to the current
    // options changes nothing and emits no signal.
    const ScreenShareOptions next = normaliseShareOptions(record);
    if (next == m_copy)
        return;
    m_copy = next;
    emit changed();
}

void ScreenShareSettingsController::setResolution(int resolution)
{
    edit([resolution](QJsonObject &r) { r[QStringLiteral("resolution")] = resolution; });
}

void ScreenShareSettingsController::setFps(int fps)
{
    edit([fps](QJsonObject &r) { r[QStringLiteral("fps")] = fps; });
}

void ScreenShareSettingsController::setAudio(bool audio)
{
    edit([audio](QJsonObject &r) { r[QStringLiteral("audio")] = audio; });
}

void ScreenShareSettingsController::setSurface(const QString &surface)
{
    edit([surface](QJsonObject &r) { r[QStringLiteral("surface")] = surface; });
}

void ScreenShareSettingsController::chooseQuality(int resolution, int fps)
{
    // One edit for both values normalises them as a pair and emits at most one signal.
    edit([resolution, fps](QJsonObject &r) {
        r[QStringLiteral("resolution")] = resolution;
        r[QStringLiteral("fps")] = fps;
    });
}

QString ScreenShareSettingsController::channelTitle() const
{
    const QString name = m_store ? m_store->channelName() : QString();
    return name.isEmpty() ? QStringLiteral("Compartilhamento de tela") : name;
}

bool ScreenShareSettingsController::locked() const
{
    return !m_store || m_store->status() != QLatin1String("connected") || !m_store->canPublish() ||
           m_store->shareBusy();
}

bool ScreenShareSettingsController::choicesLocked() const
{
    return locked() || sharing();
}

QString ScreenShareSettingsController::summary() const
{
    const ScreenShareParameters parameters = screenShareParameters(m_copy);
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    // Three significant digits with the Brazilian decimal comma: 2500000 bit/s reads "2,5".
    const QString megabits = brazil.toString(parameters.publish.maxBitrate / 1e6, 'g', 3);
    return QStringLiteral("Meta de até %1p · %2 FPS · vídeo até %3 Mb/s. A qualidade pode "
                          "diminuir conforme a conexão, a fonte e o computador. 720p/30 é a "
                          "opção mais leve.")
        .arg(m_copy.resolution)
        .arg(m_copy.fps)
        .arg(megabits);
}

QString ScreenShareSettingsController::error() const
{
    // Voice errors of other kinds are left out of this panel.
    if (!m_store || m_store->errorKind() != QLatin1String("screen"))
        return {};
    return m_store->error();
}

bool ScreenShareSettingsController::needsReconnect() const
{
    // Narrower than locked: a connected call that may not publish is locked but needs no
    // reconnect.
    return !m_store || m_store->status() != QLatin1String("connected");
}

QString ScreenShareSettingsController::actionLabel() const
{
    if (sharing())
        return QStringLiteral("Parar transmissão");
    return busy() ? QStringLiteral("Aguardando seleção…")
                  : QStringLiteral("Escolher fonte e transmitir");
}

bool ScreenShareSettingsController::actionEnabled() const
{
    // Stopping depends on busy alone, so a running share can still be stopped after the call loses
    // the right to publish.
    return sharing() ? !busy() : !locked();
}

void ScreenShareSettingsController::act()
{
    if (!m_store || !actionEnabled())
        return;
    // The options must be in the store before toggleShare starts the share. When stopping, the
    // stored choice is left as it is.
    if (!sharing())
        m_store->setShareSettings(m_copy.toJson());
    m_store->toggleShare();
}

void ScreenShareSettingsController::close()
{
    if (m_store)
        m_store->configureShare(false);
}
