// The rules behind the menus: keyboard highlight and type-ahead, what a select trigger shows
// and announces, and the text an action failure reports.
#include "components/ActionRunner.h"
#include "MenuNavigator.h"
#include "SelectMenuController.h"
#include "components/ConfirmActionController.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

class TestMenuRules : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void selectTrigger_data();
    void selectTrigger();
    void failureText_data();
    void failureText();
    void lateFailureStillReports();
    void busyConfirmationIgnoresRequests();
};

namespace {
const QStringList kLabels = {"Padrão", "Alto-falantes", "Fones USB", "Fones Bluetooth", "Monitor"};
}

void TestMenuRules::keys_data()
{
    QTest::addColumn<QVariantList>("disabled");
    QTest::addColumn<int>("start");
    // Each step is a key name or "type:<text>"; the highlight is checked after all steps.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("expected");

    const QVariantList none;
    QTest::newRow("down moves on") << none << 0 << QStringList{"down", "down"} << 2;
    QTest::newRow("down stops at the end") << none << 3 << QStringList{"down", "down", "down"} << 4;
    QTest::newRow("up stops at the start") << none << 1 << QStringList{"up", "up"} << 0;
    QTest::newRow("end then home") << none << 2 << QStringList{"end", "home"} << 0;
    QTest::newRow("end") << none << 0 << QStringList{"end"} << 4;
    QTest::newRow("disabled rows are passed over")
        << QVariantList{false, true, true, false} << 0 << QStringList{"down"} << 3;
    QTest::newRow("home skips a disabled first row")
        << QVariantList{true} << 3 << QStringList{"home"} << 1;
    QTest::newRow("type one letter") << none << 0 << QStringList{"type:m"} << 4;
    QTest::newRow("type is case-blind") << none << 0 << QStringList{"type:A"} << 1;
    QTest::newRow("same letter cycles") << none << 0 << QStringList{"type:f", "type:f"} << 3;
    QTest::newRow("same letter wraps") << none << 3 << QStringList{"type:f"} << 2;
    QTest::newRow("letters build a prefix")
        << none << 0 << QStringList{"type:f", "type:o", "type:n", "type:e", "type:s"} << 2;
    QTest::newRow("a growing prefix stays on its row")
        << none << 2 << QStringList{"type:f", "type:o"} << 3;
    QTest::newRow("no match keeps the highlight") << none << 2 << QStringList{"type:z"} << 2;
    QTest::newRow("type-ahead skips disabled")
        << QVariantList{false, false, true} << 0 << QStringList{"type:f"} << 3;
}

void TestMenuRules::keys()
{
    QFETCH(QVariantList, disabled);
    QFETCH(int, start);
    QFETCH(QStringList, steps);
    QFETCH(int, expected);

    MenuNavigator nav;
    nav.setLabels(kLabels);
    nav.setDisabled(disabled);
    nav.setHighlightedIndex(start);
    for (const QString &step : steps) {
        if (step == QLatin1String("down"))
            nav.next();
        else if (step == QLatin1String("up"))
            nav.previous();
        else if (step == QLatin1String("home"))
            nav.first();
        else if (step == QLatin1String("end"))
            nav.last();
        else
            nav.typeAhead(step.mid(5));
    }
    QCOMPARE(nav.highlightedIndex(), expected);
}

void TestMenuRules::selectTrigger_data()
{
    QTest::addColumn<QVariantList>("options");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("openable");

    const QVariantList devices = {
        QVariantMap{{"value", "default"}, {"label", "Padrão do sistema"}},
        QVariantMap{{"value", "usb"}, {"label", "Fones USB"}},
        QVariantMap{{"value", "usb"}, {"label", "Fones USB (cópia)"}},
    };
    QTest::newRow("matching value") << devices << "usb" << false << "Fones USB" << 1 << true;
    QTest::newRow("unplugged device")
        << devices << "bt-old" << false << "Opção indisponível" << -1 << true;
    QTest::newRow("empty list") << QVariantList() << "x" << false << "Opção indisponível" << -1
                                << false;
    QTest::newRow("disabled") << devices << "default" << true << "Padrão do sistema" << 0 << false;
}

