// The voice session against a room, a token source and a clock driven by hand: joining and
// each of its waits, leaving at any point, the room's events, the microphone, deafening and
// the playback gains, the screen share, and the moderator's move.
#include "FakeRoom.h"
#include "platform/KeyValueStorage.h"
#include "voice/VoiceStore.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {
// Checks the voice store alone, with each answer it waits for held back until the test gives it.
// Session queues the token requests, the fake rooms keep their connect, microphone, output and
// share requests pending, and time passes only when the clock is advanced. The usual path is join,
// token, local participant, connection, microphone, and tests stop, fail or leave somewhere along
// it. They keep pointers to replaced rooms to show that late answers and events no longer reach
// the store. Results are read as status, error kind and whole message texts.
const QString kTooSlow = QStringLiteral(
    "Não foi possível entrar na voz: A conexão de mídia demorou demais. Verifique o IP anunciado "
    "pelo LiveKit e as portas de áudio/vídeo no Docker ou firewall.");
// For a call that had been connected. A disconnect while still connecting has a text of its own,
// given in the test's rows.
const QString kDropped = QStringLiteral(
    "A conexão de voz caiu. O chat continua disponível; tente reconectar à sala.");

// The name is built from the id, so "c1" becomes "Sala c1". The type is a parameter for the one
// test that needs a text channel.
QJsonObject channel(const QString &id, const QString &type = QStringLiteral("voice"))
{
    return {{"id", id}, {"name", "Sala " + id}, {"type", type}};
}
// Its id is the identity the tests give the local participant.
const QJsonObject kUser{{"id", "u1"}, {"username", "ana"}};

// A QObject so that it can be the rooms' parent. The members, the store among them, are destroyed
// before the QObject base deletes its children, so the store is gone before its rooms.
struct Session : QObject
{
    ManualClock clock;
    QList<FakeRoom *> rooms;
    // Requests not answered yet, oldest first. A request left in here is a join still waiting for
    // its token.
    QList<std::function<void(const VoiceDependencies::TokenReply &)>> tokens;
    QStringList roomNames;
    // The store gets a copy each time it asks. A change made here reaches it at its next reading,
    // for instance through applyAudioSettings().
    Preferences preferences;
    bool canShare = true;
    // Empty means the media client loads. Set it before joining to make the load fail.
    std::optional<voice::MediaError> loadFailure;
    MemoryKeyValueStorage storage;
    // Declared last, so it is destroyed first, while the clock, the storage and the other members
    // its callbacks refer to still exist.
    std::unique_ptr<VoiceStore> store;

    Session()
    {
        VoiceDependencies deps;
        // The callbacks read the members when they are called, not when they are made, so a test
        // may change them after building the session.
        deps.loadSdk = [this](auto done) { done(loadFailure); };
        deps.createRoom = [this]() -> voice::MediaRoom * {
            rooms.append(new FakeRoom(this));
            return rooms.last();
        };
        // The reply function is stored, not called: the join stands still here until answerToken()
        // or the test itself runs it.
        deps.getToken = [this](const QString &name, auto done) {
            roomNames.append(name);
            tokens.append(std::move(done));
        };
        deps.preferences = [this] { return preferences; };
        deps.canShare = [this] { return canShare; };
        deps.startTimer = clock.timers();
        deps.storage = &storage;
        store = std::make_unique<VoiceStore>(std::move(deps));
    }
    // The latest room, or null before a join has got that far. The room is created before the
    // token is answered, so tests may take it right after join().
    FakeRoom *room() const { return rooms.isEmpty() ? nullptr : rooms.last(); }

    void answerToken(const QJsonObject &body = {{"token", "t"}, {"url", "ws://media"}})
    {
        QVERIFY(!tokens.isEmpty());
        // Taken out of the queue before it is called, so each request is answered once and the
        // next call gets the next one. The null error string goes with success.
        tokens.takeFirst()({true, body, QString()});
    }
    // Joins and connects; the local participant is "u1" with whatever microphone state the
    // room reports afterwards.
    void joinConnected(const QString &id = QStringLiteral("c1"))
    {
        // Stops short of the microphone: if the store has asked for it, that request is still
        // pending and the test settles it as it likes.
        store->join(channel(id), kUser);
        answerToken();
        room()->setLocal("u1", "Ana");
        FakeRoom::settle(room()->pendingConnect);
    }
    // Settles the microphone switch the way a room does: the local microphone follows it.
    void settleMicrophone(const QString &failure = {})
    {
        // On success the participant takes over what was last asked for, on or off, before the
        // request settles, so the store reads the new state when the answer arrives. On failure
        // the participant keeps its old state.
        if (failure.isEmpty())
            room()->local().isMicrophoneEnabled = room()->microphoneOn;
        FakeRoom::settle(room()->pendingMicrophone, failure);
    }
};
} // namespace

