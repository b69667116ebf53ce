// The call on screen: what the voice room view and its screen-share viewers make of the voice
// session, against a room driven by hand.
#include "FakeRoom.h"
#include "Services.h"
#include "VideoFrames.h"
#include "VideoSurface.h"
#include "api/SessionStore.h"
#include "components/ScreenShareViewController.h"
#include "components/VoiceRoomController.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"
#include "platform/WindowOperations.h"
#include "stores/ChatStore.h"
#include "stores/UiStore.h"
#include "voice/VoiceStore.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Runs the voice room controller and the screen-share viewer against a real voice store whose
// media room is a fake. A test builds a Call, asks it for a view, settles the room's pending
// requests in the order it wants, and reads the texts and flags the controllers expose. The view
// has to come before connect(), because it is the view's join that creates the room. Token and SDK
// answers arrive at once, so what stays open is what the room itself has to answer. The static
// helpers, the frame buffer and the placement maths are tested without a call.
const QJsonObject kChannel{{"id", "v1"}, {"name", "Resenha"}, {"type", "voice"}};

// Signed in as "me", with a voice session on fake rooms and a window that records.
struct Call
{
    // Members are built in this order and destroyed in reverse. Storage and secrets are handed to
    // the services, so they have to exist first and go last.
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    Services services{QStringLiteral("http://127.0.0.1:9"), storage, secrets};
    MemoryWindowOperations window;
    // Owned here and deleted in the destructor. A room stays in the list after the store has moved
    // on to another, so a test can count the joins by the list's size.
    QList<FakeRoom *> rooms;
    // Tells a kept call from a new join: opening a running call again must leave this number as it
    // was.
    int tokenRequests = 0;
    std::unique_ptr<VoiceStore> voice;

    // The default person has no display name, so their shown name falls back to the username.
    // Tests about names pass their own record.
    explicit Call(const QJsonObject &self = {{"id", "me"}, {"username", "eu"}})
    {
        // The id in this record is the same "me" that connect() gives the local participant.
        services.session().login(self, {{"accessToken", "a"}, {"refreshToken", "r"}});
        // The only other person the chat knows. An identity such as "x9" therefore has no user
        // record, which the tile test depends on.
        services.chat().setUsers({QJsonObject{{"id", "u2"}, {"username", "bia"},
                                              {"displayName", "Bia"}}});
        VoiceDependencies deps;
        // No error means the SDK loaded. Answering inside the call lets the join go on without an
        // event loop.
        deps.loadSdk = [](auto done) { done(std::nullopt); };
        deps.createRoom = [this]() -> voice::MediaRoom * {
            rooms.append(new FakeRoom);
            return rooms.last();
        };
        // Also answered on the spot, so when view() returns the room is already waiting in
        // pendingConnect, and a test can settle or refuse that next.
        deps.getToken = [this](const QString &, auto done) {
            ++tokenRequests;
            done({true, {{"token", "t"}, {"url", "ws://media"}}, QString()});
        };
        deps.preferences = [] { return Preferences(); };
        deps.canShare = [] { return true; };
        // Timers never fire, and cancelling one does nothing. A call left unsettled stays
        // "connecting" for as long as the test lasts; the timeouts are tested with the store.
        deps.startTimer = [](int, auto) { return [] {}; };
        voice = std::make_unique<VoiceStore>(std::move(deps));
    }
    ~Call()
    {
        // The store goes before the rooms it was given. Left to the member's own destruction, it
        // would outlive them, since members are destroyed after this body has run.
        voice.reset();
        qDeleteAll(rooms);
    }
    // The room of the latest join, or null before the first one. After a second join this is
    // another object, so keep the pointer if the old room still matters.
    FakeRoom *room() const { return rooms.isEmpty() ? nullptr : rooms.last(); }

