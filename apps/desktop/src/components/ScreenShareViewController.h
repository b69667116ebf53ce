#pragma once

#include "VideoFrames.h"
#include "platform/WindowOperations.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <memory>

class Services;
class VoiceStore;
namespace voice {
class MediaRoom;
}

// One screen share on screen: attaches the feed's track to the viewer's video (again on "Tentar
// exibir"), follows whether the picture plays, and runs the viewer's own modes: expanded in the
// theater layer, the window's full screen (given back only when the viewer took it) and the
// floating window, which closes with its track.
class ScreenShareViewController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // A screens-list entry: id, name, isLocal, identity, hasTrack.
    Q_PROPERTY(QVariant feed READ feedValue WRITE setFeed NOTIFY feedChanged)
    Q_PROPERTY(WindowOperations *operations READ operations WRITE setOperations NOTIFY
                       operationsChanged)
    Q_PROPERTY(VideoSink *sink READ sink CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY feedChanged)
    Q_PROPERTY(bool isLocal READ isLocal NOTIFY feedChanged)
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY feedChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY videoChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY videoChanged)
    // "AO VIVO" or "CONECTANDO"
    Q_PROPERTY(QString badge READ badge NOTIFY videoChanged)
    Q_PROPERTY(bool placeholderShown READ placeholderShown NOTIFY videoChanged)
    Q_PROPERTY(QString placeholderTitle READ placeholderTitle NOTIFY videoChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY videoChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY videoChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY modeChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY modeChanged)
    Q_PROPERTY(bool floating READ floating NOTIFY modeChanged)
    Q_PROPERTY(QString error READ error NOTIFY modeChanged)
public:
    explicit ScreenShareViewController(QObject *parent = nullptr);
    ~ScreenShareViewController() override;

    void setVoice(VoiceStore *voice);
    void classBegin() override {}
    void componentComplete() override;

    QVariant feedValue() const { return m_feed.toVariantMap(); }
    void setFeed(const QVariant &feed);
    WindowOperations *operations() const { return m_operations; }
    void setOperations(WindowOperations *operations);
    VideoSink *sink() const { return m_sink; }

    QString title() const;
    bool isLocal() const;
    bool hasTrack() const;
    bool playing() const;
    bool failed() const { return m_failed; }
    QString badge() const;
    bool placeholderShown() const;
    QString placeholderTitle() const;
    QString placeholderText() const;
    QString sizeText() const;
    bool expanded() const { return m_expanded; }
    bool fullscreen() const { return m_fullscreen; }
    bool floating() const { return m_floating; }
    QString error() const { return m_error; }

    // "Tentar exibir": the track attached again.
    Q_INVOKABLE void showAgain();
    Q_INVOKABLE void expand();
    Q_INVOKABLE void enterFullscreen();
    // Collapses the viewer and gives back the full screen it took.
    Q_INVOKABLE void close();
    // "Janela flutuante": opens the floating window, or closes the open one.
    Q_INVOKABLE void toggleFloating();
    // The floating window could not be shown, or was closed by its own frame.
    Q_INVOKABLE void floatingFailed();
    Q_INVOKABLE void floatingClosed();

signals:
    void feedChanged();
    void operationsChanged();
    void videoChanged();
    void modeChanged();
    // The viewer collapsed: the keyboard focus goes back to its "Ampliar" button.
    void collapsed();

private:
    void attach();
    void detach();
    void exitFullscreen();
    void setError(const QString &text);

    QPointer<VoiceStore> m_voice;
    QPointer<WindowOperations> m_operations;
    VideoSink *m_sink;
    QJsonObject m_feed;
    // The track the video is attached to, and in which room.
    QPointer<voice::MediaRoom> m_room;
    QString m_attached;
    bool m_complete = false;
    bool m_failed = false;
    bool m_expanded = false;
    bool m_fullscreen = false;
    // The viewer put the window into full screen, and gives it back.
    bool m_tookFullscreen = false;
    bool m_floating = false;
    quint64 m_operation = 0;
    QString m_error;
};
