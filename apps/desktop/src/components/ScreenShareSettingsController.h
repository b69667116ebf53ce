#pragma once

#include "voice/ScreenShareOptions.h"
#include "voice/VoiceStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The screen-share settings panel's rules. The panel edits a working copy of the session's share
// options: reset to the stored choice whenever the panel opens, dropped when it closes, and only
// written to the session when a share starts. It also decides what may change (nothing while the
// call cannot publish, is busy or is sharing) and closes itself once a share is running.
class ScreenShareSettingsController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Made from the engine's services when not set.
    Q_PROPERTY(VoiceStore *store READ store WRITE setStore NOTIFY changed)
    // The working copy.
    Q_PROPERTY(int resolution READ resolution WRITE setResolution NOTIFY changed)
    Q_PROPERTY(int fps READ fps WRITE setFps NOTIFY changed)
    Q_PROPERTY(bool audio READ audio WRITE setAudio NOTIFY changed)
    Q_PROPERTY(QString surface READ surface WRITE setSurface NOTIFY changed)
    // The intro card's title: the call's channel, or a generic one.
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY changed)
    // The call cannot start a share now: the start button is disabled.
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    // The source, the quality and the sound cannot change now.
    Q_PROPERTY(bool choicesLocked READ choicesLocked NOTIFY changed)
    Q_PROPERTY(bool sharing READ sharing NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    // The screen failure to show, empty when there is none.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool needsReconnect READ needsReconnect NOTIFY changed)
    // The primary button: "Parar transmissão" while sharing, else the start button.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY changed)
public:
    explicit ScreenShareSettingsController(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    VoiceStore *store() const { return m_store; }
    void setStore(VoiceStore *store);

    int resolution() const { return m_copy.resolution; }
    void setResolution(int resolution);
    int fps() const { return m_copy.fps; }
    void setFps(int fps);
    bool audio() const { return m_copy.audio; }
    void setAudio(bool audio);
    QString surface() const { return m_copy.surface; }
    void setSurface(const QString &surface);

    QString channelTitle() const;
    bool locked() const;
    bool choicesLocked() const;
    bool sharing() const { return m_store && m_store->sharing(); }
    bool busy() const { return m_store && m_store->shareBusy(); }
    QString summary() const;
    QString error() const;
    bool needsReconnect() const;
    QString actionLabel() const;
    bool actionEnabled() const;

    // A quality card: both values at once.
    Q_INVOKABLE void chooseQuality(int resolution, int fps);
    // The primary button: stops a running share, else stores the working copy and starts one.
    Q_INVOKABLE void act();
    // Every way of closing the panel.
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    void follow();
    void edit(const std::function<void(QJsonObject &)> &change);

    QPointer<VoiceStore> m_store;
    ScreenShareOptions m_copy;
    bool m_wasOpen = false;
    bool m_wasSharing = false;
};