class TestVoiceStore : public QObject
{
    Q_OBJECT

private slots:
    void joinConnectsAndSwitchesTheMicrophoneOn()
    {
        Session s;
        // Values far from ordinary ones, so that the checks below can tell passed-on preferences
        // from defaults.
        s.preferences.microphoneVolume = 250;
        s.preferences.inputDeviceId = "mic-2";
        s.preferences.noiseSuppression = false;
        QSignalSpy changed(s.store.get(), &VoiceStore::changed);
        s.store->join(channel("c1"), kUser);
        QCOMPARE(s.store->status(), "connecting");
        QCOMPARE(s.store->channelId(), "c1");
        QCOMPARE(s.store->channelName(), "Sala c1");
        // Muted until the microphone is really on, although the join is going to switch it on.
        QVERIFY(s.store->muted());
        QCOMPARE(changed.count(), 1); // one change for the whole start
        // The media room is named after the channel's id with a prefix, not after its display
        // name.
        QCOMPARE(s.roomNames, QStringList{"channel-c1"});

        s.answerToken({{"token", "tok"}, {"url", "wss://media.example"}});
        QVERIFY(s.store->canPublish()); // no field: true
        QCOMPARE(s.room()->url, "wss://media.example");
        QCOMPARE(s.room()->token, "tok");
        s.room()->setLocal("u1", "Ana");
        // Added with an empty name, for the fallback checked in the member list.
        s.room()->addRemote("u2", "", {"TR_a"});
        FakeRoom::settle(s.room()->pendingConnect);
        QCOMPARE(s.store->status(), "connected");
        // Connecting is what triggers the microphone. It has been asked for but not confirmed, so
        // the store is busy and reports connected already.
        QVERIFY(s.store->micBusy());
        QVERIFY(s.room()->microphoneOn);
        QCOMPARE(s.room()->processor->volume(), 250.0);
        QCOMPARE(s.room()->captureOptions.deviceId, "mic-2");
        QVERIFY(!s.room()->captureOptions.noiseSuppression);

        s.settleMicrophone();
        QVERIFY(!s.store->micBusy());
        QVERIFY(!s.store->muted());
        const QJsonArray members = s.store->members();
        QCOMPARE(members.size(), 2);
        // The local person is first in the list, ahead of the others.
        QCOMPARE(members[0]["isLocal"], true);
        QCOMPARE(members[0]["microphoneEnabled"], true);
        QCOMPARE(members[1]["name"], "u2"); // no name: the identity
        QCOMPARE(s.clock.pending(), 0);     // both timers were cancelled
    }

