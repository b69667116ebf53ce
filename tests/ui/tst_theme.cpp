// Token resolution of the theme (which colours a view gets for a given appearance state) and the
// interface's own faces.
#include "Theme.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

// Pins the colours, durations and typefaces that Theme gives to a view. The colour and motion
// tests start from a fresh Theme, so no setting carries over from one to the next; they set
// appearance by name and compare the colour as hex text or the duration as a number. The font test
// needs only the static ensureFonts(): it lays out sample texts and looks at which face and glyphs
// were chosen.
class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    void tokens_data();
    void tokens();
    void themeChangeRestylesAtOnce();
    void reducedMotionCutsDurations();
    void recordPalettesFollowTheme();
    void interfaceFaces_data();
    void interfaceFaces();
};

// A row names a theme, an accent, a property of Theme and the colour expected from it in
// lower-case hex. The rows cover what a theme sets itself, what it takes over from midnight, what
// follows the accent, and what is drawn for a name that is not known.
void TestTheme::tokens_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");

    QTest::newRow("midnight background") << "midnight"
                                         << "cyan"
                                         << "background"
                                         << "#0b111e";
    QTest::newRow("midnight card is secondary") << "midnight"
                                                << "cyan"
                                                << "card"
                                                << "#1a212e";
    QTest::newRow("midnight muted text") << "midnight"
                                         << "cyan"
                                         << "mutedForeground"
                                         << "#8d9bb0";
    // accentColor is a neutral surface and not the chosen accent: with cyan picked it is #222c39,
    // while primary and ring are #07b6d5.
    QTest::newRow("midnight neutral accent") << "midnight"
                                             << "cyan"
                                             << "accentColor"
                                             << "#222c39";
    QTest::newRow("midnight cyan primary") << "midnight"
                                           << "cyan"
                                           << "primary"
                                           << "#07b6d5";
    QTest::newRow("midnight cyan ring") << "midnight"
                                        << "cyan"
                                        << "ring"
                                        << "#07b6d5";
    QTest::newRow("midnight cyan on primary") << "midnight"
                                              << "cyan"
                                              << "primaryForeground"
                                              << "#090e1a";
    QTest::newRow("graphite rose background") << "graphite"
                                              << "rose"
                                              << "background"
                                              << "#1a1b1e";
    QTest::newRow("graphite rose primary") << "graphite"
                                           << "rose"
                                           << "primary"
                                           << "#ee4f7e";
    // Text on the primary colour goes with the accent: white on rose here, the dark #090e1a on
    // cyan in the midnight and light rows.
    QTest::newRow("graphite rose on primary") << "graphite"
                                              << "rose"
                                              << "primaryForeground"
                                              << "#ffffff";
    // Graphite has its own background, #1a1b1e against midnight's #0b111e, but shares midnight's
    // foreground and input. Changing those in midnight therefore means changing these two rows as
    // well.
    QTest::newRow("graphite keeps midnight foreground") << "graphite"
                                                        << "cyan"
                                                        << "foreground"
                                                        << "#f8fafc";
    QTest::newRow("graphite keeps midnight input") << "graphite"
                                                   << "cyan"
                                                   << "input"
                                                   << "#2c3644";
    QTest::newRow("graphite sidebar") << "graphite"
                                      << "blue"
                                      << "sidebar"
                                      << "#151619";
    QTest::newRow("light background") << "light"
                                      << "violet"
                                      << "background"
                                      << "#f5f7fa";
    QTest::newRow("light foreground") << "light"
                                      << "violet"
                                      << "foreground"
                                      << "#0e1525";
    QTest::newRow("light keeps destructive") << "light"
                                             << "cyan"
                                             << "destructive"
                                             << "#d83131";
    QTest::newRow("light keeps cyan dark text") << "light"
                                                << "cyan"
                                                << "primaryForeground"
                                                << "#090e1a";
    QTest::newRow("light blue primary") << "light"
                                        << "blue"
                                        << "primary"
                                        << "#298dff";
    QTest::newRow("light members") << "light"
                                   << "cyan"
                                   << "members"
                                   << "#eef2f6";
    QTest::newRow("unknown theme draws midnight") << "sepia"
                                                  << "cyan"
                                                  << "background"
                                                  << "#0b111e";
    QTest::newRow("empty theme draws midnight") << ""
                                                << "cyan"
                                                << "border"
                                                << "#28313e";
    // Gold is a name tone and a profile accent in recordPalettesFollowTheme(), but not an
    // interface accent, so primary falls back to cyan's #07b6d5.
    QTest::newRow("unknown accent draws cyan") << "light"
                                               << "gold"
                                               << "primary"
                                               << "#07b6d5";
    // Accent names match by exact case. The capital V makes this one unknown, and the text colour
    // is cyan's #090e1a.
    QTest::newRow("unknown accent keeps dark text") << "midnight"
                                                    << "Violet"
                                                    << "primaryForeground"
                                                    << "#090e1a";
}

void TestTheme::tokens()
{
    QFETCH(QString, theme);
    QFETCH(QString, accent);
    QFETCH(QString, token);
    QFETCH(QString, expected);

    Theme t;
    t.setTheme(theme);
    t.setAccent(accent);
    // The token is looked up by its name at run time. property() takes a char pointer, and the
    // temporary byte array behind it lives until the end of this statement.
    const QVariant value = t.property(token.toLatin1().constData());
    // A misspelt token gives an invalid QVariant, which the next line would turn into an invalid
    // colour named #000000 and report as a wrong shade.
    QVERIFY2(value.isValid(), qPrintable(QStringLiteral("no token named ") + token));
    // name() gives #rrggbb and leaves out the alpha, so the rows pin the red, green and blue parts
    // only.
    QCOMPARE(value.value<QColor>().name(), expected);
}