    // A controller as the view makes it: shown, with the channel.
    std::unique_ptr<VoiceRoomController> view()
    {
        auto controller = std::make_unique<VoiceRoomController>();
        // The store and the window have to be in place before the channel and the completion,
        // since completing the view joins the channel unless that call is already running.
        controller->setServices(&services, voice.get());
        controller->setOperations(&window);
        controller->setChannel(kChannel.toVariantMap());
        controller->componentComplete();
        return controller;
    }
    // Connected, with the local participant and `others` (identity, name).
    void connect(const QList<QPair<QString, QString>> &others = {})
    {
        // There is a room only once view() has joined.
        FakeRoom *r = room();
        QVERIFY(r);
        // People are put in the room before the connection settles, so they are there when the
        // store first reads it as connected.
        r->setLocal("me", "eu");
        for (const auto &[identity, name] : others)
            r->addRemote(identity, name);
        // The order matters: the store asks for the microphone only after the connection has
        // succeeded, so pendingMicrophone is not set until this line has run.
        FakeRoom::settle(r->pendingConnect);
        FakeRoom::settle(r->pendingMicrophone);
        QCOMPARE(voice->status(), "connected");
    }
    void changeRoom(const std::function<void(FakeRoom &)> &change)
    {
        // The change comes first and the signal after it, so whoever listens reads the new state.
        change(*room());
        emit room()->participantsChanged();
    }
    void remoteShare(const QString &identity, const QString &track, bool subscribed)
    {
        // Can be called again with the same track to flip only the subscription, which is how a
        // test makes a picture arrive and go away. The person must already be in the room,
        // otherwise nothing changes although the signal still goes out.
        changeRoom([&](FakeRoom &r) {
            for (auto &p : r.people)
                if (p.identity == identity) {
                    p.isScreenShareEnabled = true;
                    p.screenShare = voice::MediaParticipant::ScreenShare{track, false, subscribed};
                }
        });
    }
};