void TestMenuRules::selectTrigger()
{
    QFETCH(QVariantList, options);
    QFETCH(QString, value);
    QFETCH(bool, disabled);
    QFETCH(QString, shown);
    QFETCH(int, selected);
    QFETCH(bool, openable);

    SelectMenuController select;
    select.setLabel(QStringLiteral("Saída"));
    select.setOptions(options);
    select.setValue(value);
    select.setDisabled(disabled);
    QCOMPARE(select.shownText(), shown);
    QCOMPARE(select.selectedIndex(), selected);
    QCOMPARE(select.openable(), openable);
    QCOMPARE(select.accessibleName(), QStringLiteral("Saída: ") + shown);
}

void TestMenuRules::failureText_data()
{
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<QString>("expected");
    const QString fallback = QStringLiteral("Não foi possível concluir. Tente novamente.");
    QTest::newRow("Error with message") << "new Error('Sem permissão')" << "Sem permissão";
    QTest::newRow("object with message") << "({ message: 'Canal removido' })" << "Canal removido";
    QTest::newRow("plain text") << "'Falhou'" << "Falhou";
    QTest::newRow("Error without message") << "new Error()" << fallback;
    QTest::newRow("empty object") << "({})" << fallback;
    QTest::newRow("undefined") << "undefined" << fallback;
    QTest::newRow("blank message") << "({ message: '  ' })" << fallback;
}

void TestMenuRules::failureText()
{
    QFETCH(QString, thrown);
    QFETCH(QString, expected);
    QJSEngine engine;
    auto *runner = new ActionRunner;
    engine.newQObject(runner); // owned by the engine
    QSignalSpy failed(runner, &ActionRunner::failed);

    const QJSValue action = engine.evaluate(
        QStringLiteral("({ onSelect: function () { throw %1; } })").arg(thrown));
    runner->run(action);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), expected);
}

void TestMenuRules::lateFailureStillReports()
{
    QJSEngine engine;
    engine.installExtensions(QJSEngine::AllExtensions);
    auto *runner = new ActionRunner;
    QJSValue wrapped = engine.newQObject(runner);
    QSignalSpy failed(runner, &ActionRunner::failed);

    // The operation completes later: the test holds its reject function.
    engine.globalObject().setProperty(QStringLiteral("runner"), wrapped);
    engine.evaluate(QStringLiteral(
        "var rejectLater; var act = { onSelect: function () {"
        "  return new Promise(function (resolve, reject) { rejectLater = reject; }); } };"
        "runner.run(act);"));
    QCOMPARE(failed.count(), 0);
    engine.evaluate(QStringLiteral("rejectLater(new Error())"));
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(),
             QStringLiteral("Não foi possível concluir. Tente novamente."));

    // A success reports nothing.
    engine.evaluate(QStringLiteral(
        "runner.run({ onSelect: function () { return Promise.resolve(1); } })"));
    QTest::qWait(0);
    QCOMPARE(failed.count(), 1);
}

void TestMenuRules::busyConfirmationIgnoresRequests()
{
    ConfirmActionController confirm;
    confirm.setActionLabel(QStringLiteral("Excluir"));
    QSignalSpy closes(&confirm, &ConfirmActionController::closeRequested);
    QSignalSpy confirms(&confirm, &ConfirmActionController::confirmRequested);

    confirm.setBusy(true);
    QCOMPARE(confirm.shownActionLabel(), QStringLiteral("Aguarde…"));
    confirm.requestClose();
    confirm.confirm();
    QCOMPARE(closes.count(), 0);
    QCOMPARE(confirms.count(), 0);

    confirm.setBusy(false);
    QCOMPARE(confirm.shownActionLabel(), QStringLiteral("Excluir"));
    confirm.confirm();
    confirm.requestClose();
    QCOMPARE(confirms.count(), 1);
    QCOMPARE(closes.count(), 1);
}

QTEST_GUILESS_MAIN(TestMenuRules)
#include "tst_menu_rules.moc"
