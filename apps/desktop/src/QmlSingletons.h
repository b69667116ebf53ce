#pragma once

// How QML reaches the process-wide objects: each is registered here as a singleton of the
// module Veskar.App whose instance is the one of the engine's Services. The objects themselves
// know nothing of QML or of Services.

#include <QObject>
#include <QtQml/qqml.h>

#include "Navigation.h"
#include "Notices.h"
#include "api/SessionStore.h"
#include "platform/ScreenPicker.h"
#include "preferences/Appearance.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"
#include "stores/RecordListModel.h"
#include "stores/UiStore.h"
#include "voice/VoiceStore.h"

class QQmlEngine;
class QJSEngine;

struct SessionStoreSingleton
{
    Q_GADGET
    QML_FOREIGN(SessionStore)
    QML_NAMED_ELEMENT(SessionStore)
    QML_SINGLETON
public:
    static SessionStore *create(QQmlEngine *engine, QJSEngine *);
};

struct RealtimeClientSingleton
{
    Q_GADGET
    QML_FOREIGN(RealtimeClient)
    QML_NAMED_ELEMENT(RealtimeClient)
    QML_SINGLETON
public:
    static RealtimeClient *create(QQmlEngine *engine, QJSEngine *);
};

struct ChatStoreSingleton
{
    Q_GADGET
    QML_FOREIGN(ChatStore)
    QML_NAMED_ELEMENT(ChatStore)
    QML_SINGLETON
public:
    static ChatStore *create(QQmlEngine *engine, QJSEngine *);
};

struct UiStoreSingleton
{
    Q_GADGET
    QML_FOREIGN(UiStore)
    QML_NAMED_ELEMENT(UiStore)
    QML_SINGLETON
public:
    static UiStore *create(QQmlEngine *engine, QJSEngine *);
};

struct NoticesSingleton
{
    Q_GADGET
    QML_FOREIGN(Notices)
    QML_NAMED_ELEMENT(Notices)
    QML_SINGLETON
public:
    static Notices *create(QQmlEngine *engine, QJSEngine *);
};

struct NavigationSingleton
{
    Q_GADGET
    QML_FOREIGN(Navigation)
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
public:
    static Navigation *create(QQmlEngine *engine, QJSEngine *);
};

struct VoiceStoreSingleton
{
    Q_GADGET
    QML_FOREIGN(VoiceStore)
    QML_NAMED_ELEMENT(VoiceStore)
    QML_SINGLETON
public:
    static VoiceStore *create(QQmlEngine *engine, QJSEngine *);
};

// Our own screen and window picker, shown by ScreenPickerDialog over every screen.
struct ScreenPickerSingleton
{
    Q_GADGET
    QML_FOREIGN(ScreenPicker)
    QML_NAMED_ELEMENT(ScreenPicker)
    QML_SINGLETON
public:
    static ScreenPicker *create(QQmlEngine *engine, QJSEngine *);
};

// One per engine, owned by it: it writes the engine's Theme tokens.
struct AppearanceSingleton
{
    Q_GADGET
    QML_FOREIGN(Appearance)
    QML_NAMED_ELEMENT(Appearance)
    QML_SINGLETON
public:
    static Appearance *create(QQmlEngine *engine, QJSEngine *);
};

// The list models views bind to; only stores make them.
struct RecordListModelForeign
{
    Q_GADGET
    QML_FOREIGN(RecordListModel)
    QML_NAMED_ELEMENT(RecordListModel)
    QML_UNCREATABLE("owned by a store")
};
