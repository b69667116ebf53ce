#include "VoiceStore.h"

#include "api/Records.h"

VoiceStore::VoiceStore(QObject *parent) : QObject(parent) {}

void VoiceStore::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    emit changed();
}

void VoiceStore::leave()
{
    ++m_generation;
    const bool wasIdle = isIdle() && m_channelId.isEmpty() && m_lastChannel.isEmpty()
        && !m_muted && !m_deafened && m_error.isEmpty() && !m_shareSettingsOpen;
    m_channelId.clear();
    m_channelName.clear();
    m_lastChannel = {};
    m_lastUser = {};
    m_status = QStringLiteral("idle");
    m_muted = m_deafened = m_sharing = false;
    m_members = {};
    m_screenShares = {};
    m_micBusy = m_shareBusy = false;
    m_error.clear();
    m_errorKind.clear();
    m_canPublish = m_canListen = true;
    m_shareSettingsOpen = false;
    if (!wasIdle)
        emit changed();
}

void VoiceStore::clearError()
{
    if (m_error.isEmpty() && m_errorKind.isEmpty())
        return;
    m_error.clear();
    m_errorKind.clear();
    emit changed();
}

void VoiceStore::configureShare(bool open)
{
    if (open == m_shareSettingsOpen)
        return;
    m_shareSettingsOpen = open;
    emit changed();
}

void VoiceStore::move(const QJsonValue &sourceIds, const QString &targetChannelId,
                      const MoveTarget &to)
{
    if (isIdle() || !sourceIds.isArray())
        return;
    const QString session =
        m_channelId.isEmpty() ? m_lastChannel.value(QLatin1String("id")).toString() : m_channelId;
    if (session.isEmpty() || !sourceIds.toArray().contains(QJsonValue(session)))
        return;
    const QJsonObject target = to.channel ? to.channel(targetChannelId) : QJsonObject();
    if (target.isEmpty() || !records::isVoiceChannel(target)) {
        leave();
        return;
    }
    leave();
    setMuted(true);
    if (to.navigate)
        to.navigate(QStringLiteral("/channels/") + targetChannelId);
}
