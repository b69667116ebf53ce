/*
 * Supplies the instances behind the QML singletons. Most factories look up the engine's Services
 * and return an object it already owns, so QML and C++ share one state. Appearance is the
 * exception: it is built here from storage, system appearance, notices and the engine's Theme.
 * Services must be attached to the engine before QML first touches one of these singletons.
 */
#include "QmlSingletons.h"

#include "Services.h"
#include "Theme.h"
#include "platform/SystemAppearance.h"

#include <QLoggingCategory>
#include <QQmlEngine>

Q_DECLARE_LOGGING_CATEGORY(lcPreferences)

SessionStore *SessionStoreSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->session();
}

RealtimeClient *RealtimeClientSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->realtime();
}

ChatStore *ChatStoreSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->chat();
}

UiStore *UiStoreSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->ui();
}

Notices *NoticesSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->notices();
}

Navigation *NavigationSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->navigation();
}

VoiceStore *VoiceStoreSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->voice();
}

ScreenPicker *ScreenPickerSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->screenPicker();
}

Appearance *AppearanceSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    Services *services = Services::of(engine);
    Theme *theme = nullptr;
    // qmlTypeId gives a negative number when the module or type is not registered, and then no
    // instance may be asked for.
    const int themeType = qmlTypeId("Veskar.Ui", 1, 0, "Theme");
    if (themeType >= 0)
        theme = engine->singletonInstance<Theme *>(themeType);
    if (!theme)
        qCWarning(lcPreferences) << "The Theme tokens are not available; appearance not drawn";
    // A missing Theme is passed on as null.
    return new Appearance(services->storage(), *SystemAppearance::of(engine), services->notices(),
                          theme);
}
