/*
 * Turns the state of a VoiceStore into what the voice dock shows: a status word, an alert, three
 * controls and a notice. Nothing is cached: each getter reads the store when called, and the
 * store's changed signal is passed on as the one signal to read again. In the other direction,
 * press() and activateNotice() first check the same derived state, then call the store or ask for
 * a page to be opened.
 */
#include "VoiceDockController.h"

#include "Services.h"
#include "voice/VoiceStore.h"

#include <QQmlEngine>

namespace {
// The keys must match those press() compares with. Only "screen" is marked as opening a dialog.
QVariantMap control(const char *key, const QString &icon, const QString &label, const QString &name,
                    bool enabled, bool busy, bool checkable, bool checked, const char *tone)
{
    return {{QStringLiteral("key"), QString::fromLatin1(key)},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("label"), label},
            {QStringLiteral("name"), name},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("busy"), busy},
            {QStringLiteral("checkable"), checkable},
            {QStringLiteral("checked"), checked},
            {QStringLiteral("opensDialog"), QLatin1String(key) == QLatin1String("screen")},
            {QStringLiteral("tone"), QString::fromLatin1(tone)}};
}
} // namespace

VoiceDockController::VoiceDockController(QObject *parent) : QObject(parent) {}

void VoiceDockController::componentComplete()
{
    // A store set before completion takes precedence over the engine's.
    if (m_store)
        return;
    if (QQmlEngine *engine = qmlEngine(this))
        if (Services *services = Services::of(engine))
            setStore(&services->voice());
}

void VoiceDockController::setStore(VoiceStore *store)
{
    if (m_store == store)
        return;
    // Without this the former store would go on triggering updates here.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &VoiceStore::changed, this, &VoiceDockController::changed);
    // Also sent when the store becomes null, so that the dock drops the old values.
    emit changed();
}

bool VoiceDockController::connected() const
{
    return m_store && m_store->status() == QLatin1String("connected");
}

// The last word covers every other status and a missing store too; connected() is the strict test.
QString VoiceDockController::statusWord() const
{
    const QString status = m_store ? m_store->status() : QString();
    if (status == QLatin1String("connecting"))
        return QStringLiteral("CONECTANDO");
    if (status == QLatin1String("reconnecting"))
        return QStringLiteral("RECONECTANDO");
    if (status == QLatin1String("error"))
        return QStringLiteral("VOZ INDISPONÍVEL");
    return QStringLiteral("VOZ CONECTADA");
}

bool VoiceDockController::failed() const
{
    return m_store && m_store->status() == QLatin1String("error");
}

QString VoiceDockController::alert() const
{
    // A failure outranks muting, so a muted microphone in a failed call gives "error".
    if (failed())
        return QStringLiteral("error");
    if (m_store && m_store->muted())
        return QStringLiteral("muted");
    return {};
}

QVariantList VoiceDockController::controls() const
{
    if (!m_store)
        return {};
    // The labels below test the stronger condition first: a pending share shows "Aguarde…" even
    // while sharing, and someone who may not publish sees "Só ouvir" whether muted or not.
    const VoiceStore &s = *m_store;
    const bool live = connected();
    const QString screenLabel = s.shareBusy() ? QStringLiteral("Aguarde…")
                                : s.sharing() ? QStringLiteral("Transmitindo")
                                              : QStringLiteral("Tela");
    const QString microphoneLabel = !s.canPublish() ? QStringLiteral("Só ouvir")
                                    : s.muted()     ? QStringLiteral("Mudo")
                                                    : QStringLiteral("Microfone");
    // Every control needs a live connection. A running share keeps "screen" enabled even without
    // the right to publish, so it can still be configured, whereas the microphone needs that
    // right. Playback needs neither. The checked state means off: muted or deafened.
    return {
        control("screen", QStringLiteral("video"), screenLabel,
                s.sharing() ? QStringLiteral("Configurar transmissão")
                            : QStringLiteral("Compartilhar tela"),
                live && !s.shareBusy() && (s.canPublish() || s.sharing()), s.shareBusy(), false,
                false, s.sharing() ? "accent" : ""),
        control("microphone", s.muted() ? QStringLiteral("micOff") : QStringLiteral("mic"),
                microphoneLabel,
                s.muted() ? QStringLiteral("Ativar microfone")
                          : QStringLiteral("Desativar microfone"),
                live && !s.micBusy() && s.canPublish(), s.micBusy(), true, s.muted(),
                s.muted() ? "danger" : ""),
        control("playback",
                s.deafened() ? QStringLiteral("headphonesOff") : QStringLiteral("headphones"),
                s.deafened() ? QStringLiteral("Sem áudio") : QStringLiteral("Áudio"),
                s.deafened() ? QStringLiteral("Ativar áudio") : QStringLiteral("Desativar áudio"),
                live, false, true, s.deafened(), s.deafened() ? "danger" : ""),
    };
}

bool VoiceDockController::noticeShown() const
{
    // connected() is false without a store, so it has to come first to protect the access after
    // it.
    return connected() && !m_store->error().isEmpty();
}

QString VoiceDockController::noticeIcon() const
{
    // Any kind other than "screen" gets the microphone icon, as noticeText() does with its
    // wording.
    return m_store && m_store->errorKind() == QLatin1String("screen") ? QStringLiteral("video")
                                                                      : QStringLiteral("micOff");
}

QString VoiceDockController::noticeText() const
{
    return m_store && m_store->errorKind() == QLatin1String("screen")
               ? QStringLiteral("Revisar compartilhamento")
               : QStringLiteral("Revisar microfone");
}

void VoiceDockController::press(const QString &key)
{
    if (!m_store)
        return;
    // Looking the key up in the list applies the enabled rules shown in the dock: an unknown key,
    // or "microphone" while micBusy() holds, runs through the loop without effect.
    for (const QVariant &entry : controls()) {
        const QVariantMap c = entry.toMap();
        if (c.value(QStringLiteral("key")).toString() != key ||
            !c.value(QStringLiteral("enabled")).toBool())
            continue;
        // The screen control opens the share's configuration, also during a share; it does not
        // toggle sharing.
        if (key == QLatin1String("screen"))
            m_store->configureShare(true);
        else if (key == QLatin1String("microphone"))
            m_store->toggleMute();
        else if (key == QLatin1String("playback"))
            m_store->toggleDeafen();
        return;
    }
}

void VoiceDockController::activateNotice()
{
    // Past this check the store exists, is connected and has an error text.
    if (!noticeShown())
        return;
    // A microphone error leads to the settings; every other kind, "screen" included, leads to the
    // room.
    if (m_store->errorKind() == QLatin1String("microphone"))
        emit openSettings();
    else
        emit openRoom();
}
