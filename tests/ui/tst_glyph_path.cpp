// The icon outlines: SVG path data read into painter paths, and every glyph of the set readable.
#include "GlyphPath.h"
#include "IconGlyphs.h"

#include <QTest>

// Checks the SVG path reader on outlines worked out by hand, then on the whole icon set. The
// accepting cases compare two points of an outline, its end and the point at half its length, so a
// wrong segment between right end points still shows. The refusing cases only ask for an empty
// optional. Qt calls a slot ending in _data first and then runs its namesake once for each row.
class TestGlyphPath : public QObject
{
    Q_OBJECT
private slots:
    void readsPathData_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QPointF>("middle");

        QTest::newRow("lines") << "M1 2 L5 2" << QPointF(5, 2) << QPointF(3, 2);
        // The path runs (1, 1), (5, 1), (3, 1), (3, 4), which is 4 + 2 + 3 = 9 units. Halfway is
        // 4.5: 4 units out to x = 5, then 0.5 back, giving (4.5, 1).
        QTest::newRow("relative moves and lines") << "m1 1 l4 0 h-2 v3" << QPointF(3, 4)
                                                  << QPointF(4.5, 1);
        QTest::newRow("repeated coordinates after a move are lines")
            << "M0 0 4 0 4 4" << QPointF(4, 4) << QPointF(4, 0);
        QTest::newRow("close returns to the start") << "M0 0 H4 V4 H0 Z" << QPointF(0, 0)
                                                    << QPointF(4, 4);
        // A half circle over the top, sweeping clockwise on screen, passes (12, 0).
        QTest::newRow("arc") << "M0 12 A12 12 0 0 1 24 12" << QPointF(24, 12) << QPointF(12, 0);
        // Arc flags are one digit each and need no separator, so 0124 reads as flag 0, flag 1 and
        // x = 24. Read as one number, it would swallow the sweep and the end point.
        QTest::newRow("arc with touching flags") << "M0 12 a12 12 0 0124 0" << QPointF(24, 12)
                                                 << QPointF(12, 0);
        QTest::newRow("arc sweeping the other way") << "M0 12 A12 12 0 0 0 24 12"
                                                    << QPointF(24, 12) << QPointF(12, 24);
        // The ends are 24 apart, so a circle through both needs a radius of at least 12. SVG
        // scales the radius of 1 up to that, and the half circle of the first arc row comes out.
        QTest::newRow("arc radius too small grows to fit") << "M0 12 A1 1 0 0 1 24 12"
                                                           << QPointF(24, 12) << QPointF(12, 0);
        QTest::newRow("quadratic") << "M0 0 Q12 24 24 0" << QPointF(24, 0) << QPointF(12, 12);
        QTest::newRow("cubic, exponent and commas") << "M0,0 C0,8 2.4e1,8 24,0" << QPointF(24, 0)
                                                    << QPointF(12, 6);
    }

    void readsPathData()
    {
        QFETCH(QString, data);
        QFETCH(QPointF, end);
        QFETCH(QPointF, middle);
        const auto path = parseGlyphPath(data);
        QVERIFY(path.has_value());
        QVERIFY(!path->isEmpty());
        QCOMPARE(path->currentPosition(), end);
        // The point halfway along the outline.
        const QPointF half = path->pointAtPercent(0.5);
        // The tolerance leaves room for arcs, which a painter path holds as cubic curves, and for
        // the numeric search by length.
        QVERIFY2(QLineF(half, middle).length() < 0.05,
                 qPrintable(QStringLiteral("(%1, %2)").arg(half.x()).arg(half.y())));
    }

    void refusesMalformedData_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("no move first") << "L1 2";
        QTest::newRow("missing coordinate") << "M1";
        QTest::newRow("unknown command") << "M1 2 X3 4";
        QTest::newRow("arc flag not 0 or 1") << "M0 0 A1 1 0 2 1 3 3";
        QTest::newRow("number after close") << "M0 0 H4 Z 3";
        QTest::newRow("letters in a number") << "M1 2 L3 abc";
        QTest::newRow("bare sign") << "M1 2 L- 3";
    }

    void refusesMalformedData()
    {
        QFETCH(QString, data);
        QVERIFY(!parseGlyphPath(data).has_value());
    }

    void everyGlyphIsReadableAndOnTheGrid()
    {
        QCOMPARE(IconGlyphs::names().size(), 31);
        for (const QString &name : IconGlyphs::names()) {
            const QPainterPath path = IconGlyphs::painterPath(name);
            QVERIFY2(!path.isEmpty(), qPrintable(name));
            const QRectF box = path.boundingRect();
            // A row of dots has no height, so compare the corners.
            const QRectF grid(-0.5, -0.5, 25, 25);
            QVERIFY2(grid.contains(box.topLeft()) && grid.contains(box.bottomRight()),
                     qPrintable(name));
        }
        QVERIFY(IconGlyphs::painterPath(QStringLiteral("nope")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGlyphPath)
#include "tst_glyph_path.moc"
