// The screen-share settings panel's rules against a real voice session over a hand-driven room:
// the working copy, what is locked in each state, the summary line, and starting and stopping.
#include "CallSession.h"
#include "Services.h"
#include "components/ScreenShareSettingsController.h"
#include "platform/SecretStorage.h"

#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace {
// Expected for both AbortError and NotAllowedError, so the user sees one message whether the
// picker was cancelled or refused.
const QString kPickerRefused = QStringLiteral(
    "Nenhuma tela foi autorizada. A seleção pode ter sido cancelada ou bloqueada; tente novamente "
    "e escolha uma tela ou janela.");
const QString kCaptureFailed = QStringLiteral(
    "Não foi possível capturar a tela. Feche outra captura em uso e tente compartilhar somente "
    "uma janela.");

// Folds the four choices into one text, such as "monitor 1080p 60 silent", so one comparison
// covers them all and a failure prints the whole copy.
QString copyOf(const ScreenShareSettingsController &panel)
{
    return QStringLiteral("%1 %2p %3 %4")
        .arg(panel.surface())
        .arg(panel.resolution())
        .arg(panel.fps())
        .arg(panel.audio() ? "audio" : "silent");
}

// Searches breadth first through the visual children and returns the first visible item with that
// object name, or null. A hidden item counts as absent, which lets the same call check that the
// dialog has gone.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

// Reads the record from storage itself, not through the store. A missing key or unparseable text
// gives an empty object, so a comparison fails with a mismatch and does not crash.
QJsonObject stored(const CallSession &s)
{
    return QJsonDocument::fromJson(
               s.storage.value(QString::fromLatin1(kScreenShareKey)).value_or(QString()).toUtf8())
        .object();
}
} // namespace

// The tests on CallSession attach the controller to the session's store, open the panel with
// configureShare(true), act on the panel, and then compare the panel, the store and the stored
// record. Edits stay in the panel's working copy until act() starts a share. A start or stop stays
// pending until settleShare() ends it, so the state in between can be checked. The last test loads
// the QML dialog in a window with its own services and sends it real key and mouse events.
class TestShareSettings : public QObject
{
    Q_OBJECT

private slots:
    void workingCopyLivesWhileOpen()
    {
        CallSession s;
        s.enter("connected");
        s.store->setShareSettings({{"resolution", 1080}, {"fps", 60}, {"surface", "monitor"}});
        // Taken before the panel opens, so the later comparisons show that edits reached neither
        // the store nor the storage.
        const QJsonObject before = stored(s);
        ScreenShareSettingsController panel;
        panel.setStore(s.store.get());

        s.store->configureShare(true);
        QCOMPARE(copyOf(panel), "monitor 1080p 60 silent");
        panel.setSurface("browser");
        panel.chooseQuality(720, 30);
        panel.setAudio(true);
        panel.setResolution(1440); // not a choice: the default
        QCOMPARE(copyOf(panel), "browser 720p 30 audio");

        panel.close();
        QVERIFY(!s.store->shareSettingsOpen());
        // Closing already puts the copy back to the stored choice; the reopening below must not
        // bring the dropped edits back either.
        QCOMPARE(copyOf(panel), "monitor 1080p 60 silent");
        QCOMPARE(s.store->shareSettingsJson(), before);
        QCOMPARE(stored(s), before);

        s.store->configureShare(true);
        QCOMPARE(copyOf(panel), "monitor 1080p 60 silent");
    }

    void summaryFollowsTheStoredChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("summary");
        // Shared by all rows, so only the first sentence varies. It gives the bitrate in Mb/s with
        // a decimal comma: 2500000 becomes "2,5" and 4000000 becomes "4".
        const QString tail = QStringLiteral(
            " A qualidade pode diminuir conforme a conexão, a fonte e o computador. 720p/30 é a "
            "opção mais leve.");
        QTest::newRow("unparseable") << "{resolution: 1080"
                                     << "window 720p 30 silent"
                                     << "Meta de até 720p · 30 FPS · vídeo até 2,5 Mb/s." + tail;
        QTest::newRow("720p 60") << R"({"resolution":720,"fps":60,"surface":"browser"})"
                                 << "browser 720p 60 silent"
                                 << "Meta de até 720p · 60 FPS · vídeo até 4 Mb/s." + tail;
        QTest::newRow("1080p 30") << R"({"resolution":1080,"fps":30,"audio":true})"
                                  << "window 1080p 30 audio"
                                  << "Meta de até 1080p · 30 FPS · vídeo até 5 Mb/s." + tail;
        QTest::newRow("1080p 60") << R"({"resolution":1080,"fps":60,"surface":"monitor"})"
                                  << "monitor 1080p 60 silent"
                                  << "Meta de até 1080p · 60 FPS · vídeo até 8 Mb/s." + tail;
    }
    void summaryFollowsTheStoredChoice()
    {
        // Inside this method the name means the row's text and hides the stored() helper.
        QFETCH(QString, stored);
        QFETCH(QString, copy);
        QFETCH(QString, summary);
        CallSession s(stored);
        ScreenShareSettingsController panel;
        panel.setStore(s.store.get());
        s.store->configureShare(true);
        QCOMPARE(copyOf(panel), copy);
        QCOMPARE(panel.summary(), summary);
        QCOMPARE(panel.channelTitle(), "Compartilhamento de tela"); // no call yet
    }

    void locking_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("locked");        // no start
        QTest::addColumn<bool>("choicesLocked"); // no change of source, quality or sound
        QTest::addColumn<QString>("action");     // label, and whether it can be pressed
        QTest::addColumn<bool>("needsReconnect");
        QTest::newRow("connected")
            << "connected" << false << false << "Escolher fonte e transmitir +" << false;
        // Connecting, error and listen only all lock the panel, but only the first two ask for a
        // reconnect, so needsReconnect cannot be derived from locked.
        QTest::newRow("connecting")
            << "connecting" << true << true << "Escolher fonte e transmitir -" << true;
        QTest::newRow("error") << "error" << true << true << "Escolher fonte e transmitir -"
                               << true;
        QTest::newRow("listen only")
            << "listen only" << true << true << "Escolher fonte e transmitir -" << false;
        QTest::newRow("picker open")
            << "share busy" << true << true << "Aguardando seleção… -" << false;
        // A running share fixes its choices, yet the button must stay usable because it is now the
        // way to stop.
        QTest::newRow("sharing") << "sharing" << false << true << "Parar transmissão +" << false;
        // Starting is barred here, but stopping is not: the button depends on whether a share is
        // running as well as on locked.
        QTest::newRow("listen only, still sharing")
            << "listen only, still sharing" << true << true << "Parar transmissão +" << false;
    }
    void locking()
    {
        QFETCH(QString, state);
        QFETCH(bool, locked);
        QFETCH(bool, choicesLocked);
        QFETCH(QString, action);
        QFETCH(bool, needsReconnect);
        CallSession s;
        ScreenShareSettingsController panel;
        // Attached before the session enters its state, so the panel has to follow a change that
        // comes after setStore.
        panel.setStore(s.store.get());
        s.enter(state);
        s.store->configureShare(true);

        QCOMPARE(panel.locked(), locked);
        QCOMPARE(panel.choicesLocked(), choicesLocked);
        QCOMPARE(panel.actionLabel() + (panel.actionEnabled() ? " +" : " -"), action);
        QCOMPARE(panel.needsReconnect(), needsReconnect);
        // The setters are called in locked states too, where they must have no effect: the copy
        // then stays at the defaults, "window 720p 30 silent", since nothing was stored.
        panel.setSurface("monitor");
        panel.chooseQuality(1080, 60);
        QCOMPARE(copyOf(panel),
                 choicesLocked ? "window 720p 30 silent" : "monitor 1080p 60 silent");
    }

    void starting_data()
    {
        QTest::addColumn<QString>("failure"); // the picker's failure name; empty: published
        QTest::addColumn<QString>("error");
        QTest::newRow("published") << QString() << QString();
        QTest::newRow("picker cancelled") << "AbortError" << kPickerRefused;
        QTest::newRow("picker refused") << "NotAllowedError" << kPickerRefused;
        QTest::newRow("capture failed") << "NotReadableError" << kCaptureFailed;
    }
    void starting()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        CallSession s;
        s.enter("connected");
        ScreenShareSettingsController panel;
        panel.setStore(s.store.get());
        s.store->configureShare(true);
        // In a call the title is the channel's; without one it is the general "Compartilhamento de
        // tela".
        QCOMPARE(panel.channelTitle(), "Sala de voz");
        panel.setSurface("monitor");
        panel.chooseQuality(1080, 60);
        panel.setAudio(true);

        // Saves the working copy and asks for the capture, then leaves the request pending. The
        // checks up to settleShare therefore see the panel while the picker is open.
        panel.act();
        // Stored before the picker opens, and what the capture asks for.
        const QJsonObject chosen{
            {"resolution", 1080}, {"fps", 60}, {"audio", true}, {"surface", "monitor"}};
        QCOMPARE(stored(s), chosen);
        QCOMPARE(s.store->shareSettingsJson(), chosen);
        QCOMPARE(s.room()->shareParameters.capture.height, 1080);
        QCOMPARE(s.room()->shareParameters.capture.displaySurface, "monitor");
        QCOMPARE(panel.actionLabel(), "Aguardando seleção…");
        QVERIFY(!panel.actionEnabled());

        s.settleShare(true, failure);
        QCOMPARE(s.store->sharing(), failure.isEmpty());
        // A published share closes the panel; a failed one leaves it open with the error, so the
        // user can try again.
        QCOMPARE(s.store->shareSettingsOpen(), !failure.isEmpty());
        QCOMPARE(panel.error(), error);
        // The choice was saved before the outcome was known, and a failure does not roll it back.
        QCOMPARE(stored(s), chosen);
        if (!failure.isEmpty())
            QCOMPARE(copyOf(panel), "monitor 1080p 60 audio");
    }

    void stoppingKeepsThePanelOpen()
    {
        CallSession s;
        s.enter("sharing");
        ScreenShareSettingsController panel;
        panel.setStore(s.store.get());
        s.store->configureShare(true);
        QCOMPARE(panel.actionLabel(), "Parar transmissão");

        panel.act();
        // The button is disabled while the stop is pending, so a second press cannot send another
        // request.
        QVERIFY(!panel.actionEnabled());
        s.settleShare(false);
        QVERIFY(!s.store->sharing());
        // Unlike a successful start, a stop leaves the panel open, with the button back to its
        // start label.
        QVERIFY(s.store->shareSettingsOpen());
        QCOMPARE(panel.actionLabel(), "Escolher fonte e transmitir");
        QVERIFY(panel.actionEnabled());
        QVERIFY(panel.error().isEmpty());
    }

    // The dialog itself: every way the user closes it reaches the session.
    void everyWayOfClosing_data()
    {
        // Holds the object name of the button to click, except "escape" and "backdrop", which the
        // test handles itself. Another closing button needs only a new row.
        QTest::addColumn<QString>("way");
        QTest::newRow("Agora não") << "shareCancel";
        QTest::newRow("Fechar") << "modalClose";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("outside") << "backdrop";
    }
    void everyWayOfClosing()
    {
        QFETCH(QString, way);
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Services services(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        // Declared after the services and storages because locals are destroyed in reverse order:
        // the window and its QML engine go before the objects attached to them.
        QQuickView window;
        services.attach(*window.engine());
        window.engine()->addImportPath(QStringLiteral("qrc:/"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.setSource(QUrl("qrc:/Veskar/App/components/ScreenShareSettings.qml"));
        // A QML file that fails to load ends the test here with its first error, not later as an
        // item that cannot be found.
        QVERIFY2(window.errors().isEmpty(), qPrintable(window.errors().value(0).toString()));
        window.resize(1000, 1200); // the whole dialog, without scrolling
        window.show();
        // Key and mouse events are sent only once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        VoiceStore &voice = services.voice();
        voice.configureShare(true);
        QTRY_VERIFY(findItem(window.contentItem(), "modalCard"));
        // Without a call nothing can start; the panel says why.
        QVERIFY(findItem(window.contentItem(), "shareReconnect"));
        QVERIFY(!findItem(window.contentItem(), "shareAction")->isEnabled());

        if (way == "escape") {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else if (way == "backdrop") {
            // A point near the top left corner, which must lie outside the card for the click to
            // land on the backdrop.
            QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QQuickItem *button = findItem(window.contentItem(), way);
            QVERIFY(button);
            // The centre is taken in the button's own coordinates and mapped to the scene, because
            // mouseClick expects window positions. A 120 by 40 button gives (60, 20) before
            // mapping.
            const QPointF centre = button->mapToScene({button->width() / 2, button->height() / 2});
            QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        }
        // The session's state and the card on screen are polled separately, since the card may
        // disappear some time after the state has changed.
        QTRY_VERIFY(!voice.shareSettingsOpen());
        QTRY_VERIFY(!findItem(window.contentItem(), "modalCard"));
    }
};

// Creates an application object, which the QML window and the event loop behind the QTRY checks
// need.
QTEST_MAIN(TestShareSettings)
#include "tst_share_settings.moc"
