// "veskar-server seed": a large community written into an empty data folder for benchmarks, as
// the running server then lists it over REST.

#include "ServerTestUtil.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace testutil;

// Runs the seed command as a separate process on a folder that a server has just created, then
// starts the server on it again and compares the REST lists with the numbers given on the command
// line. The printed output is the link between the two halves: it holds the admin's address and
// password, which the test needs to sign in. At the end the command runs a second time on the same
// folder and must refuse.
class ServerSeedTest : public QObject
{
    Q_OBJECT

private:
    // Runs the command on the folder; returns its exit code and what it printed.
    static int seed(const QString &dataDir, QString *output)
    {
        QProcess process;
        process.start(ServerProcess::serverBinary(),
                      {"seed", "--data", dataDir, "--people", "40", "--channels", "13",
                       "--categories", "3", "--messages", "25"});
        process.waitForFinished(60000);
        *output =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        // A crash becomes -1, so it can't be mistaken for the exit code 0 of a successful run.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private slots:
    void seededCommunityIsListed()
    {
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString())); // makes the folder
        // The server is stopped before the command writes to its folder and starts again only
        // afterwards.
        server.stop();
        QString output;
        QCOMPARE(seed(server.dataDir(), &output), 0);
        // The demo's format: what the scripts already read.
        static const QRegularExpression account(
            QStringLiteral(R"(^  (\S+@veskar\.local)  password: (\S+)  \(admin\)$)"),
            QRegularExpression::MultilineOption);
        // With the multiline option "^" and "$" match at each line, so the account line is found
        // anywhere in the output. Capture 1 is the address, capture 2 the password.
        const auto credentials = account.match(output);
        QVERIFY2(credentials.hasMatch(), qPrintable(output));

        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const JsonReply signedIn = jsonhttp::request(
            "POST", server.baseUrl() + "/api/auth/login",
            {{"email", credentials.captured(1)}, {"password", credentials.captured(2)}});
        QCOMPARE(signedIn.status, 200);
        const QString token = signedIn.json["tokens"]["accessToken"].toString();
        auto get = [&](const QString &path) {
            return jsonhttp::request("GET", server.baseUrl() + path, {}, token).json;
        };

        const QJsonArray users = get("/api/users")["users"].toArray();
        // The 40 of --people plus one more account.
        QCOMPARE(users.size(), 41);
        QSet<QString> statuses, fonts, names;
        for (const QJsonValue &user : users) {
            statuses.insert(user["customStatus"].toString());
            fonts.insert(user["nameFont"].toString());
            names.insert(user["displayName"].toString());
        }
        // Checks variety, not exact values. A missing status or font reads as an empty string and
        // counts as one value, so more than two needs at least two real ones.
        QVERIFY(statuses.size() > 2 && fonts.size() > 2 && names.size() > 20);

        const QJsonObject channels = get("/api/channels");
        QCOMPARE(channels["categories"].toArray().size(), 3);
        const QJsonArray list = channels["channels"].toArray();
        QCOMPARE(list.size(), 13);
        int voice = 0;
        QSet<QString> categories;
        for (const QJsonValue &channel : list) {
            // The comparison adds 1 or 0.
            voice += channel["type"] == "voice";
            categories.insert(channel["categoryId"].toString());
        }
        QCOMPARE(voice, 2);
        // A channel without a category would add the empty string as a further value, making four
        // if all three categories are in use.
        QCOMPARE(categories.size(), 3);
        // The messages are read from this first channel.
        QCOMPARE(list.first()["type"].toString(), "text");

        const QJsonArray messages =
            get("/api/messages/channel/" + list.first()["id"].toString() + "?limit=100")["messages"]
                .toArray();
        // The limit of 100 is above --messages 25, so one page holds them all.
        QCOMPARE(messages.size(), 25);
        QSet<QString> authors;
        for (const QJsonValue &message : messages)
            authors.insert(message["authorId"].toString());
        QVERIFY(authors.size() > 10);
        server.stop();

        // A folder with accounts is never seeded again.
        QVERIFY(seed(server.dataDir(), &output) != 0);
        // A crash would also pass the check above, as -1; the text shows that the command refused
        // on purpose.
        QVERIFY2(output.contains("already has accounts"), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(ServerSeedTest)
#include "tst_server_seed.moc"
