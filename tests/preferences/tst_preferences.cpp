// The preferences record: what loading gives for what storage holds, the stored form, and what
// applying does to the window root, to storage and to listeners, "system" following included.
#include "Notices.h"
#include "Theme.h"
#include "platform/KeyValueStorage.h"
#include "platform/SystemAppearance.h"
#include "preferences/Appearance.h"
#include "preferences/Preferences.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <optional>

namespace {

// Must be the key that loadPreferences() and Appearance use, because the tests plant and read the
// raw text under it.
const QString kKey = QStringLiteral("veskar:preferences");

// The complete default record, compared byte for byte: compact JSON with the fields in their fixed
// order. A new preference or a changed default must be entered here at its place in that order.
const QByteArray kDefaultStoredForm =
    R"({"theme":"midnight","accent":"cyan","compact":false,"fontScale":100,"reducedMotion":false,)"
    R"("messageSounds":true,"desktopNotifications":true,"notificationMode":"all",)"
    R"("notificationVolume":65,"noiseSuppression":true,"echoCancellation":true,)"
    R"("autoGainControl":true,"inputDeviceId":"","outputDeviceId":"","microphoneVolume":100,)"
    R"("outputVolume":100,"userVolumes":{}})";

// Appearance is given the other members by reference or pointer, so it is declared last: it is
// built after them and destroyed before them.
struct Fixture
{
    MemoryKeyValueStorage storage;
    MemorySystemAppearance system;
    Notices notices{nullptr};
    Theme theme;
    Appearance appearance{storage, system, notices, &theme};
};

} // namespace

// The tests share no state: those that need a storage or an Appearance create their own. Qt Test
// runs a slot once for each row of the slot with the same name and the suffix _data, so the two
// names must change together.
class TestPreferences : public QObject
{
    Q_OBJECT
private slots:
    void load_data();
    void load();
    void storedFormKeepsFieldOrder();
    void fontScaleText_data();
    void fontScaleText();
    void resolveTheme_data();
    void resolveTheme();
    void applyWritesRootPersistsThenNotifies();
    void firstStartWritesCompleteDefaults();
    void brokenTextIsReplacedByNextApply();
    void applyDrivesThemeTokens();
    void systemThemeFollowsSystemWhileRunning();
    void osReducedMotionCutsMotionWithoutChangingPreference();
    void oneFieldChangeKeepsTheRest();
    void userVolumeReadAndWrite();
};

// Each row gives the stored text, one field to look at and the value that loading must give for
// it.
void TestPreferences::load_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    // No value means that the key is never written, which is a different case from a key holding
    // unusable text.
    const auto none = std::optional<QString>();
    auto text = [](const char *s) { return std::optional<QString>(QString::fromUtf8(s)); };

    QTest::newRow("missing: default theme") << none << "theme" << QVariant("midnight");
    QTest::newRow("missing: default volume") << none << "notificationVolume" << QVariant(65);
    QTest::newRow("empty text: defaults") << text("") << "accent" << QVariant("cyan");
    QTest::newRow("partial: stored theme") << text(R"({"theme":"light"})") << "theme"
                                           << QVariant("light");
    QTest::newRow("partial: rest default") << text(R"({"theme":"light"})") << "messageSounds"
                                           << QVariant(true);
    // The text does not parse, so nothing of it is used: the theme is the default "midnight"
    // although the word "light" stands in it.
    QTest::newRow("not JSON: defaults") << text("{theme: light") << "theme" << QVariant("midnight");
    // This row and the next are valid JSON, but not an object, so they too give a full default
    // record.
    QTest::newRow("JSON null: defaults") << text("null") << "fontScale" << QVariant(100);
    QTest::newRow("JSON array: defaults") << text("[1,2]") << "compact" << QVariant(false);
    // A null counts as a missing field, not as a value.
    QTest::newRow("explicit null field keeps default")
        << text(R"({"accent":null})") << "accent" << QVariant("cyan");
    // Loading does not check themes and accents against a list. The text is kept, and the fallback
    // happens only when colours are drawn, as applyDrivesThemeTokens shows.
    QTest::newRow("unknown theme kept") << text(R"({"theme":"sepia"})") << "theme"
                                        << QVariant("sepia");
    QTest::newRow("unknown accent kept") << text(R"({"accent":"gold"})") << "accent"
                                         << QVariant("gold");
    // A field this program does not know stays in the record, so loading and storing again does
    // not lose it.
    QTest::newRow("unknown field kept") << text(R"({"futureFlag":[1,"a"]})") << "futureFlag"
                                        << QVariant(QVariantList{1, "a"});
    // Text where a number belongs gives the default 100, not 0 from a failed conversion.
    QTest::newRow("wrong type falls back")
        << text(R"({"fontScale":"big"})") << "fontScale" << QVariant(100);
    QTest::newRow("stored fontScale") << text(R"({"fontScale":115})") << "fontScale"
                                      << QVariant(115);
    QTest::newRow("userVolumes replaced whole")
        << text(R"({"userVolumes":{"u1":40}})") << "userVolumes"
        << QVariant(QVariantMap{{"u1", 40}});
}

