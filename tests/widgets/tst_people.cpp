// How people and channels are shown: the presence table, initials, picture addresses, the profile
// card's place, the member date, and the sidebar's channel list.
#include "components/ChannelList.h"
#include "components/People.h"
#include "components/SidebarController.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {
QJsonObject J(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestPeople : public QObject
{
    Q_OBJECT

private slots:
    void presence_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("self");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("online") << "online" << false << "online" << "Online";
        QTest::newRow("idle") << "idle" << false << "idle" << "Ausente";
        QTest::newRow("dnd, self") << "dnd" << true << "dnd" << "Não perturbe";
        QTest::newRow("offline") << "offline" << false << "offline" << "Offline";
        QTest::newRow("offline, self") << "offline" << true << "offline" << "Invisível";
        QTest::newRow("unknown") << "away" << false << "offline" << "Offline";
        QTest::newRow("absent, self") << "" << true << "offline" << "Invisível";
    }
    void presence()
    {
        QFETCH(QString, status);
        QFETCH(bool, self);
        const People::Presence p = People::resolvePresence(status, self);
        QTEST(p.key, "key");
        QTEST(p.label, "label");
        QVERIFY(!p.description.isEmpty());
        // The picker's options are the four rows in order, with one's own labels.
        const QVariantList options = People::statusOptions();
        QCOMPARE(options.size(), 4);
        QCOMPARE(options.last().toMap().value("label").toString(), QString("Invisível"));
        QCOMPARE(options.at(2).toMap().value("description").toString(),
                 QString("Silencia alertas e sons de mensagens neste app"));
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("short") << "ana" << "AN";
        QTest::newRow("blanks around") << "  bia souza " << "BI";
        QTest::newRow("only blanks") << "   " << "VK";
        QTest::newRow("empty") << "" << "VK";
        QTest::newRow("one letter") << "x" << "X";
        QTest::newRow("accented") << "élio" << "ÉL";
        QTest::newRow("emoji counts as one") << "😀zé" << "😀Z";
    }
    void initials()
    {
        QFETCH(QString, name);
        QTEST(People::initials(name), "initials");
    }

    // Pictures load only from http:, https: and data:image/ addresses.
    void imageSource_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loads");
        QTest::newRow("https") << "https://cdn.example.org/a.png" << true;
        QTest::newRow("http") << "http://127.0.0.1:8787/media/x.png" << true;
        QTest::newRow("data image") << "data:image/png;base64,iVBORw0KGgo=" << true;
        QTest::newRow("data html") << "data:text/html;base64,PHNjcmlwdD4=" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("qrc") << "qrc:/Veskar/App/App.qml" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///a.png" << false;
        QTest::newRow("relative") << "/media/a.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void imageSource()
    {
        QFETCH(QString, address);
        QFETCH(bool, loads);
        QCOMPARE(People::imageSource(address).isEmpty(), !loads);
    }

    void cardPosition_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("card");
        QTest::addColumn<QPointF>("at");
        const QSizeF measured(324, 430);
        QTest::newRow("left half: to the right") << QRectF(100, 200, 200, 40) << measured
                                                 << QPointF(312, 172);
        QTest::newRow("right half: to the left") << QRectF(900, 200, 200, 40) << measured
                                                 << QPointF(564, 172);
        QTest::newRow("bottom edge lifts it") << QRectF(100, 690, 200, 30) << measured
                                              << QPointF(312, 278);
        QTest::newRow("taller than the window") << QRectF(100, 300, 200, 40)
                                                << QSizeF(324, 900) << QPointF(312, 12);
        QTest::newRow("not measured yet") << QRectF(100, 200, 200, 40) << QSizeF()
                                          << QPointF(312, 172);
        QTest::newRow("kept inside at the right") << QRectF(500, 100, 600, 40) << measured
                                                  << QPointF(944, 72);
    }
    void cardPosition()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, card);
        QTEST(People::cardPosition(anchor, QSizeF(1280, 720), card), "at");
    }

    void memberSince()
    {
        QCOMPARE(People::memberSince("2025-01-15T10:00:00.000Z"),
                 QString("Membro desde jan. de 2025"));
        QCOMPARE(People::memberSince("2026-12-01T00:00:00Z"), QString("Membro desde dez. de 2026"));
        QCOMPARE(People::memberSince("ontem"), QString());
        QCOMPARE(People::roleTitle("admin"), QString("Administrador"));
        QCOMPARE(People::roleTitle("owner"), QString("Membro"));
        QCOMPARE(People::shownName(QVariantMap{{"username", "bia"}}), QString("bia"));
        QCOMPARE(People::shownName(QVariantMap{}, "Você"), QString("Você"));
    }

    // The sidebar's list: categories in the server's order with their channels, then the
    // channels without one; a search (trimmed, any case) keeps matching channels and shows
    // collapsed categories' rows; categories without a match disappear.
    void channelList_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("collapsed");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("noMatch");
        QTest::newRow("everything") << "" << QStringList()
            << QStringList{"[Texto]", "geral", "Jogos", "[Voz]", "Sala", "solto"} << false;
        QTest::newRow("collapsed category") << "" << QStringList{"k1"}
            << QStringList{"[Texto]", "[Voz]", "Sala", "solto"} << false;
        QTest::newRow("search, any case, blanks") << "  JO " << QStringList()
            << QStringList{"[Texto]", "Jogos"} << false;
        QTest::newRow("search shows collapsed rows") << "geral" << QStringList{"k1"}
            << QStringList{"[Texto]", "geral"} << false;
        QTest::newRow("search in the uncategorised") << "sol" << QStringList()
            << QStringList{"solto"} << false;
        QTest::newRow("no match") << "zzz" << QStringList() << QStringList() << true;
        QTest::newRow("blank search is no search") << "   " << QStringList()
            << QStringList{"[Texto]", "geral", "Jogos", "[Voz]", "Sala", "solto"} << false;
    }
    void channelList()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, collapsed);
        const QList<QJsonObject> categories{J(R"({"id":"k1","name":"Texto"})"),
                                            J(R"({"id":"k2","name":"Voz"})"),
                                            J(R"({"id":"k3","name":"Vazia"})")};
        const QList<QJsonObject> channels{
            J(R"({"id":"c1","name":"geral","type":"text","categoryId":"k1"})"),
            J(R"({"id":"c2","name":"Sala","type":"voice","categoryId":"k2"})"),
            J(R"({"id":"c3","name":"Jogos","type":"text","categoryId":"k1"})"),
            J(R"({"id":"c4","name":"solto","type":"text"})"),
            J(R"({"id":"c5","name":"perdido","type":"text","categoryId":"nenhuma"})"),
            J(R"({"id":"c6","name":"numérico","type":"text","categoryId":7})")};
        const channellist::Built built = channellist::build(
            channels, categories, search, QSet<QString>(collapsed.cbegin(), collapsed.cend()));
        QStringList rows;
        for (const channellist::Row &row : built.rows) {
            if (row.kind == channellist::Row::Category)
                rows << "[" + row.category.value("name").toString() + "]";
            else
                rows << row.channel.value("name").toString();
        }
        // An empty category keeps its header only while nobody searches.
        if (search.trimmed().isEmpty())
            rows.removeAll("[Vazia]");
        QTEST(rows, "rows");
        QTEST(built.noMatch, "noMatch");
        QVERIFY(!built.empty);

        const channellist::Built none = channellist::build({}, categories, search, {});
        QVERIFY(none.empty);
    }

    // The rows model announces changes row by row and stays consistent for any view.
    void rowsModelAnnouncesChanges()
    {
        ChannelRowsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto channel = [](const char *id, const char *name) {
            return channellist::Row{channellist::Row::Channel, {},
                                    QJsonObject{{"id", id}, {"name", name}}, false};
        };
        model.show({channel("a", "A"), channel("b", "B"), channel("c", "C")});
        QCOMPARE(model.rowCount(), 3);
        int resets = 0;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        model.show({channel("a", "A"), channel("c", "C")});             // filtered
        model.show({channel("a", "A"), channel("b", "B2"), channel("c", "C")}); // back, renamed
        model.show({channel("a", "A"), channel("b", "B2"), channel("c", "C3")}); // in place
        QCOMPARE(resets, 0);
        QCOMPARE(model.data(model.index(2), Qt::UserRole + 4).toMap().value("name").toString(),
                 QString("C3"));
        model.show({channel("c", "C3"), channel("a", "A")}); // reordered
        QCOMPARE(resets, 1);
        QCOMPARE(model.rowCount(), 2);
    }
};

QTEST_MAIN(TestPeople)
#include "tst_people.moc"
