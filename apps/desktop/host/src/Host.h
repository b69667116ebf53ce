#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class KeyValueStorage;
class SecretStorage;
class Services;
class ErrorBoundary;
class WindowFrame;
class PictureCache;
class ScreenCapture;
class ScreenPicker;
namespace voice {
class AudioEngine;
class MediaClient;
}

// Owns the window "main" and the interface shown in it. The interface is one generation of
// services, QML engine and views; an interface error replaces it by the failure card, and
// reopening builds a fresh generation at the location the user was at.
class Host : public QObject
{
    Q_OBJECT
public:
    // The storages outlive every generation.
    Host(QString apiOrigin, KeyValueStorage &storage, SecretStorage &secrets,
         QObject *parent = nullptr);
    ~Host() override;

    // Creates and shows the window with the interface. On failure returns false with a reason.
    bool start(QString *error);

    // The view file of a route's screen, as the route area loads it; empty when the route has
    // no screen file of its own.
    static QUrl pageUrl(const QString &route);

    QQuickWindow *window() const { return m_window.get(); }
    Services *services() const { return m_services.get(); }
    QQmlEngine *engine() const { return m_engine.get(); }
    bool showingFailure() const { return m_failureItem != nullptr; }
    // The process-wide media client every interface generation's calls go through.
    void setAudioEngine(voice::AudioEngine *engine) { m_audio = engine; }
    void setMedia(voice::MediaClient *client, ScreenPicker *picker, ScreenCapture *capture)
    {
        m_media = client;
        m_picker = picker;
        m_capture = capture;
    }

public slots:
    // The failure card's "Reabrir o VESKAR".
    void reopen();

signals:
    void interfaceBuilt();
    void failureShown();

private:
    bool buildInterface(const QString &location, QString *error);
    // The two halves of buildInterface: the first makes the engine and services and starts
    // loading the views' types on the engine's loader thread; the second waits for them and
    // creates the views.
    void beginInterface(const QString &location);
    // Makes the engine and starts loading the views' types, unless that was done already.
    void loadViews();
    bool finishInterface(QString *error);
    void tearDownInterface();
    void showFailure();

    QString m_apiOrigin;
    KeyValueStorage &m_storage;
    SecretStorage &m_secrets;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<WindowFrame> m_frame;
    // Outlives the engines it serves.
    std::unique_ptr<PictureCache> m_pictures;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<ErrorBoundary> m_boundary;
    QPointer<QQuickItem> m_root;
    std::unique_ptr<QQmlComponent> m_rootLoading;
    std::unique_ptr<QQmlEngine> m_failureEngine;
    voice::MediaClient *m_media = nullptr;
    voice::AudioEngine *m_audio = nullptr;
    ScreenPicker *m_picker = nullptr;
    ScreenCapture *m_capture = nullptr;
    QPointer<QQuickItem> m_failureItem;
    QString m_lastLocation = QStringLiteral("/");
};

// The program's identity (organisation, name, version, desktop entry) and its pt-BR locale.
void setUpApplication();

// What the start-up benchmark changes of a start; the program itself uses the defaults.
struct StartOptions
{
    // Called once the window shows: the benchmark watches the frames from there.
    std::function<void(Host &)> started;
    // Another server than the one built in.
    QString apiOrigin;
    // The session's tokens from elsewhere than the system's keychain.
    std::function<std::unique_ptr<SecretStorage>()> secrets;
    // The media client calls go through, given the sound devices and the display capture; none
    // leaves calls unable to connect.
    std::function<std::unique_ptr<voice::MediaClient>(voice::AudioEngine *, ScreenCapture *)>
        mediaClient;
};

// The program: application set-up, storages, the window. Returns the exit code.
int runVeskar(int argc, char **argv, const StartOptions &options = {});
