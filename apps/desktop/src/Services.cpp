/*
 * Builds the objects of one interface generation, wires them together and makes them reachable
 * from a QML engine. Construction follows the dependencies: tokens and requests first, then the
 * session, realtime and voice, and last the link that joins them. The voice store gets closures
 * instead of the objects themselves, so media and preferences are looked up at the time of use.
 * attach stores this object on the engine, and of reads it back for the QML singletons.
 */
#include "Services.h"

#include "Navigation.h"
#include "Notices.h"
#include "SessionLink.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenPicker.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"
#include "stores/UiStore.h"
#include "preferences/Preferences.h"
#include "voice/VoiceStore.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {
constexpr const char *kEngineProperty = "_veskarServices";
}

// Members are initialized in their declared order, so each may use only those declared before it.
// voiceDependencies runs before m_media is initialized; its closures therefore read m_media when
// called, never while being built.
Services::Services(QString apiOrigin, KeyValueStorage &storage, SecretStorage &secrets,
                   QString initialLocation, QObject *parent)
    : QObject(parent), m_storage(storage), m_secrets(secrets),
      m_notices(std::make_unique<Notices>(nullptr)),
      m_api(std::make_unique<ApiClient>(std::move(apiOrigin), storage, secrets, *m_notices)),
      m_session(std::make_unique<SessionStore>(*m_api, storage)),
      m_navigation(std::make_unique<Navigation>(std::move(initialLocation))),
      m_realtime(std::make_unique<RealtimeClient>(RealtimeClient::endpointFor(m_api->baseUrl()),
                                                  &m_api->tokens())),
      m_chat(std::make_unique<ChatStore>()), m_ui(std::make_unique<UiStore>()),
      m_voice(std::make_unique<VoiceStore>(voiceDependencies())),
      m_sessionLink(std::make_unique<SessionLink>(*m_session, *m_realtime, *m_notices, *m_voice,
                                                  *m_chat, *m_navigation))
{
    // Every applied change of the preferences reaches the call at once.
    connect(m_notices.get(), &Notices::preferencesChanged, m_voice.get(),
            &VoiceStore::applyAudioSettings);

    // A refused realtime "auth" renews through the request pipeline, one renewal at a time.
    m_realtime->setTokenRenewal([api = m_api.get()] { return api->renewSession(); });

    // Singletons handed to QML stay owned here.
    for (QObject *o : {static_cast<QObject *>(m_notices.get()), static_cast<QObject *>(m_api.get()),
                       static_cast<QObject *>(m_session.get()),
                       static_cast<QObject *>(m_navigation.get()),
                       static_cast<QObject *>(m_realtime.get()),
                       static_cast<QObject *>(m_chat.get()), static_cast<QObject *>(m_ui.get()),
                       static_cast<QObject *>(m_voice.get())})
        QJSEngine::setObjectOwnership(o, QJSEngine::CppOwnership);
}

void Services::setMedia(voice::MediaClient *client, ScreenPicker *picker, ScreenCapture *capture)
{
    m_media = client;
    m_screenPicker = picker;
    m_screenCapture = capture;
    // An object without a parent that reaches QML could otherwise be collected by the JavaScript
    // engine.
    if (picker)
        QJSEngine::setObjectOwnership(picker, QJSEngine::CppOwnership);
}

ScreenPicker &Services::screenPicker() const
{
    // Made on demand from a const getter, hence the mutable members; later calls return the same
    // object.
    if (!m_screenPicker) {
        m_ownPicker = std::make_unique<ScreenPicker>();
        QJSEngine::setObjectOwnership(m_ownPicker.get(), QJSEngine::CppOwnership);
        m_screenPicker = m_ownPicker.get();
    }
    return *m_screenPicker;
}

ScreenCapture &Services::screenCapture() const
{
    if (!m_screenCapture) {
        // Asking for the picker creates it first if needed. The capture is declared after the
        // picker and so is destroyed before it.
        m_ownCapture = ScreenCapture::create(&screenPicker());
        m_screenCapture = m_ownCapture.get();
    }
    return *m_screenCapture;
}

VoiceDependencies Services::voiceDependencies()
{
    using voice::MediaError;
    VoiceDependencies deps;
    deps.loadSdk = [this](auto done) {
        // done is called on both paths, so the voice store gets an answer even without a media
        // client.
        if (!m_media) {
            done(MediaError{QString(), QStringLiteral(
                                           "o cliente de mídia não está disponível neste computador.")});
            return;
        }
        done(m_media->load());
    };
    deps.createRoom = [this]() -> voice::MediaRoom * {
        return m_media ? m_media->createRoom() : nullptr;
    };
    deps.getToken = [this](const QString &roomName, auto done) {
        // Everything the coroutine needs is a parameter, not a capture: parameters live in the
        // coroutine frame, while this temporary lambda is gone before the reply arrives.
        [](ApiClient *api, QString roomName, auto done) -> QCoro::Task<> {
            const ApiResult result = co_await api->getVoiceToken(roomName);
            done(VoiceDependencies::TokenReply{result.ok, result.body, result.error});
        }(m_api.get(), roomName, std::move(done));
    };
    // Read from storage on each call, so a new call starts with the current preferences.
    deps.preferences = [this] { return loadPreferences(m_storage); };
    deps.canShare = [this] { return m_media && m_media->canShare(); };
    deps.storage = &m_storage;
    return deps;
}

Services::~Services()
{
    // The link closes the connection while the realtime client still exists.
    m_sessionLink.reset();
}

void Services::attach(QQmlEngine &engine)
{
    // The property holds a plain QObject pointer and keeps nothing alive; attaching other services
    // replaces it.
    engine.setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

Services *Services::of(QQmlEngine *engine)
{
    Q_ASSERT(engine);
    // The cast gives null when the property is missing or holds another type.
    auto *services = qobject_cast<Services *>(engine->property(kEngineProperty).value<QObject *>());
    Q_ASSERT_X(services, "Services::of", "no services attached to this engine");
    return services;
}
