#pragma once

// A real VoiceStore over a hand-driven room, token source and clock, with the few steps the view
// tests need to put a call into a state: joined, connected, muted, sharing, failed.
#include "FakeRoom.h"
#include "platform/KeyValueStorage.h"
#include "voice/VoiceStore.h"

#include <QTest>

#include <memory>

struct CallSession : QObject
{
    ManualClock clock;
    QList<FakeRoom *> rooms;
    QList<std::function<void(const VoiceDependencies::TokenReply &)>> tokens;
    MemoryKeyValueStorage storage;
    std::unique_ptr<VoiceStore> store;

    // `stored` is the text kept under the screen-share key, if any.
    explicit CallSession(const QString &stored = {})
    {
        if (!stored.isNull())
            storage.values.insert(QString::fromLatin1(kScreenShareKey), stored);
        VoiceDependencies deps;
        deps.loadSdk = [](auto done) { done(std::nullopt); };
        deps.createRoom = [this]() -> voice::MediaRoom * {
            rooms.append(new FakeRoom(this));
            return rooms.last();
        };
        deps.getToken = [this](const QString &, auto done) { tokens.append(std::move(done)); };
        deps.preferences = [] { return Preferences(); };
        deps.canShare = [] { return true; };
        deps.startTimer = clock.timers();
        deps.storage = &storage;
        store = std::make_unique<VoiceStore>(std::move(deps));
    }
    FakeRoom *room() const { return rooms.isEmpty() ? nullptr : rooms.last(); }

    void join()
    {
        store->join({{"id", "c1"}, {"name", "Sala de voz"}, {"type", "voice"}},
                    {{"id", "u1"}, {"username", "ana"}});
    }
    void answerToken(const QJsonObject &body = {{"token", "t"}, {"url", "ws://media"}})
    {
        QVERIFY(!tokens.isEmpty());
        tokens.takeFirst()({true, body, QString()});
    }
    // Joined and connected with the microphone on (or off, listen-only when `canPublish` is
    // false).
    void joinConnected(bool canPublish = true)
    {
        join();
        QJsonObject body{{"token", "t"}, {"url", "ws://media"}};
        if (!canPublish)
            body.insert("canPublish", false);
        answerToken(body);
        room()->setLocal("u1", "Ana");
        FakeRoom::settle(room()->pendingConnect);
        if (canPublish)
            settleMicrophone();
    }
    // Settles the microphone switch the way a room does: the local microphone follows it.
    void settleMicrophone(const QString &failure = {})
    {
        if (failure.isEmpty())
            room()->local().isMicrophoneEnabled = room()->microphoneOn;
        FakeRoom::settle(room()->pendingMicrophone, failure);
    }
    // Settles the share switch: published (or stopped) as asked, or failed with `name`.
    void settleShare(bool on, const QString &failureName = {})
    {
        if (failureName.isEmpty()) {
            room()->local().isScreenShareEnabled = on;
            room()->local().screenShare =
                on ? std::optional(voice::MediaParticipant::ScreenShare{"TR_s", false, true})
                   : std::nullopt;
            FakeRoom::settle(room()->pendingShare);
        } else {
            FakeRoom::settle(room()->pendingShare, QStringLiteral("failed"), failureName);
        }
    }
    void share()
    {
        store->toggleShare();
        settleShare(true);
    }

    // Puts the call into a named state through the session's own paths: "connecting", "error",
    // "connected", "reconnecting", "muted", "deafened", "listen only", "listen only, still
    // sharing", "microphone busy", "share busy", "sharing", "microphone failed", "output failed",
    // "screen refused".
    void enter(const QString &state)
    {
        if (state == "connecting") {
            join();
        } else if (state == "error") {
            join();
            tokens.takeFirst()(
                {false, {}, QStringLiteral("Sem permissão para entrar nesta sala.")});
        } else if (state == "microphone failed") {
            join();
            answerToken();
            room()->setLocal("u1", "Ana");
            FakeRoom::settle(room()->pendingConnect);
            settleMicrophone("NotReadableError");
        } else if (state == "listen only") {
            joinConnected(false);
        } else {
            joinConnected();
        }
        if (state == "reconnecting") {
            emit room()->reconnecting();
        } else if (state == "muted") {
            store->toggleMute();
            settleMicrophone();
        } else if (state == "deafened") {
            store->toggleDeafen();
        } else if (state == "microphone busy") {
            store->toggleMute();
        } else if (state == "share busy") {
            store->toggleShare();
        } else if (state == "sharing") {
            share();
        } else if (state == "listen only, still sharing") {
            share();
            room()->permissions = voice::MediaPermissions{false, true};
            emit room()->participantsChanged();
        } else if (state == "output failed") {
            emit room()->deviceFailed(false, QStringLiteral("gone"));
        } else if (state == "screen refused") {
            store->toggleShare();
            settleShare(true, QStringLiteral("NotAllowedError"));
        }
    }
};
