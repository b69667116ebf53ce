#pragma once

#include "voice/VoiceStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

// The voice dock's rules: what the status row, the three quick controls and the notice row show
// for the state of the voice session, and what each of them does. It keeps nothing of its own;
// every change of the session is a change here. The call view's control bar shows the same three
// controls, so they follow one set of rules.
class VoiceDockController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Made from the engine's services when not set.
    Q_PROPERTY(VoiceStore *store READ store WRITE setStore NOTIFY changed)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY changed)
    // The error state: the first line is red and still, and "Tentar" shows.
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // What the panel's border says: "error", "muted" or empty.
    Q_PROPERTY(QString alert READ alert NOTIFY changed)
    // The quick controls in their order. Each: key ("screen", "microphone", "playback"), icon,
    // label, name (the accessible one), enabled, busy, checkable, checked, opensDialog and tone
    // ("accent", "danger" or empty).
    Q_PROPERTY(QVariantList controls READ controls NOTIFY changed)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY changed)
    Q_PROPERTY(QString noticeIcon READ noticeIcon NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
public:
    explicit VoiceDockController(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    VoiceStore *store() const { return m_store; }
    void setStore(VoiceStore *store);

    QString statusWord() const;
    bool failed() const;
    QString alert() const;
    QVariantList controls() const;
    bool noticeShown() const;
    QString noticeIcon() const;
    QString noticeText() const;

    // A quick control by its key; nothing while it is disabled.
    Q_INVOKABLE void press(const QString &key);
    // The notice row: the settings for a microphone or output failure, the room otherwise.
    Q_INVOKABLE void activateNotice();

signals:
    void changed();
    // The host's two actions.
    void openRoom();
    void openSettings();

private:
    bool connected() const;

    QPointer<VoiceStore> m_store;
};
