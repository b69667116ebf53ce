// The settings dialog's rules: the pending profile and what a save sends (against veskar-server),
// the image check, the preference controls writing and applying their fields, and the sound
// device lists.
#include "ServerProcess.h"
#include "SignedInClient.h"
#include "components/SettingsController.h"
#include "platform/AudioDevices.h"
#include "platform/SystemAppearance.h"
#include "platform/SystemNotifications.h"
#include "preferences/Appearance.h"
#include "Notices.h"
#include "api/SessionStore.h"
#include "voice/AudioEngine.h"
#include "voice/MicrophoneTest.h"

#include <cmath>
#include <numbers>

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

namespace {

// A file holding `bytes`, that lives as long as the returned object.
std::unique_ptr<QTemporaryFile> fileWith(const QByteArray &bytes)
{
    auto file = std::make_unique<QTemporaryFile>();
    if (file->open()) {
        file->write(bytes);
        // The image check opens the file by name on its own, so bytes still held in this object's
        // buffer would be missing there.
        file->flush();
    }
    return file;
}

// Only the leading signature is real; the rest is filler up to the wanted size. That is enough
// because the image check goes by the first bytes and does not decode the picture. The size must
// be at least 8, or the signature itself is cut.
QByteArray png(qsizetype size)
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.resize(size, 'x');
    return bytes;
}

// A microphone the test plays into by hand.
class HandMicrophone : public voice::AudioEngine
{
public:
    // Set while capture runs and empty otherwise, so the tests read it to learn whether the
    // microphone is open.
    CaptureCallback callback;
    // Makes startCapture() fail with an error and leaves the callback as it was.
    bool refuse = false;
    std::optional<voice::MediaError> startCapture(const QString &, CaptureCallback c) override
    {
        if (refuse)
            return voice::MediaError{"NotAllowedError", "refused"};
        callback = std::move(c);
        return std::nullopt;
    }
    // Dropping the callback also ends a play() that is under way.
    void stopCapture() override { callback = {}; }
    // `seconds` of a sine of `amplitude` at `hz`, in 10 ms blocks.
    void play(double hz, double amplitude, double seconds)
    {
        // 480 samples are 10 ms at 48000 samples per second, so half a second of sound is 50
        // blocks.
        std::vector<float> block(480);
        // The callback is tested before each block, so nothing is played unless capture has
        // started, and playing ends once it is stopped.
        for (int b = 0; b < int(seconds * 100) && callback; ++b) {
            // The sample counter runs on across blocks and calls, which keeps the phase of a
            // steady tone unbroken. Restarting it at each block could make a jump at the border,
            // and that would spread the tone into other bands.
            for (int i = 0; i < 480; ++i)
                block[size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * hz
                                                               * double(m_sample++) / 48000));
            callback(block.data(), 480);
        }
    }

private:
    qint64 m_sample = 0;
};

} // namespace

// One server runs for the whole class and the tests that sign in use the same demo account, so a
// profile saved by one test is what later ones find. Tests that do not sign in build their own
// Services on in-memory storages, or need none.
class SettingsDialogTest : public QObject
{
    Q_OBJECT

    ServerProcess server;
    // Password by e-mail address, filled in by initTestCase() once the server has started.
    QHash<QString, QString> passwords;

