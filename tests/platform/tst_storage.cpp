/*
 * Exercises the stores for settings and tokens: a QSettings-backed key-value store, the in-memory
 * ones, and the keychain store when no keychain can be reached. initTestCase runs first and points
 * QSettings at a temporary directory, which the later tests rely on. The persistence test writes
 * there, and the keychain test lists that directory before and after its work to show that no file
 * was added.
 */
#include "platform/KeychainSecretStorage.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestStorage : public QObject
{
    Q_OBJECT

    QTemporaryDir configDir;

    QStringList filesUnder(const QString &dir)
    {
        QStringList files;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(configDir.isValid());
        // Keep the user's real settings out of reach.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir.path());
    }

    void settingsStoragePersists()
    {
        {
            // The scope ends this storage's life before a second one reads the same keys, so
            // values must outlive the object that wrote them.
            SettingsStorage storage;
            QCOMPARE(storage.value("veskar:preferences"), std::nullopt);
            storage.setValue("veskar:preferences", "{\"theme\":\"dark\"}");
            storage.setValue("user", "{\"id\":\"u1\"}");
            storage.remove("user");
            QCOMPARE(storage.value("user"), std::nullopt);
        }
        SettingsStorage reopened;
        QCOMPARE(reopened.value("veskar:preferences"), QString("{\"theme\":\"dark\"}"));
        QCOMPARE(reopened.value("user"), std::nullopt);
        // Read through plain QSettings to pin the organisation, application and key names.
        // Changing one would leave settings that are already saved unread.
        QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "VESKAR", "VESKAR");
        QCOMPARE(raw.value("veskar:preferences").toString(), QString("{\"theme\":\"dark\"}"));
    }

    void memoryStorages()
    {
        MemoryKeyValueStorage kv;
        kv.setValue("a", "1");
        QCOMPARE(kv.value("a"), QString("1"));
        kv.remove("a");
        QCOMPARE(kv.value("a"), std::nullopt);

        MemorySecretStorage secrets;
        secrets.load({"accessToken"});
        QCOMPARE(secrets.value("accessToken"), std::nullopt);
        secrets.setValue("accessToken", "");
        QCOMPARE(secrets.value("accessToken"), QString(""));
    }

    // On a machine without a usable keychain (no D-Bus session here) the tokens live in memory
    // for the run, with one warning, and nothing is written anywhere in the clear.
    void keychainWithoutBackend()
    {
        // Done before the storage is created, so the environment offers it no session bus address.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const QStringList before = filesUnder(configDir.path());
        KeychainSecretStorage secrets(QStringLiteral("app.veskar.desktop.test"));

        // Must be registered before load(), which issues the warning.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Secure credential storage unavailable .*memory"));
        secrets.load({"accessToken", "refreshToken"});
        if (secrets.isPersistent())
            QSKIP("a keychain is available on this machine");
        // From here any further warning fails the test, which is how the single warning is
        // checked.
        QTest::failOnWarning(QRegularExpression(".*"));

        QCOMPARE(secrets.value("accessToken"), std::nullopt);
        secrets.setValue("accessToken", "a1");
        secrets.setValue("refreshToken", "r1");
        secrets.setValue("accessToken", "a2");
        QCOMPARE(secrets.value("accessToken"), QString("a2"));
        secrets.remove("refreshToken");
        QCOMPARE(secrets.value("refreshToken"), std::nullopt);
        // flush() comes before the second listing, so a file it created would count too.
        secrets.flush();
        QCOMPARE(filesUnder(configDir.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
