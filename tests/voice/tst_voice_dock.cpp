// The voice dock's rules against a real voice session over a hand-driven room: what the status
// row, the quick controls and the notice row show in each state of the call, and what pressing
// them does.
#include "CallSession.h"
#include "components/VoiceDockController.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// One quick control as a reader would check it: "label · accessible name · states".
QString describe(const QVariantMap &c)
{
    // The words are added in a fixed order: enabled, busy, pressed, then tone. The expected
    // strings must keep that order, as in "enabled pressed danger".
    QStringList states;
    if (c.value("enabled").toBool())
        states << "enabled";
    if (c.value("busy").toBool())
        states << "busy";
    if (c.value("checked").toBool())
        states << "pressed";
    // The tone is copied as the controller gives it, so "danger" and "accent" in the tables are
    // its own values. An empty tone adds no word.
    if (!c.value("tone").toString().isEmpty())
        states << c.value("tone").toString();
    return c.value("label").toString() + " · " + c.value("name").toString() + " · " +
           states.join(' ');
}

// Finds a control by its key, whatever its position in the list. An unknown key gives an empty
// string, which matches no expected control below, so a control that disappears fails its row.
QString control(const VoiceDockController &dock, const QString &key)
{
    for (const QVariant &c : dock.controls())
        if (c.toMap().value("key") == key)
            return describe(c.toMap());
    return {};
}

} // namespace

// Both tests are table driven, and each row builds its own session and controller, so no row
// depends on what an earlier one left behind.
class TestVoiceDock : public QObject
{
    Q_OBJECT

private slots:
    void showsTheCall_data()
    {
        // Handed to CallSession::enter() as it is, and also compared with "error" to decide what
        // failed() must return.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status"); // status word, then the border's alert
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("playback");
        // The notice row: icon, text and the host action it takes; empty when hidden.
        QTest::addColumn<QString>("notice");

        // The "Off" strings end right after the last separator, trailing space included, because
        // describe() joins an empty list when a control has no state to report.
        const QString screen = "Tela · Compartilhar tela · enabled";
        const QString screenOff = "Tela · Compartilhar tela · ";
        const QString mic = "Microfone · Desativar microfone · enabled";
        const QString audio = "Áudio · Desativar áudio · enabled";
        const QString audioOff = "Áudio · Desativar áudio · ";
        QTest::newRow("connecting") << "connecting"
                                    << "CONECTANDO muted" << screenOff
                                    << "Mudo · Ativar microfone · pressed danger" << audioOff << "";
        QTest::newRow("connected") << "connected"
                                   << "VOZ CONECTADA" << screen << mic << audio << "";
        // Losing the connection disables all three controls but does not count as muting: the
        // microphone keeps its unmuted label and the status carries no alert.
        QTest::newRow("reconnecting") << "reconnecting"
                                      << "RECONECTANDO" << screenOff
                                      << "Microfone · Desativar microfone · " << audioOff << "";
        QTest::newRow("error") << "error"
                               << "VOZ INDISPONÍVEL error" << screenOff
                               << "Mudo · Ativar microfone · pressed danger" << audioOff << "";
        QTest::newRow("muted") << "muted"
                               << "VOZ CONECTADA muted" << screen
                               << "Mudo · Ativar microfone · enabled pressed danger" << audio << "";
        // Deafening changes the playback control alone. The microphone stays on and enabled, and
        // the status gets no "muted" alert.
        QTest::newRow("deafened") << "deafened"
                                  << "VOZ CONECTADA" << screen << mic
                                  << "Sem áudio · Ativar áudio · enabled pressed danger"
                                  << "";
        QTest::newRow("listen only")
            << "listen only"
            << "VOZ CONECTADA muted" << screenOff << "Só ouvir · Ativar microfone · pressed danger"
            << audio << "";
        // An existing share keeps the screen control enabled, where the row above has it disabled.
        // The microphone is still on here, so its name offers to turn it off although the label is
        // the same.
        QTest::newRow("listen only, still sharing")
            << "listen only, still sharing"
            << "VOZ CONECTADA"
            << "Transmitindo · Configurar transmissão · enabled accent"
            << "Só ouvir · Desativar microfone · " << audio << "";
        // Busy takes the place of enabled. The microphone keeps its label meanwhile, while the
        // share control in the next row changes its label and keeps its accessible name.
        QTest::newRow("microphone busy")
            << "microphone busy"
            << "VOZ CONECTADA" << screen << "Microfone · Desativar microfone · busy" << audio << "";
        QTest::newRow("share busy") << "share busy"
                                    << "VOZ CONECTADA"
                                    << "Aguarde… · Compartilhar tela · busy" << mic << audio << "";
        QTest::newRow("sharing") << "sharing"
                                 << "VOZ CONECTADA"
                                 << "Transmitindo · Configurar transmissão · enabled accent" << mic
                                 << audio << "";
        // This notice has the same icon, text and target as the one for a failed output. The rows
        // differ in the rest: only here is the call muted and the microphone control pressed.
        QTest::newRow("microphone failed")
            << "microphone failed"
            << "VOZ CONECTADA muted" << screen << "Mudo · Ativar microfone · enabled pressed danger"
            << audio << "micOff Revisar microfone → settings";
        QTest::newRow("output failed")
            << "output failed"
            << "VOZ CONECTADA" << screen << mic << audio << "micOff Revisar microfone → settings";
        QTest::newRow("screen refused")
            << "screen refused"
            << "VOZ CONECTADA" << screen << mic << audio << "video Revisar compartilhamento → room";
    }
    void showsTheCall()
    {
        QFETCH(QString, state);
        QFETCH(QString, status);
        QFETCH(QString, screen);
        QFETCH(QString, microphone);
        QFETCH(QString, playback);
        QFETCH(QString, notice);
        CallSession s;
        VoiceDockController dock;
        // The store is attached while the session is still fresh, so the dock has to show a state
        // reached after it was connected.
        dock.setStore(s.store.get());
        s.enter(state);

        // The alert is empty in several states; trimming drops the space left behind, so "VOZ
        // CONECTADA" compares without one.
        QCOMPARE((dock.statusWord() + ' ' + dock.alert()).trimmed(), status);
        QCOMPARE(dock.failed(), state == "error");
        QCOMPARE(control(dock, "screen"), screen);
        QCOMPARE(control(dock, "microphone"), microphone);
        QCOMPARE(control(dock, "playback"), playback);

        // Both spies must exist before the notice is activated. They are read straight afterwards
        // without running the event loop, so the signal has to be emitted during the call.
        QSignalSpy room(&dock, &VoiceDockController::openRoom);
        QSignalSpy settings(&dock, &VoiceDockController::openSettings);
        dock.activateNotice();
        QString shown;
        // The text is built only for a visible notice. One that is shown but emits neither signal
        // ends in "nothing" and fails its row.
        if (dock.noticeShown())
            shown = dock.noticeIcon() + ' ' + dock.noticeText() + " → " +
                    (settings.count() ? "settings"
                     : room.count()   ? "room"
                                      : "nothing");
        QCOMPARE(shown, notice);
        // A hidden notice leaves the text empty whatever was emitted, so the signals need a check
        // of their own: activating it must open nothing.
        if (notice.isEmpty())
            QCOMPARE(room.count() + settings.count(), 0);
    }