    // The returned client owns the services that a SettingsController is given. Callers declare
    // the client first, so the controller is destroyed before it.
    std::unique_ptr<SignedInClient> signIn(const QString &email = "bia@veskar.local")
    {
        auto client = std::make_unique<SignedInClient>();
        signInTo(*client, server, email, passwords.value(email));
        return client;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start({"--demo"}), qPrintable(server.errorString()));
        passwords = server.demoPasswords();
    }

    // The bare row shows the fallbacks: the user name stands in for a missing display name, and
    // each style field has its own neutral word. The styled row shows stored values passing
    // through unchanged, except that a null banner becomes empty text. The id and the user name
    // are not pending values.
    void pendingValuesFromTheStoredUser_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QJsonObject>("pending");
        QTest::newRow("bare") << QJsonObject{{"id", "u1"}, {"username", "bia"}}
                              << QJsonObject{{"displayName", "bia"}, {"nameFont", "system"},
                                             {"nameColor", "default"}, {"profileAccent", "none"},
                                             {"nameEffect", "none"}, {"bio", ""},
                                             {"customStatus", ""}, {"avatar", ""},
                                             {"banner", ""}};
        QTest::newRow("styled") << QJsonObject{{"id", "u1"}, {"username", "bia"},
                                               {"displayName", "Bia"}, {"nameFont", "serif"},
                                               {"nameColor", "rose"}, {"profileAccent", "gold"},
                                               {"nameEffect", "glow"}, {"bio", "Oi"},
                                               {"customStatus", "Ouvindo música"},
                                               {"avatar", "https://x/a.png"},
                                               {"banner", QJsonValue::Null}}
                                << QJsonObject{{"displayName", "Bia"}, {"nameFont", "serif"},
                                               {"nameColor", "rose"}, {"profileAccent", "gold"},
                                               {"nameEffect", "glow"}, {"bio", "Oi"},
                                               {"customStatus", "Ouvindo música"},
                                               {"avatar", "https://x/a.png"}, {"banner", ""}};
    }
    void pendingValuesFromTheStoredUser()
    {
        QFETCH(QJsonObject, user);
        QFETCH(QJsonObject, pending);
        QCOMPARE(SettingsController::pendingFrom(user), pending);
    }

    // Exactly nine fields: an empty status and a missing image go as null, an empty bio as text.
    void saveRequestShape()
    {
        QJsonObject pending = SettingsController::pendingFrom({{"username", "bia"}});
        const QJsonObject request = SettingsController::profileRequest(pending);
        QCOMPARE(request.size(), 9);
        QCOMPARE(request["displayName"].toString(), "bia");
        // Compared as a QJsonValue, because toString() would give empty text for a null as well
        // and hide the difference.
        QCOMPARE(request["bio"], QJsonValue(""));
        QVERIFY(request["customStatus"].isNull());
        QVERIFY(request["avatar"].isNull());
        QVERIFY(request["banner"].isNull());
        QCOMPARE(request["nameFont"].toString(), "system");
    }

    // Typing stops at each field's limit; unknown fields are not pending values.
    void fieldLimits()
    {
        auto client = signIn();
        SettingsController settings;
        // The device list is a child of the controller and is deleted with it. The null argument
        // means that there are no system notifications.
        settings.setServices(client->services.get(), nullptr, new MemoryAudioDevices(&settings));
        // Text that is too long is cut, not refused: 60 characters become 50, 120 become 100 and
        // 501 become 500.
        settings.setProfileField("displayName", QString(60, 'n'));
        settings.setProfileField("customStatus", QString(120, 's'));
        settings.setProfileField("bio", QString(501, 'b'));
        settings.setProfileField("role", "admin");
        const QVariantMap pending = settings.profile();
        QCOMPARE(pending["displayName"].toString().size(), 50);
        QCOMPARE(pending["customStatus"].toString().size(), 100);
        QCOMPARE(pending["bio"].toString().size(), 500);
        QVERIFY(!pending.contains("role"));
    }

    // An empty prefix marks a file that must be refused, and an empty status one that must be
    // accepted.
    void imageCheck_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("prefix");
        // The limit counts the bytes of the file and includes 1,500,000 itself. The base64 text
        // made from that file is longer, 2,000,000 characters, so measuring the text instead would
        // refuse this row.
        QTest::newRow("png at the limit") << png(1500000) << "" << "data:image/png;base64,";
        QTest::newRow("png one byte over") << png(1500001)
                                           << "A imagem deve ter no máximo 1,5 MB." << "";
        QTest::newRow("gif") << QByteArray("GIF89a......") << "" << "data:image/gif;base64,";
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0....", 8) << ""
                              << "data:image/jpeg;base64,";
        // The length is given because the data holds zero bytes, and a plain C string would end at
        // the first of them.
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << ""
                              << "data:image/webp;base64,";
        QTest::newRow("text") << QByteArray("not a picture at all") << "Escolha PNG, JPG, WebP ou GIF."
                              << "";
        QTest::newRow("empty") << QByteArray() << "Escolha PNG, JPG, WebP ou GIF." << "";
    }
    void imageCheck()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, status);
        QFETCH(QString, prefix);
        auto client = signIn();
        SettingsController settings;
        settings.setServices(client->services.get(), nullptr, new MemoryAudioDevices(&settings));
        const auto file = fileWith(content);
        settings.chooseImage("avatar", QUrl::fromLocalFile(file->fileName()));
        QCOMPARE(settings.status(), status);
        QCOMPARE(settings.imageStatus(), status); // told beside the buttons too
        const QString avatar = settings.profile()["avatar"].toString();
        if (prefix.isEmpty()) {
            // A refused file leaves the pending avatar as it was, which for the demo account is
            // empty.
            QVERIFY(avatar.isEmpty()); // unchanged
        } else {
            QVERIFY(avatar.startsWith(prefix));
            // Decoding gives back exactly the file's bytes, so the image is neither scaled nor
            // encoded anew.
            QCOMPARE(QByteArray::fromBase64(avatar.mid(prefix.size()).toLatin1()), content);
        }

        // A good file afterwards takes the place of a refusal; other messages are not image ones.
        const auto good = fileWith(png(64));
        settings.chooseImage("banner", QUrl::fromLocalFile(good->fileName()));
        QCOMPARE(settings.status(), "");
        settings.setSection("voice");
        // Whatever line the microphone test leaves in status() must not appear beside the image
        // buttons.
        settings.toggleMicrophoneTest();
        QVERIFY(settings.imageStatus().isEmpty());
    }

    // Saving sends the pending profile; the session follows; a refusal keeps the edits.
    void saveReachesTheServerAndTheSession()
    {
        auto client = signIn();
        SettingsController settings;
        settings.setServices(client->services.get(), nullptr, new MemoryAudioDevices(&settings));
        settings.setProfileField("displayName", "Bia Nova");
        settings.setProfileField("customStatus", "");
        settings.setProfileField("nameEffect", "gradient");
        settings.save();
        // save() returns before the server has answered. QTRY_VERIFY below keeps the event loop
        // running until the reply is handled, and only then are the status and the session worth
        // checking.
        QVERIFY(settings.saving());
        QTRY_VERIFY(!settings.saving());
        QCOMPARE(settings.status(), "Perfil salvo com sucesso.");
        // Taken after the successful save and before the refused one, so it can serve at the end
        // as the profile that reset() must return to.
        const QJsonObject stored = client->services->session().user();
        QCOMPARE(stored["displayName"].toString(), "Bia Nova");
        QCOMPARE(stored["nameEffect"].toString(), "gradient");
        // A cleared status may come back from the server as null or as empty text, and both are
        // accepted.
        QVERIFY(stored["customStatus"].isNull() || stored["customStatus"].toString().isEmpty());

        // A section change clears the line.
        settings.setSection("appearance");
        QVERIFY(settings.status().isEmpty());

        // The server refuses an unknown name font: its message, the edits kept.
        settings.setProfileField("nameFont", "comic");
        settings.save();
        QTRY_VERIFY(!settings.saving());
        // The wording belongs to the server, so the test asks only for a message that is not the
        // success line.
        QVERIFY(!settings.status().isEmpty());
        QVERIFY(settings.status() != "Perfil salvo com sucesso.");
        QCOMPARE(settings.profile()["nameFont"].toString(), "comic");
        QCOMPARE(settings.profile()["displayName"].toString(), "Bia Nova");

        // Opening again starts from the stored profile, on "Perfil".
        settings.reset();
        QCOMPARE(settings.section(), "profile");
        // reset() applies the same fallback as pendingFrom(): a stored profile without a name font
        // shows as "system".
        QCOMPARE(settings.profile()["nameFont"].toString(), stored["nameFont"].toString().isEmpty()
                                                               ? "system"
                                                               : stored["nameFont"].toString());
    }

    // Each control writes its field, which is applied (stored) at once.
    void preferenceControls_data()
    {
        // Each value differs from the field's default, so a control that wrote nothing would fail
        // its row. The kept value equals the written one throughout: volumes of 300 and 250 are
        // stored without being limited.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("kept");
        QTest::newRow("theme") << "theme" << QVariant("light") << QVariant("light");
        QTest::newRow("accent") << "accent" << QVariant("rose") << QVariant("rose");
        QTest::newRow("compact") << "compact" << QVariant(true) << QVariant(true);
        QTest::newRow("font scale") << "fontScale" << QVariant(115) << QVariant(115);
        QTest::newRow("reduced motion") << "reducedMotion" << QVariant(true) << QVariant(true);
        QTest::newRow("mode") << "notificationMode" << QVariant("mentions") << QVariant("mentions");
        QTest::newRow("sounds") << "messageSounds" << QVariant(false) << QVariant(false);
        QTest::newRow("volume") << "notificationVolume" << QVariant(30) << QVariant(30);
        QTest::newRow("system notices") << "desktopNotifications" << QVariant(false)
                                        << QVariant(false);
        QTest::newRow("input") << "inputDeviceId" << QVariant("mic-2") << QVariant("mic-2");
        QTest::newRow("microphone volume") << "microphoneVolume" << QVariant(300)
                                           << QVariant(300);
        QTest::newRow("output volume") << "outputVolume" << QVariant(250) << QVariant(250);
        QTest::newRow("noise") << "noiseSuppression" << QVariant(false) << QVariant(false);
        QTest::newRow("echo") << "echoCancellation" << QVariant(false) << QVariant(false);
        QTest::newRow("gain") << "autoGainControl" << QVariant(false) << QVariant(false);
    }
    void preferenceControls()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QVariant, kept);
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Services services(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        MemorySystemAppearance system;
        // Built on the Notices object of the same services that the spy below watches; otherwise
        // the spy would count nothing.
        Appearance appearance(storage, system, services.notices());
        SettingsController settings;
        settings.setServices(&services, nullptr, new MemoryAudioDevices(&settings));
        settings.setAppearance(&appearance);
        QSignalSpy announced(&services.notices(), &Notices::preferencesChanged);
        settings.setPreference(field, value);
        QCOMPARE(settings.preferences().value(field), kept);
        // Read back through the Appearance, which shows that the change went beyond the
        // controller's own copy.
        QCOMPARE(appearance.loadPreferences().value(field), kept); // stored
        // One change must give one notice, since listeners receive the whole record each time.
        QCOMPARE(announced.size(), 1);
    }

    void deviceLists()
    {
        using Device = AudioDevices::Device;
        // The device with an empty id is left out, because the empty value already stands for the
        // system default. Unnamed devices are numbered by their place among those that remain: "a"
        // is the first, so "b" becomes "Microfone 2" and "c" becomes "Microfone 3".
        const QVariantList options = SettingsController::deviceOptions(
            {Device{"a", "USB"}, Device{"", "sem id"}, Device{"b", ""}, Device{"c", ""}},
            "Microfone ");
        // The system default, which always comes first here, and the three devices that have an
        // id.
        QCOMPARE(options.size(), 4);
        QCOMPARE(options[0].toMap()["label"].toString(), "Padrão do sistema");
        QCOMPARE(options[0].toMap()["value"].toString(), "");
        QCOMPARE(options[1].toMap()["label"].toString(), "USB");
        QCOMPARE(options[2].toMap()["label"].toString(), "Microfone 2");
        QCOMPARE(options[3].toMap()["label"].toString(), "Microfone 3");

        // The lists follow devices plugged in and taken away.
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Services services(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        auto *devices = new MemoryAudioDevices;
        SettingsController settings;
        // Gives the list an owner. It is deleted with the controller, so the test must not delete
        // it.
        devices->setParent(&settings);
        settings.setServices(&services, nullptr, devices);
        settings.setSection("voice");
        // With no device at all, the system default is still offered.
        QCOMPARE(settings.inputOptions().size(), 1);
        // The first list holds the inputs and the second the outputs. The unnamed output has to
        // appear with the numbered label "Saída 1".
        devices->set({Device{"m1", "Headset"}}, {Device{"s1", ""}});
        QCOMPARE(settings.inputOptions().size(), 2);
        QCOMPARE(settings.outputOptions()[1].toMap()["label"].toString(), "Saída 1");
        devices->set({}, {});
        QCOMPARE(settings.inputOptions().size(), 1);
    }

    // A sine in the middle of a band shows at its level there, within 1 dB; silence shows
    // nothing; the meter never passes 100.
    void microphoneMeter()
    {
        constexpr double kAmplitude = 0.1;
        // In hertz. A band is 48000 / kFrame wide, so eight times that puts the tone right in the
        // middle of band 8. A tone between two bands would share its level with the neighbour and
        // miss the expected value.
        constexpr double kHz = 8 * 48000.0 / voice::MicrophoneTest::kFrame; // band 8
        HandMicrophone microphone;
        voice::MicrophoneTest test(&microphone);
        // start() returns an error or nothing, so the negation means that it started. The second
        // argument is the microphone volume in percent.
        QVERIFY(!test.start({}, 100));
        microphone.play(kHz, 0, 0.5);
        QCOMPARE(test.level(), 0);
        microphone.play(kHz, kAmplitude, 2);
        // The Blackman window passes 0.42 of a centred sine; a real spectrum keeps half.
        const double expectedDb = 20 * std::log10(kAmplitude * 0.42 / 2);
        // A band is a number from 0 to 255 that stands for -100 to -30 dB. The expected -33.6 dB
        // is therefore about 242, and one step is about 0.27 dB, so rounding alone stays well
        // within the allowed 1 dB.
        const double shownDb = -100 + test.bands()[8] / 255.0 * 70;
        QVERIFY2(std::abs(shownDb - expectedDb) <= 1,
                 qPrintable(QString("%1 dB for %2").arg(shownDb).arg(expectedDb)));
        QVERIFY(test.level() > 0);
        test.stop();
        // Stopping the meter must also release the microphone, not just stop the display.
        QVERIFY(!microphone.callback);

        // Full scale at 300 %: the level stays at most 100.
        QVERIFY(!test.start({}, 300));
        // A full-scale tone at three times the volume goes past what the meter can show, so its
        // level has to be limited.
        microphone.play(kHz, 1, 1);
        QVERIFY(test.level() <= 100);
    }

    // The dialog's test: started and stopped by the button, stopped by another section and by
    // closing; a refused microphone says so.
    void microphoneTestInTheDialog()
    {
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Services services(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        // Declared outside the inner scope, because the controller holds only a pointer to it and
        // the test looks at it again after that controller is gone.
        HandMicrophone microphone;
        {
            SettingsController settings;
            settings.setServices(&services, nullptr, new MemoryAudioDevices(&settings));
            settings.setAudioEngine(&microphone);
            settings.setSection("voice");
            settings.toggleMicrophoneTest();
            QVERIFY(settings.testing());
            microphone.play(1000, 0.3, 0.5);
            // Waits with the event loop running, since the level need not have reached the
            // controller by the time play() returns.
            QTRY_VERIFY(settings.level() > 0);
            // Leaving the voice section has to do three things: end the test, set the level back
            // to 0 and close the microphone.
            settings.setSection("shortcuts");
            QVERIFY(!settings.testing());
            QCOMPARE(settings.level(), 0);
            QVERIFY(!microphone.callback);

            settings.setSection("voice");
            // The first press starts the test and the second ends it. The third, below, shows that
            // it can be started again afterwards.
            settings.toggleMicrophoneTest();
            settings.toggleMicrophoneTest();
            QVERIFY(!settings.testing());
            settings.toggleMicrophoneTest();
            QVERIFY(microphone.callback);

            // The microphone unplugged while testing: the test ends with the failure line.
            emit microphone.deviceLost(false, "output gone");
            // The flag tells whether the input was lost. Losing the output does not concern a
            // microphone test, so it goes on.
            QVERIFY(settings.testing());
            emit microphone.deviceLost(true, "input gone");
            QVERIFY(!settings.testing());
            QCOMPARE(settings.status(),
                     "Não consegui acessar o microfone. Verifique a permissão do Windows.");
            // A lost microphone does not block the button. The test is left running on purpose, so
            // that only the controller's destruction can close the capture.
            settings.toggleMicrophoneTest();
            QVERIFY(microphone.callback);
        }
        QVERIFY(!microphone.callback); // the dialog went away

        SettingsController settings;
        settings.setServices(&services, nullptr, new MemoryAudioDevices(&settings));
        // Set before the button is pressed, because the refusal comes from startCapture(). The
        // user gets the same line as for an unplugged microphone, and the test does not count as
        // running.
        microphone.refuse = true;
        settings.setAudioEngine(&microphone);
        settings.toggleMicrophoneTest();
        QVERIFY(!settings.testing());
        QCOMPARE(settings.status(),
                 "Não consegui acessar o microfone. Verifique a permissão do Windows.");
    }

    void notificationPermission()
    {
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Services services(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        MemorySystemNotifications notifications;
        SettingsController settings;
        settings.setServices(&services, &notifications, new MemoryAudioDevices(&settings));
        notifications.answer = "granted";
        settings.checkNotificationPermission();
        QCOMPARE(settings.status(), "Notificações permitidas.");
        notifications.answer = "denied";
        settings.checkNotificationPermission();
        QCOMPARE(settings.status(), "Permissão de notificações não concedida.");
        // The answer is still "denied" here, so the line below shows that availability is looked
        // at before the answer.
        notifications.offers = false;
        settings.checkNotificationPermission();
        QCOMPARE(settings.status(), "Notificações do sistema não estão disponíveis aqui.");

        // Without a notifications object the check gives the same line as a system that offers
        // none, so callers may pass null.
        SettingsController without;
        without.setServices(&services, nullptr, new MemoryAudioDevices(&without));
        without.checkNotificationPermission();
        QCOMPARE(without.status(), "Notificações do sistema não estão disponíveis aqui.");
    }
};

QTEST_MAIN(SettingsDialogTest)
#include "tst_settings_dialog.moc"