// The signal has to arrive before setTheme() returns: no event loop runs between the call and the
// count, so a queued or delayed change would leave the count at 0.
void TestTheme::themeChangeRestylesAtOnce()
{
    Theme t;
    QSignalSpy palette(&t, &Theme::paletteChanged);
    t.setTheme(QStringLiteral("light"));
    QCOMPARE(palette.count(), 1);
    QCOMPARE(t.colorScheme(), QStringLiteral("light"));
    QCOMPARE(t.property("theme").toString(), QStringLiteral("light"));

    // A name that draws the same palette changes nothing.
    t.setTheme(QStringLiteral("nonsense"));
    // Coming from light, the unknown name switches to midnight's palette and makes the count 2.
    // Asking for midnight itself then draws the same colours, and the count stays 2.
    t.setTheme(QStringLiteral("midnight"));
    QCOMPARE(palette.count(), 2);
    QCOMPARE(t.colorScheme(), QStringLiteral("dark"));
}

void TestTheme::reducedMotionCutsDurations()
{
    Theme t;
    QCOMPARE(t.motionFast(), 140);
    QCOMPARE(t.motionEnter(), 240);
    // duration() hands back the length it is given while motion is on, and 0 once it is reduced,
    // so lengths without a named property follow the setting too.
    QCOMPARE(t.duration(320), 320);
    t.setReducedMotion(true);
    QCOMPARE(t.motionFast(), 0);
    QCOMPARE(t.motionEnter(), 0);
    QCOMPARE(t.duration(320), 0);
}

void TestTheme::recordPalettesFollowTheme()
{
    Theme t;
    QCOMPARE(t.nameTone(QStringLiteral("gold")).name(), QStringLiteral("#f6d379"));
    QCOMPARE(t.presenceColor(QStringLiteral("dnd")).name(), QStringLiteral("#fb7185"));
    QCOMPARE(t.profileAccentColor(QStringLiteral("gold")).name(), QStringLiteral("#f2b336"));
    // No accent is expressed as an invalid QColor, so a caller has to test isValid() before
    // painting with it.
    QVERIFY(!t.profileAccentColor(QStringLiteral("none")).isValid());
    // The default tone equals the foreground of the theme. The two are compared as QColor, so here
    // the alpha counts as well.
    QCOMPARE(t.nameTone(QStringLiteral("default")), t.foreground());
    t.setTheme(QStringLiteral("graphite"));
    // Gold is the same on graphite as on midnight. On light it becomes the much darker #7e4c07, as
    // the pale #f6d379 would hardly show on a light background.
    QCOMPARE(t.nameTone(QStringLiteral("gold")).name(), QStringLiteral("#f6d379"));
    t.setTheme(QStringLiteral("light"));
    QCOMPARE(t.nameTone(QStringLiteral("gold")).name(), QStringLiteral("#7e4c07"));
    QCOMPARE(t.presenceColor(QStringLiteral("online")).name(), QStringLiteral("#047857"));
}

// The interface's faces are Inter in full: names in any script Inter has, and accents typed as
// combining marks, are drawn in one face in each of the four weights and never left blank.
void TestTheme::interfaceFaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Portuguese") << QStringLiteral("Você já está na conversa? Ação, pão, avó.");
    QTest::newRow("capitals") << QStringLiteral("ÁÀÂÃÉÊÍÓÔÕÚÇÜ ªº «»");
    QTest::newRow("symbols") << QStringLiteral("… – — “ ” ‘ ’ • € R$ → ≠");
    QTest::newRow("Latin Extended") << QStringLiteral("Łódź Şişli Dvořák Ærøskøbing Nguyễn");
    QTest::newRow("Cyrillic") << QStringLiteral("Привет, Ёлка");
    QTest::newRow("Greek") << QStringLiteral("Καλημέρα");
    // Here the accent is a code point of its own after the letter, such as e and U+0301 for é. A
    // mark taken from another font than its letter would split the text into more than one run.
    QTest::newRow("combining marks") << QStringLiteral("Jose\u0301 Joa\u0303o n\u0303");
}

void TestTheme::interfaceFaces()
{
    QFETCH(QString, text);
    // This comes before a QFont is made: for a family that is not loaded, Qt quietly substitutes
    // another one.
    const QString family = Theme::ensureFonts();
    QCOMPARE(family, QStringLiteral("Inter"));

    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        QFont font(family);
        font.setPixelSize(14);
        font.setWeight(weight);
        // QTextLayout shapes the text and picks fonts without a window. Lines can be created only
        // between beginLayout() and endLayout().
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // A glyph run holds glyphs of a single font. A character that Inter lacks would come from
        // a fallback font and make this 2 or more.
        QCOMPARE(runs.size(), 1);
        const QRawFont face = runs.constFirst().rawFont();
        QCOMPARE(face.familyName(), family);
        // The face reports the weight it really has: 400, 500, 600 and 700 for the four. If one
        // were not loaded, Qt would settle for a near one and this would tell.
        QCOMPARE(face.weight(), int(weight));
        // Index 0 is the glyph a font draws for a character it does not have. It can turn up in
        // the right face, so the checks above do not cover it.
        for (quint32 glyph : runs.constFirst().glyphIndexes())
            QVERIFY2(glyph != 0, qPrintable(text));
    }
}

// Loading and matching fonts needs a QGuiApplication, which the guiless main does not create.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