void TestPreferences::load()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    MemoryKeyValueStorage storage;
    // Skipped for the "missing" rows, so that the storage really has no such key.
    if (stored)
        storage.setValue(kKey, *stored);
    const QVariantMap record = loadPreferences(storage).toVariantMap();
    QVERIFY2(record.contains(field), qPrintable(field));
    QCOMPARE(record.value(field), expected);
    // Every record has the seventeen fields.
    for (const QString &name : preferenceFieldNames())
        QVERIFY2(record.contains(name), qPrintable(name));
}

// QJsonObject keeps its keys sorted, so the order of the stored text has to be made by toJson()
// itself. This test fails if the record is simply written out through a QJsonObject.
void TestPreferences::storedFormKeepsFieldOrder()
{
    QCOMPARE(defaultPreferences().toJson(), kDefaultStoredForm);
    QCOMPARE(preferenceFieldNames().size(), 17);

    MemoryKeyValueStorage storage;
    // The input order is zeta, theme, alpha. Stored again, the known fields come first in their
    // own order, with defaults filled in, and the unknown ones follow userVolumes sorted by name:
    // alpha, then zeta.
    storage.setValue(kKey, QStringLiteral(R"({"zeta":1,"theme":"light","alpha":"x"})"));
    const QByteArray stored = loadPreferences(storage).toJson();
    QVERIFY(stored.startsWith(R"({"theme":"light","accent":"cyan",)"));
    QVERIFY(stored.endsWith(R"("userVolumes":{},"alpha":"x","zeta":1})"));
}

// The percentage becomes a factor written without trailing zeros: 100 gives "1" and 110 gives
// "1.1", not "1.10".
void TestPreferences::fontScaleText_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("100") << 100 << "1";
    QTest::newRow("90") << 90 << "0.9";
    QTest::newRow("115") << 115 << "1.15";
    QTest::newRow("110") << 110 << "1.1";
}

void TestPreferences::fontScaleText()
{
    QFETCH(int, percent);
    QFETCH(QString, expected);
    // The leading :: selects the free function. Without it the name would mean this test slot.
    QCOMPARE(::fontScaleText(percent), expected);
}

// Only "system" looks at the scheme: Light gives "light", while Dark and Unknown both give
// "midnight". Any other theme, known or not, comes back as it was.
void TestPreferences::resolveTheme_data()
{
    using S = SystemAppearance::ColorScheme;
    QTest::addColumn<QString>("theme");
    QTest::addColumn<S>("scheme");
    QTest::addColumn<QString>("expected");
    QTest::newRow("system, light") << "system" << S::Light << "light";
    QTest::newRow("system, dark") << "system" << S::Dark << "midnight";
    QTest::newRow("system, unknown") << "system" << S::Unknown << "midnight";
    QTest::newRow("graphite ignores system") << "graphite" << S::Light << "graphite";
    QTest::newRow("light on dark system") << "light" << S::Dark << "light";
    QTest::newRow("unknown written unchanged") << "sepia" << S::Light << "sepia";
}

void TestPreferences::resolveTheme()
{
    QFETCH(QString, theme);
    QFETCH(SystemAppearance::ColorScheme, scheme);
    QFETCH(QString, expected);
    QCOMPARE(::resolveTheme(theme, scheme), expected);
}