    void tokenReplies_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("error"); // the server's error text; empty: success
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("microphoneTried");
        const QJsonObject ok{{"token", "t"}, {"url", "ws://m"}};
        QJsonObject listenOnly = ok;
        listenOnly["canPublish"] = false;
        QJsonObject notBool = ok;
        // A zero is not the boolean false. Only a real false takes away the right to speak, and
        // this row must still try the microphone.
        notBool["canPublish"] = 0;
        // Joining without the right to speak is a success without an error; the store just never
        // asks for the microphone.
        QTest::newRow("listen only") << listenOnly << QString() << "connected" << QString()
                                     << false;
        QTest::newRow("only false counts") << notBool << QString() << "connected" << QString()
                                           << true;
        // The request itself succeeds here. The store has to check the reply's fields and fail
        // before it tries to connect.
        QTest::newRow("no url")
            << QJsonObject{{"token", "t"}} << QString() << "error"
            << "Não foi possível entrar na voz: o servidor não enviou o endereço ou a credencial "
               "da sala de voz."
            << false;
        QTest::newRow("refused") << QJsonObject() << "Sem permissão para entrar nesta sala."
                                 << "error"
                                 << "Não foi possível entrar na voz: Sem permissão para entrar "
                                    "nesta sala."
                                 << false;
        // An empty but non-null string, which the test treats as a failure without a text. The
        // store then falls back to a general message, not a prefix with nothing behind it.
        QTest::newRow("no message") << QJsonObject() << QString("") << "error"
                                    << "O servidor de voz não respondeu. Confira a rede e tente "
                                       "novamente sem sair do canal."
                                    << false;
    }
    void tokenReplies()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, error);
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(bool, microphoneTried);
        Session s;
        s.store->join(channel("c1"), kUser);
        FakeRoom *room = s.room();
        // Null means success and non-null means failure, so the empty string of the last row still
        // counts as a failure.
        const bool succeeds = error.isNull();
        s.tokens.takeFirst()({succeeds, body, error});
        // Pending only if the store accepted the reply. In the failing rows no connection was
        // begun, so there is nothing to settle.
        if (room->pendingConnect) {
            room->setLocal("u1", "Ana");
            FakeRoom::settle(room->pendingConnect);
        }
        QCOMPARE(s.store->status(), status);
        QCOMPARE(s.store->error(), message);
        QCOMPARE(bool(room->pendingMicrophone), microphoneTried);
        if (status == "error") {
            QCOMPARE(s.store->errorKind(), "connection");
            // The room was created before the token came, so a refused token must still take it
            // down, and exactly once.
            QCOMPARE(room->teardowns, 1);
            QVERIFY(s.store->muted());
            QCOMPARE(s.store->channelId(), "c1"); // kept for the retry
        }
    }

    void eachWaitTimesOut_data()
    {
        QTest::addColumn<bool>("duringConnect");
        QTest::newRow("token") << false;
        QTest::newRow("connection") << true;
    }
    // Each wait may last 20 seconds. The test goes to one millisecond before the limit, then over
    // it, and then delivers the answer that came too late.
    void eachWaitTimesOut()
    {
        QFETCH(bool, duringConnect);
        Session s;
        s.store->join(channel("c1"), kUser);
        if (duringConnect) {
            // The token takes almost its whole time. The connection then gets a fresh 20 seconds:
            // at 39998 ms in all the join is still waiting, and one more ends it.
            s.clock.advance(19999);
            s.answerToken();
        }
        s.clock.advance(19999);
        QCOMPARE(s.store->status(), "connecting");
        // The last millisecond, 20000 since the current wait began.
        s.clock.advance(1);
        QCOMPARE(s.store->status(), "error");
        QCOMPARE(s.store->error(), kTooSlow);
        QCOMPARE(s.store->errorKind(), "connection");
        FakeRoom *room = s.room();
        QCOMPARE(room->teardowns, 1);

        // The late answer changes nothing; a late connection is closed at once.
        QSignalSpy changed(s.store.get(), &VoiceStore::changed);
        // Both late answers belong to a join that has been given up, so neither may change the
        // store's state.
        if (duringConnect)
            FakeRoom::settle(room->pendingConnect);
        else
            s.answerToken();
        QCOMPARE(changed.count(), 0);
        // A connection that succeeds late is really open, so it is torn down a second time. A late
        // token opened nothing, and the count stays at the one from the timeout.
        QCOMPARE(room->teardowns, duringConnect ? 2 : 1);
        // Also shows that the late token did not start a connection.
        QVERIFY(!room->pendingConnect);
    }

    void leaveDuringEachStep_data()
    {
        QTest::addColumn<int>("step"); // 0 token, 1 connection, 2 microphone, 3 share picker
        QTest::newRow("token") << 0;
        QTest::newRow("connection") << 1;
        QTest::newRow("microphone") << 2;
        QTest::newRow("share picker") << 3;
    }
    // The steps build on each other: step 2 has a token and a connection behind it, step 3 a
    // settled microphone as well. The request of the chosen step is open when the call is left.
    void leaveDuringEachStep()
    {
        QFETCH(int, step);
        Session s;
        s.store->join(channel("c1"), kUser);
        FakeRoom *room = s.room();
        if (step >= 1)
            s.answerToken();
        if (step >= 2) {
            room->setLocal("u1", "Ana");
            FakeRoom::settle(room->pendingConnect);
        }
        // The microphone is settled first, so that the share picker is the only request still
        // open.
        if (step == 3) {
            s.settleMicrophone();
            s.store->toggleShare();
            QVERIFY(s.store->shareBusy());
        }
        s.store->leave();
        QCOMPARE(s.store->status(), "idle");
        QVERIFY(s.store->channelId().isEmpty());
        // After a normal leave the store is not muted, so the next join switches the microphone
        // on. A failed join ends muted instead.
        QVERIFY(!s.store->muted());
        QCOMPARE(room->teardowns, 1);

        // Created after leaving, so it counts only what the late answers cause.
        QSignalSpy changed(s.store.get(), &VoiceStore::changed);
        switch (step) {
        case 0: s.answerToken(); break;
        case 1: FakeRoom::settle(room->pendingConnect); break;
        case 2: s.settleMicrophone(); break;
        case 3: FakeRoom::settle(room->pendingShare); break;
        }
        // Three times the length of one wait: a timer that was not cancelled would fire here and
        // show up as a change.
        s.clock.advance(60000);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(s.store->status(), "idle");
        // For step 0 this means that the late token did not go on to connect the room that was
        // left.
        QVERIFY(!room->pendingConnect);
        // Late work of the left room is undone: the room is torn down (again).
        QCOMPARE(room->teardowns, step == 0 ? 1 : 2);
    }

    void joinGuardsAndSwitches()
    {
        Session s;
        s.joinConnected("c1");
        s.settleMicrophone();
        // Switched on so that the move to another channel can show that it is carried over.
        s.store->toggleDeafen();
        QVERIFY(s.store->deafened());

        // The same channel while live: nothing.
        s.store->join(channel("c1"), kUser);
        // Joining again where one already is must not interrupt the call, so no second room
        // appears.
        QCOMPARE(s.rooms.size(), 1);

        // Another channel: the old room goes first, deafening stays, the microphone comes back
        // on because it was on.
        FakeRoom *first = s.room();
        // Switching needs no leave() from the caller. The store takes the old room down itself
        // before it uses the new one.
        s.store->join(channel("c2"), kUser);
        QCOMPARE(first->teardowns, 1);
        QCOMPARE(s.rooms.size(), 2);
        QVERIFY(s.store->deafened());
        s.answerToken();
        s.room()->setLocal("u1", "Ana");
        FakeRoom::settle(s.room()->pendingConnect);
        // The request for the microphone is the proof that its earlier state was remembered.
        QVERIFY(s.room()->pendingMicrophone);

        // Events of the replaced room change nothing.
        QSignalSpy changed(s.store.get(), &VoiceStore::changed);
        // The old room object is still alive, since the session owns it, and can still send
        // signals. The store has to ignore them, or this drop would end the new call.
        emit first->disconnected(voice::MediaRoom::DisconnectReason::Other);
        emit first->reconnecting();
        QCOMPARE(changed.count(), 0);

        // Muted, then another channel: the microphone stays off.
        s.settleMicrophone();
        // Muting is a request to the room as well, so it has to be settled before the store counts
        // as muted.
        s.store->toggleMute();
        s.settleMicrophone();
        QVERIFY(s.store->muted());
        s.store->join(channel("c3"), kUser);
        s.answerToken();
        s.room()->setLocal("u1", "Ana");
        FakeRoom::settle(s.room()->pendingConnect);
        // Muted by hand before the switch, so the new join must not ask for the microphone at all.
        QVERIFY(!s.room()->pendingMicrophone);
        QVERIFY(s.store->muted());
    }

    void microphoneFailsAfterJoin()
    {
        Session s;
        s.joinConnected();
        s.settleMicrophone("NotReadableError");
        // A microphone that cannot be opened does not end the call: the person stays connected and
        // listens.
        QCOMPARE(s.store->status(), "connected");
        QCOMPARE(s.store->errorKind(), "microphone");
        QCOMPARE(s.store->error(),
                 "Você entrou apenas ouvindo. Libere o microfone no Windows ou escolha outro "
                 "dispositivo nas configurações.");
        QVERIFY(s.store->muted());
        QVERIFY(!s.store->micBusy());

        // A device lost during the call: the room has switched the microphone off.
        s.store->clearError();
        // Toggling after the failure asks for the microphone again, and this time it succeeds, so
        // the lost device below starts from an unmuted state.
        s.store->toggleMute();
        s.settleMicrophone();
        QVERIFY(!s.store->muted());
        // The room's own state changes before its signal, as the store takes the mute state from
        // the participant.
        s.room()->local().isMicrophoneEnabled = false;
        emit s.room()->deviceFailed(true, "gone");
        QVERIFY(s.store->muted());
        QCOMPARE(s.store->error(),
                 "O microfone não pôde ser ativado. Verifique a permissão e o dispositivo "
                 "selecionado.");
        // The flag tells the two devices apart: true was the microphone, false is the output. The
        // second message replaces the first.
        emit s.room()->deviceFailed(false, "gone");
        QCOMPARE(s.store->error(),
                 "Não foi possível trocar a saída de áudio. Escolha a saída padrão do sistema.");
        QCOMPARE(s.store->status(), "connected");
    }

    void reconnectAndDisconnects_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QString>("message");
        QTest::newRow("dropped") << true << false << kDropped;
        QTest::newRow("same account elsewhere")
            << true << true
            << "Esta conta entrou na voz em outra janela. Use contas diferentes para testar duas "
               "pessoas.";
        QTest::newRow("while connecting")
            << false << false
            << "Não foi possível estabelecer a conexão de mídia. Verifique o IP anunciado pelo "
               "LiveKit e as portas de áudio/vídeo no Docker ou firewall.";
    }
    // The rows differ in when the disconnect comes and why. After it they all go the same way:
    // error state, then a retry that succeeds with the microphone off.
    void reconnectAndDisconnects()
    {
        QFETCH(bool, connected);
        QFETCH(bool, duplicate);
        QFETCH(QString, message);
        Session s;
        s.store->join(channel("c1"), kUser);
        s.answerToken();
        FakeRoom *room = s.room();
        room->setLocal("u1", "Ana");
        if (connected) {
            FakeRoom::settle(room->pendingConnect);
            s.settleMicrophone();
            // Done only in the connected rows, which is why the later check compares deafening
            // with that same column.
            s.store->toggleDeafen();
            emit room->reconnecting();
            QCOMPARE(s.store->status(), "reconnecting");
            emit room->reconnected();
            QCOMPARE(s.store->status(), "connected");
            // A short interruption keeps the microphone as it was, unlike a drop followed by a
            // retry.
            QVERIFY(!s.store->muted());
        }
        emit room->disconnected(duplicate ? voice::MediaRoom::DisconnectReason::DuplicateIdentity
                                          : voice::MediaRoom::DisconnectReason::Other);
        QCOMPARE(s.store->status(), "error");
        QCOMPARE(s.store->error(), message);
        QCOMPARE(s.store->errorKind(), "connection");
        // Nobody is shown in a call that has ended, but the channel is kept for the retry.
        QVERIFY(s.store->members().isEmpty());
        QCOMPARE(s.store->channelId(), "c1");
        QCOMPARE(s.store->deafened(), connected);
        // The store lets go of the room at once. The test's own pointer stays valid because the
        // session owns the room.
        QVERIFY(s.store->room() == nullptr);

        // A late connection of the dropped join is closed; the retry joins with the microphone
        // off.
        FakeRoom::settle(room->pendingConnect);
        // A connection that settles after the drop must not bring the store back to connected.
        QCOMPARE(s.store->status(), "error");
        // Takes no arguments: the store uses the channel and the user it kept from the failed
        // join.
        s.store->retry();
        QCOMPARE(s.store->status(), "connecting");
        QCOMPARE(s.rooms.size(), 2);
        s.answerToken();
        s.room()->setLocal("u1", "Ana");
        FakeRoom::settle(s.room()->pendingConnect);
        QCOMPARE(s.store->status(), "connected");
        // After a failure the person has to unmute by hand. Coming back with an open microphone
        // would be a surprise, so it is not even asked for.
        QVERIFY(!s.room()->pendingMicrophone);
        QVERIFY(s.store->muted());
        QVERIFY(s.store->error().isEmpty());
    }

    void gainsFollowDeafenPermissionsAndPreferences()
    {
        Session s;
        // Percentages that multiply: an output of 200 and 50 for "u3" give 2.0 × 0.5 = 1.0. A
        // value that is not a number, as for "u4", counts as 100 and leaves 2.0.
        s.preferences.outputVolume = 200;
        s.preferences.userVolumes = {{"u3", 50}, {"u4", "loud"}};
        s.store->join(channel("c1"), kUser);
        s.answerToken();
        FakeRoom *room = s.room();
        room->setLocal("u1", "Ana");
        room->addRemote("u2", "Bia", {"A2"});
        room->addRemote("u3", "Caio", {"A3"});
        room->addRemote("u4", "Duda", {"A4"});
        FakeRoom::settle(room->pendingConnect);
        emit room->trackSubscribed("u2", "A2", true);
        emit room->trackSubscribed("u2", "V2", false);
        // Only the audio track gets a sink. The video track was announced the same way but must
        // not be attached here.
        QCOMPARE(room->attached, QList<QString>{"A2"});
        const QHash<QString, double> normal{{"A2", 2.0}, {"A3", 1.0}, {"A4", 2.0}};
        QCOMPARE(room->volumes, normal);

        s.store->toggleDeafen();
        // Deafening sets each gain to zero but leaves the preferences alone, so undoing it brings
        // back the same values as before.
        QCOMPARE(room->volumes, (QHash<QString, double>{{"A2", 0}, {"A3", 0}, {"A4", 0}}));
        QVERIFY(room->microphoneOn); // deafening leaves the microphone alone
        s.store->toggleDeafen();
        QCOMPARE(room->volumes, normal);

        // The server suspends listening, and gives it back.
        room->permissions = voice::MediaPermissions{true, false};
        emit room->participantsChanged();
        // The second permission is the right to listen. Taking it away silences everyone without
        // the person having deafened themselves.
        QVERIFY(!s.store->canListen());
        QCOMPARE(room->volumes["A3"], 0.0);
        room->permissions = voice::MediaPermissions{false, true};
        emit room->participantsChanged();
        // The reverse case: listening is back and speaking is gone. The two rights act separately.
        QCOMPARE(room->volumes, normal);
        QVERIFY(!s.store->canPublish());

        // A changed preference applies at once, microphone volume included.
        s.preferences.outputVolume = 100;
        s.preferences.microphoneVolume = 0;
        // Changing the preferences alone does nothing until this call makes the store read them
        // again.
        s.store->applyAudioSettings();
        // An output of 100 is a gain of 1.0; "u2" has no volume of their own.
        QCOMPARE(room->volumes["A2"], 1.0);
        QCOMPARE(room->processor->volume(), 0.0);

        emit room->trackUnsubscribed("u2", "A2");
        QVERIFY(room->attached.isEmpty());
        // Attached again so that leaving has something to clear. No unsubscribe signal follows, so
        // the store has to remove the sink itself.
        emit room->trackSubscribed("u2", "A2", true);
        s.store->leave();
        QVERIFY(room->attached.isEmpty()); // leaving clears every sink
    }

    void outputSwitchIsAskedOncePerRoomAndDevice()
    {
        Session s;
        s.joinConnected();
        FakeRoom *room = s.room();
        // Asked once on connecting, even with untouched preferences, and then with the name
        // "default".
        QCOMPARE(room->outputSwitches, 1);
        QCOMPARE(room->outputDevice, "default");
        FakeRoom::settle(room->pendingOutput, "NotFoundError");
        // Output failures share the kind "microphone"; only the text tells that it was the
        // speaker.
        QCOMPARE(s.store->errorKind(), "microphone");
        QCOMPARE(s.store->error(),
                 "Não foi possível trocar a saída de áudio. Escolha a saída padrão do sistema.");
        s.store->clearError();
        s.store->applyAudioSettings();
        // The refused device is remembered for this room. Without that, each change of any audio
        // setting would ask again and show the same error again.
        QCOMPARE(room->outputSwitches, 1); // the same pair is not tried again
        QVERIFY(s.store->error().isEmpty());
        s.preferences.outputDeviceId = "headset";
        s.store->applyAudioSettings();
        // Another device makes a new pair, so it is tried although the one before it failed.
        QCOMPARE(room->outputSwitches, 2);
        QCOMPARE(room->outputDevice, "headset");
    }

    void microphoneToggle_data()
    {
        QTest::addColumn<QString>("setup"); // "listen only", "not connected", "on", "off"
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The first two rows are refused by the store itself and never reach the room. The rest go
        // to the room and are answered there.
        QTest::newRow("may not speak")
            << "listen only" << QString() << "microphone"
            << "Seu cargo permite apenas ouvir nesta sala. Peça ao administrador a permissão de "
               "falar.";
        QTest::newRow("no room") << "not connected" << QString() << "connection"
                                 << "Reconecte à sala antes de usar o microfone.";
        QTest::newRow("switching on fails")
            << "on" << "NotAllowedError" << "microphone"
            << "O microfone não pôde ser ativado. Verifique a permissão e o dispositivo "
               "selecionado.";
        QTest::newRow("switching off fails")
            << "off" << "Error" << "microphone"
            << "Não foi possível desligar o microfone. Tente novamente ou saia da chamada.";
        QTest::newRow("switching on") << "on" << QString() << QString() << QString();
    }
    // The setup names the direction of the switch: "on" begins muted and "off" begins with the
    // microphone open. One toggle is then followed through to its result.
    void microphoneToggle()
    {
        QFETCH(QString, setup);
        QFETCH(QString, failure);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Session s;
        if (setup == "not connected") {
            // Joined but waiting for its token, so a room object exists without a connection, and
            // the store must treat it as not usable.
            s.store->join(channel("c1"), kUser);
        } else {
            // The mute state set before joining decides whether the join opens the microphone.
            // Only "off" starts open, so that its toggle switches it off.
            s.store->setMuted(setup != "off");
            s.store->join(channel("c1"), kUser);
            QJsonObject body{{"token", "t"}, {"url", "ws://m"}};
            if (setup == "listen only")
                body["canPublish"] = false;
            s.answerToken(body);
            s.room()->setLocal("u1", "Ana");
            FakeRoom::settle(s.room()->pendingConnect);
            // Settles the microphone request of the join where there is one, so that the toggle
            // below starts from a finished state.
            s.settleMicrophone();
        }
        s.store->toggleMute();
        // Nothing is pending in the refused rows, so they skip to the error checks.
        if (FakeRoom *room = s.room(); room && room->pendingMicrophone) {
            QVERIFY(s.store->micBusy());
            // A second toggle while the first is open must not turn the request round, which the
            // next line checks against the wanted direction.
            s.store->toggleMute(); // busy: nothing
            QCOMPARE(room->microphoneOn, setup == "on");
            s.settleMicrophone(failure);
            QVERIFY(!s.store->micBusy());
            // A failed switch leaves the old state: failing to switch on stays muted, failing to
            // switch off stays open. The two directions therefore read the failure in opposite
            // ways.
            QCOMPARE(s.store->muted(), setup == "on" ? !failure.isEmpty() : failure.isEmpty());
        }
        QCOMPARE(s.store->errorKind(), kind);
        QCOMPARE(s.store->error(), message);
    }

    void screenShare_data()
    {
        QTest::addColumn<QString>("setup"); // "start", "stop", "listen only", "no capture",
                                            // "not connected"
        QTest::addColumn<QString>("failureName");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString refused = "Nenhuma tela foi autorizada. A seleção pode ter sido cancelada ou "
                                "bloqueada; tente novamente e escolha uma tela ou janela.";
        QTest::newRow("started") << "start" << QString() << QString() << QString();
        // Cancelling and refusing come under different names but give one message, since the
        // person's next step is the same.
        QTest::newRow("picker cancelled") << "start" << "AbortError" << "screen" << refused;
        QTest::newRow("picker refused") << "start" << "NotAllowedError" << "screen" << refused;
        QTest::newRow("capture failed")
            << "start" << "NotReadableError" << "screen"
            << "Não foi possível capturar a tela. Feche outra captura em uso e tente compartilhar "
               "somente uma janela.";
        QTest::newRow("stop failed")
            << "stop" << "Error" << "screen"
            << "Não foi possível parar a transmissão. Use “Parar compartilhamento” no sistema ou "
               "saia da chamada.";
        // Sharing depends on the same right as speaking: this row sets only canPublish to false.
        QTest::newRow("may not share") << "listen only" << QString() << "screen"
                                       << "Seu cargo não permite transmitir nesta sala.";
        QTest::newRow("no display capture")
            << "no capture" << QString() << "screen"
            << "Este ambiente não oferece captura de tela. Como alternativa, abra o VESKAR no "
               "Chrome ou Edge por localhost ou HTTPS e entre na mesma sala.";
        QTest::newRow("no room") << "not connected" << QString() << "connection"
                                 << "Reconecte à sala antes de compartilhar sua tela.";
    }
    void screenShare()
    {
        QFETCH(QString, setup);
        QFETCH(QString, failureName);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Session s;
        // Fixed before the store is asked to share; the other rows leave capture available.
        s.canShare = setup != "no capture";
        // Set before joining, and expected in the capture request further down, which shows that
        // the settings do not depend on a call.
        s.store->setShareSettings({{"resolution", 1080}, {"fps", 60}, {"surface", "monitor"}});
        // Muted from the start, so no microphone request is made and none can leave an error of
        // its own.
        s.store->setMuted(true);
        s.store->join(channel("c1"), kUser);
        if (setup != "not connected") {
            QJsonObject body{{"token", "t"}, {"url", "ws://m"}};
            if (setup == "listen only")
                body["canPublish"] = false;
            s.answerToken(body);
            s.room()->setLocal("u1", "Ana");
            FakeRoom::settle(s.room()->pendingConnect);
        }
        if (setup == "stop") {
            // The running share is put into the room directly, without the store having started
            // it. The store takes its sharing state from the participant, so the toggle means
            // stop.
            s.room()->local().isScreenShareEnabled = true;
            s.room()->local().screenShare = voice::MediaParticipant::ScreenShare{"TR_s"};
            emit s.room()->participantsChanged();
            QVERIFY(s.store->sharing());
            QCOMPARE(s.store->screenShares()[0].toObject()["id"], "TR_s");
        }
        s.store->toggleShare();
        FakeRoom *room = s.room();
        // Pending only where the request got past the store's own checks. A missing right, missing
        // capture or missing connection ends before the room is asked.
        if (room && room->pendingShare) {
            QVERIFY(s.store->shareBusy());
            QCOMPARE(room->shareParameters.capture.height, 1080);
            QCOMPARE(room->shareParameters.capture.displaySurface, "monitor");
            if (failureName.isEmpty()) {
                // A started share appears on the participant before the request settles. After a
                // failure the participant is left as it was, so nothing is shown as shared.
                room->local().isScreenShareEnabled = true;
                room->local().screenShare = voice::MediaParticipant::ScreenShare{"TR_s"};
            }
            FakeRoom::settle(room->pendingShare, failureName.isEmpty() ? QString() : "failed",
                             failureName);
            QVERIFY(!s.store->shareBusy());
        }
        QCOMPARE(s.store->errorKind(), kind);
        QCOMPARE(s.store->error(), message);
        // Checked only for starting, where success and failure differ. After the failed stop the
        // share is still there.
        if (setup == "start")
            QCOMPARE(s.store->sharing(), failureName.isEmpty());
    }

    void shareSettingsAreNormalisedAndKept()
    {
        Session s;
        // A resolution that is not offered falls back to 720 and the missing surface to "window",
        // while the valid values are kept. One wrong field does not reset the others.
        s.store->setShareSettings({{"resolution", 1440}, {"fps", 60}, {"audio", true}});
        const QJsonObject expected{
            {"resolution", 720}, {"fps", 60}, {"audio", true}, {"surface", "window"}};
        QCOMPARE(s.store->shareSettingsJson(), expected);
        // The corrected settings are what gets stored, not the ones passed in.
        QCOMPARE(QJsonDocument::fromJson(s.storage.value("veskar:screen-share")->toUtf8()).object(),
                 expected);
        VoiceDependencies deps;
        deps.storage = &s.storage;
        // A second store with nothing but the same storage, and never joined: the settings have to
        // be read when the store is built.
        VoiceStore again(std::move(deps));
        QCOMPARE(again.shareSettingsJson(), expected);
        // Leaving keeps them.
        s.store->leave();
        QCOMPARE(s.store->shareSettingsJson(), expected);
    }

    void missingMediaClientFailsTheJoin()
    {
        Session s;
        // Without an error name the message itself is shown behind the usual opening of a failed
        // join.
        s.loadFailure = voice::MediaError{QString(), "a biblioteca não carregou."};
        s.store->join(channel("c1"), kUser);
        QCOMPARE(s.store->status(), "error");
        QCOMPARE(s.store->errorKind(), "connection");
        QCOMPARE(s.store->error(), "Não foi possível entrar na voz: a biblioteca não carregou.");
        // Loading the client comes before everything else in a join. When it fails, no room is
        // created and no token is requested.
        QVERIFY(s.rooms.isEmpty());
        QVERIFY(s.tokens.isEmpty());

        // Built without any dependencies, so joining has to end in an error and not in a call to
        // an empty function. Only the start of the text is checked.
        VoiceStore bare; // the default store has no media client at all
        bare.join(channel("c1"), kUser);
        QCOMPARE(bare.status(), "error");
        QVERIFY(bare.error().startsWith("Não foi possível entrar na voz: "));
    }

    void moves_data()
    {
        QTest::addColumn<QJsonValue>("sourceIds");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("navigated");
        // The call is in "c1", so a list without it concerns somebody else's room and changes
        // nothing.
        QTest::newRow("not this room") << QJsonValue(QJsonArray{"c9"}) << "c2" << "connected"
                                       << QString();
        // The right id, but as plain text and not in a list. Such a value is ignored and the call
        // goes on.
        QTest::newRow("not a list") << QJsonValue("c1") << "c2" << "connected" << QString();
        QTest::newRow("to a voice room") << QJsonValue(QJsonArray{"c9", "c1"}) << "c2" << "idle"
                                         << "/channels/c2";
        // The person is taken out of the call all the same, but there is no voice room to go to,
        // so the view stays where it is.
        QTest::newRow("to a text channel") << QJsonValue(QJsonArray{"c1"}) << "t1" << "idle"
                                           << QString();
        QTest::newRow("to an unknown room") << QJsonValue(QJsonArray{"c1"}) << "zz" << "idle"
                                            << QString();
    }
    void moves()
    {
        QFETCH(QJsonValue, sourceIds);
        QFETCH(QString, target);
        QFETCH(QString, status);
        QFETCH(QString, navigated);
        Session s;
        s.joinConnected();
        s.settleMicrophone();
        QString path;
        VoiceStore::MoveTarget to;
        // Stands for the channel list. The empty object is the answer for an id that is not known.
        to.channel = [](const QString &id) {
            if (id == "c2")
                return channel("c2");
            if (id == "t1")
                return channel("t1", "text");
            return QJsonObject();
        };
        to.navigate = [&](const QString &p) { path = p; };
        // Leaves the room but does not join the target itself: the status is "idle", and the join
        // is left to the view that the navigation opens.
        s.store->move(sourceIds, target, to);
        QCOMPARE(s.store->status(), status);
        QCOMPARE(path, navigated);
        if (!navigated.isEmpty()) {
            // The view of the target joins, with the microphone off.
            QVERIFY(s.store->muted());
            // The join that the target's view would make. No microphone request may follow it,
            // which proves that the mute state outlived the move.
            s.joinConnected("c2");
            QVERIFY(!s.room()->pendingMicrophone);
        }
    }
};

// An application without a graphical part is enough, since the store and the fakes draw nothing.
QTEST_GUILESS_MAIN(TestVoiceStore)
#include "tst_voice_store.moc"