QJsonObject recordAt(RecordListModel *model, int row)
{
    return model->get(row);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the rows, and its partner
// runs once for each of them. The tests build their own objects, so nothing carries over from one
// to the next.
class VoiceRoomTest : public QObject
{
    Q_OBJECT
private slots:
    void screensList_data()
    {
        QTest::addColumn<QJsonArray>("shares");
        QTest::addColumn<bool>("sharing");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<bool>>("tracks");
        // A share that is listed but not subscribed to: the viewer can name it, yet has no picture
        // to draw. The next object differs in that one field.
        const QJsonObject remote{{"id", "TR_1"}, {"name", "Bia"}, {"isLocal", false},
                                 {"identity", "u2"}, {"subscribed", false}};
        QJsonObject subscribed = remote;
        subscribed["subscribed"] = true;
        QTest::newRow("nothing") << QJsonArray() << false << QStringList() << QList<bool>();
        // One's own share has begun but the list is still empty, so a single local entry without a
        // track takes its place.
        QTest::newRow("sharing, not listed yet")
            << QJsonArray() << true << QStringList{"local-pending"} << QList<bool>{false};
        // Sharing is true here too, yet no "local-pending" is expected: with a share already
        // listed, the extra entry is not added.
        QTest::newRow("remote without track")
            << QJsonArray{remote} << true << QStringList{"TR_1"} << QList<bool>{false};
        QTest::newRow("remote subscribed")
            << QJsonArray{subscribed} << false << QStringList{"TR_1"} << QList<bool>{true};
    }
    void screensList()
    {
        QFETCH(QJsonArray, shares);
        QFETCH(bool, sharing);
        QFETCH(QStringList, ids);
        QFETCH(QList<bool>, tracks);
        const QJsonArray shown = VoiceRoomController::screensOf(shares, sharing);
        // Compared before the loop, which indexes the result by the expected ids; a shorter result
        // ends the test here.
        QCOMPARE(shown.size(), ids.size());
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(shown[i]["id"].toString(), ids[i]);
            QCOMPARE(shown[i]["hasTrack"].toBool(), tracks[i]);
        }
        // Only the row with the pending local share has a name and a local flag made up by the
        // function, so they are checked for that row alone.
        if (ids == QStringList{"local-pending"}) {
            QCOMPARE(shown[0]["name"].toString(), "Você");
            QCOMPARE(shown[0]["isLocal"].toBool(), true);
        }
    }

    // Shown names and user records: the local person by their profile, known people by their
    // record, strangers by the media server's name only.
    void tilesShowNamesAndRecords_data()
    {
        // Each row takes one field away, which shows the order of the fallback: display name, then
        // username, then "Você".
        QTest::addColumn<QJsonObject>("self");
        QTest::addColumn<QString>("localName");
        QTest::newRow("display name") << QJsonObject{{"id", "me"}, {"username", "eu"},
                                                     {"displayName", "Eu Mesmo"}}
                                      << "Eu Mesmo";
        QTest::newRow("username only") << QJsonObject{{"id", "me"}, {"username", "eu"}} << "eu";
        QTest::newRow("neither") << QJsonObject{{"id", "me"}} << "Você";
    }
    void tilesShowNamesAndRecords()
    {
        QFETCH(QJsonObject, self);
        QFETCH(QString, localName);
        Call call(self);
        auto view = call.view();
        // One person the chat knows and one it does not. The 200-letter name shows that the model
        // passes long names on uncut.
        call.connect({{"u2", "bia-media"}, {"x9", QString(200, QChar('z'))}});
        RecordListModel *tiles = view->tiles();
        QCOMPARE(tiles->count(), 3);
        // The local person comes first, then the others in the order they were added.
        QCOMPARE(recordAt(tiles, 0)["name"].toString(), localName);
        QCOMPARE(recordAt(tiles, 0)["user"].toObject()["id"].toString(), "me");
        // The name is the one the media server gave, even though the record found for the same
        // person says "Bia". Name and record are looked up separately.
        QCOMPARE(recordAt(tiles, 1)["name"].toString(), "bia-media");
        QCOMPARE(recordAt(tiles, 1)["user"].toObject()["displayName"].toString(), "Bia");
        QCOMPARE(recordAt(tiles, 2)["name"].toString(), QString(200, QChar('z')));
        // Null, not an empty object: this is how a stranger is told from a known person with few
        // fields.
        QVERIFY(recordAt(tiles, 2)["user"].isNull());
        // The count includes the local person: one plus two others.
        QCOMPARE(view->subtitle(), "3 pessoas conectadas");
    }

    // The rows fix which fact wins when several hold at once. Status, microphone, speaking and
    // whose tile it is all feed one line of text.
    void statusLines_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<QString>("line");
        QTest::newRow("local") << "connected" << true << true << false << "Você";
        QTest::newRow("speaking") << "connected" << false << true << true << "Falando agora";
        QTest::newRow("listening") << "connected" << false << true << false << "Ouvindo";
        // Also the local tile, as in the first row, but with the microphone off: that is reported
        // ahead of "Você".
        QTest::newRow("muted") << "connected" << true << false << false << "Microfone desativado";
        // This row and the two after it have the same flags as "listening". Only the status
        // differs, so a call that is not connected hides what the person is doing.
        QTest::newRow("connecting") << "connecting" << false << true << false
                                    << "Estabelecendo conexão";
        QTest::newRow("reconnecting") << "reconnecting" << false << true << false
                                      << "Reconectando à voz";
        QTest::newRow("error") << "error" << false << true << false << "Sem conexão";
    }
    void statusLines()
    {
        QFETCH(QString, status);
        QFETCH(bool, local);
        QFETCH(bool, microphone);
        QFETCH(bool, speaking);
        QFETCH(QString, line);
        QCOMPARE(VoiceRoomController::statusLine(status, local, microphone, speaking), line);
    }

    void subtitleAndPill()
    {
        Call call;
        auto view = call.view();
        // The view has joined but nothing is settled, so the texts describe a connection still
        // under way.
        QCOMPARE(view->pillText(), "Conectando…");
        QCOMPARE(view->subtitle(), "Aguardando conexão de voz");
        call.connect();
        // One person takes the singular form; the check after the next join covers the plural.
        QCOMPARE(view->subtitle(), "1 pessoa conectada");
        QCOMPARE(view->pillText(), "Conectado");
        QCOMPARE(view->pillTone(), "green");
        call.changeRoom([](FakeRoom &r) { r.addRemote("u2", "bia"); });
        QCOMPARE(view->subtitle(), "2 pessoas conectadas");
        // Only the room speaks here. The signal passes through the store's status before it
        // reaches the pill.
        emit call.room()->reconnecting();
        QCOMPARE(view->pillText(), "Reconectando…");
        // Leaving on purpose gives a neutral pill, unlike a failed connection, which reads "Voz
        // indisponível".
        call.voice->leave();
        QCOMPARE(view->pillText(), "Desconectado");
        QCOMPARE(view->pillTone(), "neutral");
    }

    // Which recovery each kind of failure offers, and what it does.
    void errorPanel_data()
    {
        // The connection failure is the one that cannot be dismissed. The other two leave the call
        // running, so their panel may be closed.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("dismissable");
        QTest::newRow("microphone") << "microphone" << "amber" << "Verifique o microfone"
                                    << "Tentar ativar" << true;
        QTest::newRow("screen") << "screen" << "accent" << "Compartilhamento de tela"
                                << "Tentar compartilhar" << true;
        QTest::newRow("connection") << "connection" << "red" << "Não foi possível conectar à voz"
                                    << "Tentar novamente" << false;
    }
    // Each failure is brought about through the room, not by setting an error, so the path from
    // room to store to panel is covered. The test then reads the panel, runs its action and checks
    // the effect on the store.
    void errorPanel()
    {
        QFETCH(QString, kind);
        QFETCH(QString, tone);
        QFETCH(QString, title);
        QFETCH(QString, action);
        QFETCH(bool, dismissable);
        Call call;
        auto view = call.view();
        // Kept by pointer because running the action for a failed connection creates a second
        // room.
        FakeRoom *first = call.room();
        if (kind == "microphone") {
            // The microphone refuses at join: connected without it.
            first->setLocal("me", "eu");
            FakeRoom::settle(first->pendingConnect);
            FakeRoom::settle(first->pendingMicrophone, "sem microfone", "NotFoundError");
            QCOMPARE(view->pillText(), "Conectado sem microfone");
        } else if (kind == "screen") {
            // Sharing needs a connected call with a settled microphone, otherwise another error
            // would show first. The refusal stands for a cancelled picker.
            call.connect();
            call.voice->toggleShare();
            FakeRoom::settle(first->pendingShare, "cancelado", "NotAllowedError");
        } else {
            FakeRoom::settle(first->pendingConnect, "recusado");
            QCOMPARE(view->pillText(), "Voz indisponível");
        }
        QVERIFY(view->errorShown());
        QCOMPARE(call.voice->errorKind(), kind);
        QCOMPARE(view->errorTone(), tone);
        QCOMPARE(view->errorTitle(), title);
        // The panel shows the store's text unchanged; only tone, title and action are chosen by
        // the view.
        QCOMPARE(view->errorText(), call.voice->error());
        QCOMPARE(view->errorAction(), action);
        QVERIFY(view->errorActionEnabled());
        QCOMPARE(view->errorDismissable(), dismissable);

        if (!dismissable) {
            // The request to dismiss is ignored for a failed connection, and the panel stays with
            // its way to retry.
            view->dismissError();
            QVERIFY(view->errorShown());
        }
        // The three actions differ: the microphone is asked for again at once, the share opens its
        // settings without capturing yet, and the connection is joined anew in a second room.
        view->runErrorAction();
        if (kind == "microphone") {
            QVERIFY(call.voice->micBusy());
            // While the retry is open the action only says to wait and is disabled, so a second
            // press cannot start another attempt.
            QCOMPARE(view->errorAction(), "Aguarde…");
            QVERIFY(!view->errorActionEnabled());
        } else if (kind == "screen") {
            QVERIFY(call.voice->shareSettingsOpen());
        } else {
            QCOMPARE(call.rooms.size(), 2); // joined again
            QCOMPARE(view->errorAction(), "Aguarde…");
        }
        if (dismissable) {
            // For the microphone this also holds while the retry is still pending: the panel
            // closes without waiting for the answer.
            view->dismissError();
            QVERIFY(!view->errorShown());
        }
    }

    // The expanded call: the window's full screen first, then the state the title bar reads.
    void expandedCall()
    {
        Call call;
        {
            // The inner block ends the view's life while the call lives on, which is what the last
            // checks are about.
            auto view = call.view();
            view->setExpanded(true);
            QVERIFY(call.window.fullscreen);
            QVERIFY(call.services.ui().callExpanded());
            view->setExpanded(false);
            QVERIFY(!call.window.fullscreen);
            QVERIFY(!call.services.ui().callExpanded());

            // When the window refuses, the expanded flag must stay off, or the title bar would act
            // as if the screen were full. The person gets a message instead.
            call.window.failing = true;
            view->setExpanded(true);
            QVERIFY(!call.services.ui().callExpanded());
            QCOMPARE(view->localError(),
                     "Tela cheia indisponível neste ambiente. Você pode maximizar a janela.");
            call.window.failing = false;
            // Expanded once more and left so on purpose: the view is destroyed in this state when
            // the block ends.
            view->setExpanded(true);
            QVERIFY(call.services.ui().callExpanded());
        }
        // The view went away while expanded: back to the window as it was, the call goes on.
        QVERIFY(!call.services.ui().callExpanded());
        QVERIFY(!call.window.fullscreen);
        // Nothing was ever settled, so "connecting" is the status the call had all along. Had the
        // view's end hung up, it would be "idle".
        QCOMPARE(call.voice->status(), "connecting");
    }

    void startAudioFailureIsShown()
    {
        Call call;
        auto view = call.view();
        call.connect();
        // The first start succeeds and leaves no message; the failure is set only afterwards, so
        // the second press is the one that reports it.
        view->startAudio();
        QCOMPARE(call.room()->audioStarts, 1);
        QVERIFY(view->localError().isEmpty());
        call.room()->audioStartFailure = voice::MediaError{"NotAllowedError", "bloqueado"};
        view->startAudio();
        QCOMPARE(view->localError(), "O sistema bloqueou o áudio. Verifique as permissões.");
        // Blocked playback is an error of the view alone. The store's status stays as it was.
        QCOMPARE(call.voice->status(), "connected");
    }

    // Opening the call again: a running call is kept, a failed one is joined again.
    void openingAgain()
    {
        Call call;
        // The returned controller is a temporary, destroyed at the end of the statement. The call
        // it joined goes on, and connect() settles it without any view.
        call.view();
        call.connect();
        call.view();
        // The second view found its channel already live, so neither a room nor a token was asked
        // for.
        QCOMPARE(call.rooms.size(), 1);
        QCOMPARE(call.tokenRequests, 1);
        // A drop with no special reason puts the store in error, and that is what lets the next
        // view join again.
        emit call.room()->disconnected(voice::MediaRoom::DisconnectReason::Other);
        QCOMPARE(call.voice->status(), "error");
        call.view();
        QCOMPARE(call.rooms.size(), 2);
        QCOMPARE(call.voice->status(), "connecting");
    }

    void hangUpLeavesAndTellsTheView()
    {
        Call call;
        auto view = call.view();
        call.connect();
        // The spy is attached before hanging up, since the signal goes out during the call to
        // hangUp().
        QSignalSpy hungUp(view.get(), &VoiceRoomController::hungUp);
        view->hangUp();
        QCOMPARE(hungUp.size(), 1);
        QCOMPARE(call.voice->status(), "idle");
        // Leaving forgets the channel. After a failure it is kept instead, so that a retry knows
        // where to go.
        QVERIFY(call.voice->channelId().isEmpty());
    }

    // ---- The viewer

    // Placeholders and "Tentar exibir" by the feed's track and the attach's outcome.
    void viewerVideo()
    {
        Call call;
        auto view = call.view();
        call.connect({{"u2", "bia"}});
        // The share is announced but not subscribed to, so the viewer has a title to show and
        // nothing to attach.
        call.remoteShare("u2", "TR_1", false);
        ScreenShareViewController viewer;
        viewer.setVoice(call.voice.get());
        // The feed is a copy of the row at this moment. The viewer does not follow the model, so
        // the test hands over a fresh copy after each change of the room.
        viewer.setFeed(recordAt(view->screens(), 0).toVariantMap());
        viewer.componentComplete();
        QCOMPARE(viewer.title(), "Tela de bia");
        QCOMPARE(viewer.placeholderTitle(), "Aguardando imagem da tela");
        QVERIFY(!viewer.hasTrack()); // no "Tentar exibir"
        QCOMPARE(viewer.badge(), "CONECTANDO");
        QVERIFY(call.room()->viewers.isEmpty());

        // The track arrives but cannot be shown.
        call.room()->unviewable = {"TR_1"};
        call.remoteShare("u2", "TR_1", true);
        viewer.setFeed(recordAt(view->screens(), 0).toVariantMap());
        // Setting a feed that has a track tries to attach at once. The room refuses this track,
        // and the viewer reports a failure while the call itself stays connected.
        QVERIFY(viewer.failed());
        QCOMPARE(viewer.placeholderTitle(), "Imagem indisponível");
        QVERIFY(viewer.placeholderText().startsWith("A voz continua."));
        QCOMPARE(call.voice->status(), "connected");

        // "Tentar exibir" attaches again; frames make it live.
        call.room()->unviewable.clear();
        viewer.showAgain();
        QVERIFY(!viewer.failed());
        // Attached but without a frame yet: a third placeholder, between waiting for the track and
        // playing.
        QCOMPARE(viewer.placeholderTitle(), "Preparando imagem…");
        QCOMPARE(call.room()->viewers.value("TR_1").size(), 1);
        // The test keeps its own handle to the frames, so it can play the media side now and still
        // look at the buffer after the viewer has let go of it.
        const auto frames = call.room()->viewers.value("TR_1").first();
        QImage picture(1280, 720, QImage::Format_RGBA8888);
        picture.fill(Qt::darkCyan);
        QVERIFY(frames->present(picture.constBits(), 1280, 720, int(picture.bytesPerLine())));
        // Waits while events are processed, because the viewer need not notice the frame before
        // present() returns.
        QTRY_VERIFY(viewer.playing());
        QCOMPARE(viewer.badge(), "AO VIVO");
        QVERIFY(!viewer.placeholderShown());
        QCOMPARE(viewer.sizeText(), "1280 × 720");

        // The floating window opens only while it plays, and closes with its track.
        viewer.toggleFloating();
        QVERIFY(viewer.floating());
        // Losing the subscription has to undo everything the track brought: the floating window,
        // the attachment, the playing state and the last picture.
        call.remoteShare("u2", "TR_1", false);
        viewer.setFeed(recordAt(view->screens(), 0).toVariantMap());
        QVERIFY(!viewer.floating());
        QVERIFY(call.room()->viewers.isEmpty());
        QVERIFY(!viewer.playing());
        QVERIFY(frames->latest().isNull()); // nothing stale left to draw
        QCOMPARE(viewer.sizeText(), "Resolução aguardando vídeo");
        // Nothing plays now, so the request to float is ignored.
        viewer.toggleFloating();
        QVERIFY(!viewer.floating());
    }

    // While sharing before the share is listed: one's own placeholder still offers stopping.
    void localPlaceholder()
    {
        Call call;
        auto view = call.view();
        call.connect();
        call.voice->toggleShare();
        FakeRoom::settle(call.room()->pendingShare);
        // The flag is set without a track, which is the gap between starting a share and seeing it
        // listed. The view fills it with the "local-pending" entry checked in screensList.
        call.changeRoom([](FakeRoom &r) { r.local().isScreenShareEnabled = true; });
        QVERIFY(call.voice->sharing());
        QCOMPARE(view->screens()->count(), 1);
        ScreenShareViewController viewer;
        viewer.setVoice(call.voice.get());
        viewer.setFeed(recordAt(view->screens(), 0).toVariantMap());
        viewer.componentComplete();
        QCOMPARE(viewer.title(), "Sua tela · Prévia local");
        QVERIFY(viewer.isLocal());
        QCOMPARE(viewer.placeholderTitle(), "Aguardando imagem da tela");
        // An entry without a track must not be attached, even when it is one's own.
        QVERIFY(call.room()->viewers.isEmpty());
    }

    // The viewer's full screen: taken and given back by the viewer, or left to an expanded call
    // that had it first.
    void viewerFullscreen_data()
    {
        // The first column is the window's state before the viewer asks for anything; closing has
        // to bring exactly that state back.
        QTest::addColumn<bool>("windowFullscreen");
        QTest::addColumn<bool>("failing");
        QTest::newRow("window as it was") << false << false;
        QTest::newRow("expanded call") << true << false;
        QTest::newRow("refused") << false << true;
    }
    void viewerFullscreen()
    {
        QFETCH(bool, windowFullscreen);
        QFETCH(bool, failing);
        MemoryWindowOperations window;
        window.fullscreen = windowFullscreen;
        window.failing = failing;
        ScreenShareViewController viewer;
        viewer.setOperations(&window);
        // A feed without a track is enough, since enlarging the viewer does not depend on a
        // picture.
        viewer.setFeed(QJsonObject{{"id", "TR_1"}, {"name", "bia"}, {"hasTrack", false}}
                           .toVariantMap());
        viewer.componentComplete();
        QSignalSpy collapsed(&viewer, &ScreenShareViewController::collapsed);

        viewer.enterFullscreen();
        // Expanded holds in all three rows, even when the window refuses. Enlarging the viewer and
        // the window's full screen are separate states, and only the second can fail.
        QVERIFY(viewer.expanded());
        QCOMPARE(viewer.fullscreen(), !failing);
        QCOMPARE(window.fullscreen, !failing);
        QCOMPARE(viewer.error(), failing ? "Tela cheia indisponível. O modo ampliado continua "
                                           "disponível."
                                         : "");
        // Asked only when the window was not in full screen already.
        QCOMPARE(window.calls().contains("fullscreen:on"), !windowFullscreen);

        // In the row of the expanded call the window stays in full screen, because the viewer did
        // not take it and so must not give it back.
        viewer.close();
        QVERIFY(!viewer.expanded());
        QVERIFY(!viewer.fullscreen());
        QCOMPARE(window.fullscreen, windowFullscreen);
        QCOMPARE(collapsed.size(), 1);
    }

    void viewerGoingAwayGivesTheWindowBack()
    {
        MemoryWindowOperations window;
        {
            ScreenShareViewController viewer;
            viewer.setOperations(&window);
            viewer.componentComplete();
            viewer.enterFullscreen();
            // The viewer took the full screen itself here, so its destructor owes the window its
            // earlier state even though close() was never called.
            QVERIFY(window.fullscreen);
        }
        QVERIFY(!window.fullscreen);
    }

    // Frames are recycled once the drawer let go of them, and a bad frame is refused.
    void framesRecycleTheirBuffers()
    {
        VideoFrames frames;
        // Four bytes a pixel: 64 pixels make a row of 256 bytes, and 32 rows make 8192.
        QByteArray pixels(64 * 32 * 4, '\x7f');
        const auto *data = reinterpret_cast<const uchar *>(pixels.constData());
        QVERIFY(!frames.present(nullptr, 64, 32, 256));
        QVERIFY(!frames.present(data, 64, 32, 100)); // stride shorter than a row
        QVERIFY(!frames.present(data, 0, 32, 256));
        // The stride fits the width, so it is the limit on the side alone that refuses this frame.
        QVERIFY(!frames.present(data, VideoFrames::kMaxSide + 1, 1, (VideoFrames::kMaxSide + 1) * 4));
        QVERIFY(frames.latest().isNull());

        QSet<const uchar *> buffers;
        // Each image from latest() is a temporary that is gone before the next frame, so its
        // buffer is free for reuse. Twenty frames may therefore use at most three different
        // addresses.
        for (int i = 0; i < 20; ++i) {
            QVERIFY(frames.present(data, 64, 32, 256));
            buffers.insert(frames.latest().constBits());
        }
        QVERIFY2(buffers.size() <= 3, qPrintable(QString::number(buffers.size())));
        quint64 before = 0, after = 0;
        // latest() also writes a number for the current state. Clearing must change it, or a
        // drawer that compares numbers would keep the old picture on screen.
        frames.latest(&before);
        frames.clear();
        QVERIFY(frames.latest(&after).isNull());
        QVERIFY(after != before);
    }

    void placementFitsOrFills_data()
    {
        QTest::addColumn<QSizeF>("item");
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QRectF>("source");
        // Fitting takes the smaller scale: 400/1600 is 0.25 and 400/900 is about 0.44, so the
        // picture is 400 by 225. The 175 left over are split, which puts the top at 87.5.
        QTest::newRow("wide frame, fit") << QSizeF(400, 400) << QSizeF(1600, 900) << false
                                         << QRectF(0, 87.5, 400, 225)
                                         << QRectF(0, 0, 1600, 900);
        // Filling keeps the whole item and crops the frame to the item's shape: a square of 900,
        // cut (1600 − 900) / 2 = 350 from the left.
        QTest::newRow("wide frame, fill") << QSizeF(400, 400) << QSizeF(1600, 900) << true
                                          << QRectF(0, 0, 400, 400)
                                          << QRectF(350, 0, 900, 900);
        // Both are 16:9, so filling has nothing to crop and the whole frame is used.
        QTest::newRow("same shape") << QSizeF(320, 180) << QSizeF(1280, 720) << true
                                    << QRectF(0, 0, 320, 180) << QRectF(0, 0, 1280, 720);
        // An empty frame size gives empty rectangles, with no division by its zero sides.
        QTest::newRow("no frame") << QSizeF(320, 180) << QSizeF() << false << QRectF()
                                  << QRectF();
    }
    void placementFitsOrFills()
    {
        QFETCH(QSizeF, item);
        QFETCH(QSizeF, frame);
        QFETCH(bool, fill);
        QFETCH(QRectF, target);
        QFETCH(QRectF, source);
        const auto placed = VideoSurface::place(item, frame, fill);
        QCOMPARE(placed.target, target);
        QCOMPARE(placed.source, source);
    }
};

// Supplies main() with an application object, whose event handling the waiting check in
// viewerVideo uses.
QTEST_MAIN(VoiceRoomTest)
#include "tst_voice_room.moc"