void TestPreferences::applyWritesRootPersistsThenNotifies()
{
    Fixture f;
    f.system.setColorScheme(SystemAppearance::ColorScheme::Light);
    Preferences p;
    p.theme = QStringLiteral("system");
    p.accent = QStringLiteral("violet");
    p.compact = true;
    p.reducedMotion = true;
    p.fontScale = 90;

    // A listener that reads storage sees the new record, and receives the whole record.
    std::optional<Preferences> seenInStorage;
    QJsonObject carried;
    // Sender and receiver live in the same thread, so the lambda runs inside apply(). It therefore
    // sees storage as it is at the moment of the notice, and its captured locals are filled before
    // the checks below.
    QObject::connect(&f.notices, &Notices::preferencesChanged, &f.notices,
                     [&](const QJsonObject &record) {
                         seenInStorage = loadPreferences(f.storage);
                         carried = record;
                     });
    f.appearance.apply(p);

    // Shows that the notice was sent at all. On failure QVERIFY leaves the test, so the empty
    // optional is not dereferenced on the next line.
    QVERIFY(seenInStorage.has_value());
    QCOMPARE(*seenInStorage, p);
    QCOMPARE(Preferences::fromJsonObject(carried), p);
    QCOMPARE(f.storage.value(kKey).value_or(QString()), QString::fromUtf8(p.toJson()));

    const RootAppearance &root = f.appearance.root();
    // The root carries both the resolved theme, "light" from the Light system scheme, and the
    // preference "system" it came from. The font scale 90 arrives as the text "0.9".
    QCOMPARE(root.theme, QStringLiteral("light"));
    QCOMPARE(root.themePreference, QStringLiteral("system"));
    QCOMPARE(root.accent, QStringLiteral("violet"));
    QCOMPARE(root.compact, true);
    QCOMPARE(root.reducedMotion, true);
    QCOMPARE(root.fontScale, QStringLiteral("0.9"));
}

// start() on an empty storage does more than read: it writes the whole default record, so the
// stored text is complete from the first run.
void TestPreferences::firstStartWritesCompleteDefaults()
{
    Fixture f;
    f.appearance.start();
    QCOMPARE(f.storage.value(kKey).value_or(QString()).toUtf8(), kDefaultStoredForm);
}

void TestPreferences::brokenTextIsReplacedByNextApply()
{
    Fixture f;
    f.storage.setValue(kKey, QStringLiteral("}}garbage"));
    // Unreadable text is no error for load(), which returns the defaults. The text itself is
    // replaced by the start() that follows.
    QCOMPARE(f.appearance.load(), defaultPreferences());
    f.appearance.start();
    QCOMPARE(f.storage.value(kKey).value_or(QString()).toUtf8(), kDefaultStoredForm);
}

void TestPreferences::applyDrivesThemeTokens()
{
    Fixture f;
    f.storage.setValue(kKey, QStringLiteral(R"({"theme":"graphite","accent":"rose",)"
                                            R"("fontScale":115,"compact":true})"));
    f.appearance.start();
    QCOMPARE(f.theme.background().name(), QStringLiteral("#1a1b1e"));
    QCOMPARE(f.theme.primary().name(), QStringLiteral("#ee4f7e"));
    QCOMPARE(f.theme.primaryForeground().name(), QStringLiteral("#ffffff"));
    // Theme takes the scale as a number, 115 becoming 1.15, whereas the root holds it as text.
    QCOMPARE(f.theme.fontScale(), 1.15);
    QCOMPARE(f.theme.compact(), true);

    // Values outside the lists reach the root unchanged and draw the defaults.
    f.appearance.setPreference(QStringLiteral("theme"), QStringLiteral("sepia"));
    f.appearance.setPreference(QStringLiteral("accent"), QStringLiteral("gold"));
    QCOMPARE(f.appearance.dataTheme(), QStringLiteral("sepia"));
    QCOMPARE(f.appearance.dataAccent(), QStringLiteral("gold"));
    // The same background that systemThemeFollowsSystemWhileRunning gets for "midnight", so the
    // unknown "sepia" is drawn as the default theme.
    QCOMPARE(f.theme.background().name(), QStringLiteral("#0b111e"));
    QCOMPARE(f.theme.primary().name(), QStringLiteral("#07b6d5"));
}