    void pressingControls_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("key");
        // The words collected after the press, joined by spaces. Empty means the press must do
        // nothing.
        QTest::addColumn<QString>("effect");
        QTest::newRow("screen opens the panel") << "connected"
                                                << "screen"
                                                << "panel";
        // Pressing the control during a share opens the panel as well; it does not act as a stop
        // button.
        QTest::newRow("screen while sharing") << "sharing"
                                              << "screen"
                                              << "panel";
        QTest::newRow("microphone") << "connected"
                                    << "microphone"
                                    << "microphone";
        QTest::newRow("playback") << "connected"
                                  << "playback"
                                  << "deafened";
        QTest::newRow("disabled in error") << "error"
                                           << "playback"
                                           << "";
        QTest::newRow("disabled while listening") << "listen only"
                                                  << "screen"
                                                  << "";
        QTest::newRow("disabled while busy") << "microphone busy"
                                             << "microphone"
                                             << "";
    }
    void pressingControls()
    {
        QFETCH(QString, state);
        QFETCH(QString, key);
        QFETCH(QString, effect);
        CallSession s;
        VoiceDockController dock;
        dock.setStore(s.store.get());
        s.enter(state);
        // Taken before the press because "microphone busy" starts with a change already pending,
        // which would otherwise be counted as an effect of the press. The room can be null, hence
        // the guard.
        const bool micPending = s.room() && bool(s.room()->pendingMicrophone);
        // Created after enter(), so the changes made while setting up the state are not counted.
        QSignalSpy changed(s.store.get(), &VoiceStore::changed);

        dock.press(key);
        QStringList seen;
        if (s.store->shareSettingsOpen())
            seen << "panel";
        if (!micPending && s.room() && s.room()->pendingMicrophone)
            seen << "microphone";
        if (s.store->deafened())
            seen << "deafened";
        QCOMPARE(seen.join(' '), effect);
        // A disabled control must not even make the store announce a change, which also covers
        // effects that the three checks above do not look for.
        if (effect.isEmpty())
            QCOMPARE(changed.count(), 0);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestVoiceDock)
#include "tst_voice_dock.moc"