void TestPreferences::systemThemeFollowsSystemWhileRunning()
{
    Fixture f;
    f.system.setColorScheme(SystemAppearance::ColorScheme::Light);
    f.storage.setValue(kKey, QStringLiteral(R"({"theme":"system"})"));
    f.appearance.start();
    QCOMPARE(f.appearance.dataTheme(), QStringLiteral("light"));
    QCOMPARE(f.theme.background().name(), QStringLiteral("#f5f7fa"));

    // Created after start(), so that only notices caused by the scheme change are counted.
    QSignalSpy notices(&f.notices, &Notices::preferencesChanged);
    f.system.setColorScheme(SystemAppearance::ColorScheme::Dark);
    QCOMPARE(f.appearance.dataTheme(), QStringLiteral("midnight"));
    // Only the resolved theme changes. If "midnight" were written into the preference, the next
    // system change would no longer be followed.
    QCOMPARE(f.appearance.dataThemePreference(), QStringLiteral("system"));
    QCOMPARE(f.theme.background().name(), QStringLiteral("#0b111e"));
    QCOMPARE(notices.count(), 1);

    // A fixed theme does not follow.
    f.appearance.setPreference(QStringLiteral("theme"), QStringLiteral("graphite"));
    // Light would turn the theme to "light" if the system were still being followed.
    f.system.setColorScheme(SystemAppearance::ColorScheme::Light);
    QCOMPARE(f.appearance.dataTheme(), QStringLiteral("graphite"));
}

// The system's setting acts on the theme's durations only and stays out of the record. If it were
// stored, motion would remain cut after the system setting is turned off again.
void TestPreferences::osReducedMotionCutsMotionWithoutChangingPreference()
{
    Fixture f;
    f.appearance.start();
    QCOMPARE(f.theme.duration(240), 240);
    f.system.setReducedMotion(true);
    QCOMPARE(f.theme.duration(240), 0);
    QCOMPARE(f.appearance.dataReducedMotion(), false);
    QCOMPARE(loadPreferences(f.storage).reducedMotion, false);
    f.system.setReducedMotion(false);
    QCOMPARE(f.theme.duration(240), 240);

    // Reduced transparency reaches the tokens the glass surfaces read, while running.
    QCOMPARE(f.theme.reducedTransparency(), false);
    f.system.setReducedTransparency(true);
    QCOMPARE(f.theme.reducedTransparency(), true);
    f.system.setReducedTransparency(false);
    QCOMPARE(f.theme.reducedTransparency(), false);
}

void TestPreferences::oneFieldChangeKeepsTheRest()
{
    Fixture f;
    f.storage.setValue(kKey, QStringLiteral(R"({"accent":"blue","legacy":"kept"})"));
    // start() was not called: setPreference() works from the stored record, changes one field and
    // stores the result, with "legacy" still in it.
    f.appearance.setPreference(QStringLiteral("outputVolume"), 250);
    const Preferences p = loadPreferences(f.storage);
    // Kept as given, without the limit of 200 that userVolume() puts on a single user's volume.
    QCOMPARE(p.outputVolume, 250);
    QCOMPARE(p.accent, QStringLiteral("blue"));
    QCOMPARE(p.unknownFields.value(QStringLiteral("legacy")).toString(), QStringLiteral("kept"));
}

void TestPreferences::userVolumeReadAndWrite()
{
    Fixture f;
    QCOMPARE(f.appearance.userVolume(QStringLiteral("u1")), 100);
    // 0 is a real volume and must not be taken for a missing entry, which would read as 100.
    f.appearance.setUserVolume(QStringLiteral("u1"), 0);
    QCOMPARE(f.appearance.userVolume(QStringLiteral("u1")), 0);
    // Written behind the Appearance's back, so the answers below show that userVolume() reads
    // storage anew: 900 is limited to 200, the text "x" gives 100, and "u1" is back at 100 because
    // its entry is gone.
    f.storage.setValue(kKey, QStringLiteral(R"({"userVolumes":{"u2":900,"u3":"x"}})"));
    QCOMPARE(f.appearance.userVolume(QStringLiteral("u2")), 200);
    QCOMPARE(f.appearance.userVolume(QStringLiteral("u3")), 100);
    QCOMPARE(f.appearance.userVolume(QStringLiteral("u1")), 100);
}

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
