// The REST contract of veskar-server, exercised against the real binary over HTTP.

#include "ServerTestUtil.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using namespace testutil;

// Starts two real server processes, sends them HTTP requests and judges the answers by status,
// JSON content and message text. Qt Test runs initTestCase() first and then each test slot once
// per row of its _data table; the private helpers build the requests. States that the requests
// here do not produce, such as an expired invite or a blocked account, are written with SQL
// straight into the database of m_server. Most cases register accounts of their own, while the
// throttling cases reuse two accounts per server and take a new m_round, so that failures counted
// in one case do not weigh on the next.
class ServerApiTest : public QObject
{
    Q_OBJECT

private:
    // Started without options, so it ignores forwarded addresses. All direct database changes go
    // to this server.
    ServerProcess m_server;
    ServerProcess m_proxied; // behind a trusted proxy at 127.0.0.1
    QString m_existingUsername;
    int m_round = 0;         // gives each case addresses of its own
    // Keyed by the address of the server object, which works because both servers are members and
    // live as long as the test does.
    QHash<const ServerProcess *, QStringList> m_emails; // two accounts on each server

    QStringList twoAccounts(const ServerProcess &server)
    {
        // The first use of a server creates an empty list here and the loop fills it; later calls
        // find two e-mails and register nobody. That is why two calls in a row return the same
        // accounts in the same order.
        QStringList &emails = m_emails[&server];
        while (emails.size() < 2)
            emails.append(registerMember(server).json["user"].toObject()["email"].toString());
        return emails;
    }

    QString url(const QString &path) const { return m_server.baseUrl() + path; }

    // Talks to m_server only. Cases that need a chosen client address or the other server go
    // through postFrom() instead.
    JsonReply post(const QString &path, const QJsonObject &body, const QString &token = {})
    {
        return jsonhttp::request("POST", url(path), body, token);
    }

    // Shares its name with the test slot me(), as login() does with its slot; the number of
    // arguments decides which one is called.
    JsonReply me(const QString &token) { return jsonhttp::request("GET", url("/api/users/me"), {}, token); }

    // A request that the trusted proxy (when the server has one) forwards for `address`: "A"
    // and "B" stand for two addresses of the current case.
    JsonReply postFrom(const ServerProcess &server, const QString &address, const QString &path,
                       const QJsonObject &body)
    {
        const QByteArray forwarded = (address == "A" ? "192.0.2." : "198.51.100.")
                                     + QByteArray::number(m_round);
        return jsonhttp::exchange("POST", server.baseUrl() + path,
                                  QJsonDocument(body).toJson(QJsonDocument::Compact),
                                  {{"Content-Type", "application/json"},
                                   {"X-Forwarded-For", "203.0.113.7, " + forwarded}});
    }

    JsonReply signInFrom(const ServerProcess &server, const QString &address,
                         const QString &email, const QString &password)
    {
        return postFrom(server, address, "/api/auth/login",
                        {{"email", email}, {"password", password}});
    }

    JsonReply login(const QString &email, const QString &password)
    {
        return post("/api/auth/login", {{"email", email}, {"password", password}});
    }

    // The invite most recently created gets a state no endpoint can give it yet.
    void alterLatestInvite(const QString &assignment)
    {
        // The highest rowid is the newest invite, so this has to run before another one is
        // created. A failure is recorded but leaves only this helper; the calling case goes on.
        // The assignment is pasted into the SQL text, so it must be a fixed string from this
        // class.
        QVERIFY(execSql(m_server, QStringLiteral("UPDATE invites SET %1 WHERE rowid = "
                                                 "(SELECT MAX(rowid) FROM invites)")
                                      .arg(assignment)));
    }

    // Turns the word in a table row into a code to send. "fresh" and "admin" pass through all the
    // branches and come back as created; an empty result means that the request carries no code at
    // all.
    QString inviteOfKind(const QString &kind)
    {
        if (kind == "none")
            return {};
        if (kind == "unknown")
            return "ZZZZ-ZZZZ-ZZZZ-ZZZZ";
        // Reached only by kinds that need a real invite, since "none" and "unknown" have already
        // returned. The argument is true for "admin" alone, which later shows as the role of the
        // new account.
        const QString code = m_server.createInvite(kind == "admin");
        if (kind == "used") {
            // Spent by someone else first; a failure here shows up as a wrong status later.
            post("/api/auth/register", registrationBody(uniqueName(), code));
        } else if (kind == "expired") {
            // A time stamp of 1 lies far in the past, so the invite has expired without any
            // waiting.
            alterLatestInvite("expires_at = 1");
        } else if (kind == "revoked") {
            alterLatestInvite("revoked_at = 1");
        } else if (kind == "lowercase") {
            // The same code as a person might retype it: AB12-CD34 would be sent as "ab12 cd34".
            // The server has to undo both changes before it looks the code up.
            return code.toLower().replace('-', ' ');
        }
        return code;
    }

private slots:
    void initTestCase()
    {
        // A failure in this slot makes Qt Test skip every case, so none of them runs against a
        // server that did not start. The server's own error text goes into the report.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // The test itself plays the proxy: it connects from the loopback address named here, and
        // therefore the forwarded addresses it sends are believed.
        QVERIFY2(m_proxied.start({"--trusted-proxy", "127.0.0.1"}),
                 qPrintable(m_proxied.errorString()));
        // Has to be set before registration_data() runs, because that table builds the taken name
        // and e-mail from it. Qt Test calls initTestCase() ahead of the data functions.
        m_existingUsername = uniqueName("Existing");
        QCOMPARE(registerMember(m_server, m_existingUsername).status, 201);
    }

    void registration_data()
    {
        // Holds a kind for inviteOfKind(), not a code. In the next two columns an empty text asks
        // registration() to make up a unique value, and "*" as the message accepts any text that
        // is not empty.
        QTest::addColumn<QString>("invite");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("role");

        // With 14 characters it is inside the limits of 8 and 256, so a refusal in a row that uses
        // it has another cause.
        const QString ok = "senha-segura-1";
        const QString invalid = "Código de convite inválido.";
        // The account made in initTestCase() has its name at example.test as e-mail. Both parts
        // are written in another case here, so the rows that expect a conflict also prove that the
        // comparison ignores case.
        const QString takenEmail = m_existingUsername.toUpper() + "@EXAMPLE.test";
        QTest::newRow("fresh invite") << "fresh" << "" << "" << ok << 201 << "" << "member";
        QTest::newRow("admin invite") << "admin" << "" << "" << ok << 201 << "" << "admin";
        QTest::newRow("code in lower case with spaces")
            << "lowercase" << "" << "" << ok << 201 << "" << "member";
        // A code that admits nobody gets one answer, whatever became of it.
        QTest::newRow("invite already used") << "used" << "" << "" << ok << 403 << invalid << "";
        QTest::newRow("unknown invite") << "unknown" << "" << "" << ok << 403 << invalid << "";
        QTest::newRow("expired invite") << "expired" << "" << "" << ok << 403 << invalid << "";
        QTest::newRow("revoked invite") << "revoked" << "" << "" << ok << 403 << invalid << "";
        // A missing code is an incomplete request and gets 400, while a code that was sent but
        // admits nobody gets 403.
        QTest::newRow("no invite")
            << "none" << "" << "" << ok << 400 << "Informe o código de convite." << "";
        // Without a valid invite nobody learns which e-mails and names are taken.
        QTest::newRow("e-mail taken, unknown invite")
            << "unknown" << "" << takenEmail << ok << 403 << invalid << "";
        // A valid invite with this same name gives 409 further down. Getting 403 here shows that
        // the invite is judged before the name is looked up.
        QTest::newRow("user name taken, revoked invite")
            << "revoked" << m_existingUsername.toLower() << "" << ok << 403 << invalid << "";
        QTest::newRow("e-mail taken, used invite")
            << "used" << "" << takenEmail << ok << 403 << invalid << "";
        QTest::newRow("e-mail taken, no invite")
            << "none" << "" << takenEmail << ok << 400 << "Informe o código de convite." << "";
        QTest::newRow("e-mail taken, other case")
            << "fresh" << "" << takenEmail << ok << 409 << "Este e-mail já está cadastrado."
            << "";
        // The e-mail is given explicitly because registration() would otherwise derive it from the
        // taken name. That address is taken as well, and the conflict could then be reported for
        // the e-mail instead of the name.
        QTest::newRow("user name taken, other case")
            << "fresh" << m_existingUsername.toLower() << uniqueName() + "@example.test" << ok << 409
            << "Este nome de usuário já está em uso." << "";
        // One character under the minimum of 8; the next row is one over the maximum of 256. Each
        // message names its limit.
        QTest::newRow("password of 7 characters")
            << "fresh" << "" << "" << "1234567" << 400
            << "A senha deve ter pelo menos 8 caracteres." << "";
        QTest::newRow("password too long")
            << "fresh" << "" << "" << QString(257, 'x') << 400
            << "A senha deve ter no máximo 256 caracteres." << "";
        QTest::newRow("e-mail without domain")
            << "fresh" << "" << "ana@" << ok << 400 << "Informe um e-mail válido." << "";
        // For the user name rules only the status and the presence of a message are fixed, not the
        // wording.
        QTest::newRow("user name with a space") << "fresh" << "ana maria" << "" << ok << 400 << "*" << "";
        QTest::newRow("user name of one character") << "fresh" << "a" << "" << ok << 400 << "*" << "";
        QTest::newRow("user name of 33 characters")
            << "fresh" << QString(33, 'a') << "" << ok << 400 << "*" << "";
    }

    void registration()
    {
        // QFETCH declares a local copy of the column, so the empty user name and e-mail can be
        // filled in below without changing the table.
        QFETCH(QString, invite);
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, role);

        // For some kinds this already talks to the server: "used" registers another account with
        // the code first. It has to happen before the request under test.
        const QString code = inviteOfKind(invite);
        // The name comes before the e-mail because the e-mail is built from it. A row that gives
        // only a name, such as 33 times "a", thus gets a matching address.
        if (username.isEmpty())
            username = uniqueName();
        if (email.isEmpty())
            email = username + "@example.test";
        QJsonObject body{{"username", username}, {"email", email}, {"password", password}};
        // An absent key, not an empty string, is what the rows without an invite test.
        if (!code.isEmpty())
            body.insert("inviteCode", code);

        const JsonReply reply = post("/api/auth/register", body);
        QCOMPARE(reply.status, status);
        // Refusals have to be JSON as well. The raw body is printed when they are not, which shows
        // what the server sent instead.
        QVERIFY2(reply.isJson, reply.body.constData());

        if (status == 201) {
            const QJsonObject user = reply.json["user"].toObject();
            // The name comes back in the spelling that was sent, even though names are compared
            // without regard to case.
            QCOMPARE(user["username"].toString(), username);
            QCOMPARE(user["role"].toString(), role);
            const QJsonObject tokens = reply.json["tokens"].toObject();
            QCOMPARE(tokens["expiresIn"].toInt(), 900);
            QVERIFY(!tokens["refreshToken"].toString().isEmpty());
            // The new account is signed in with the tokens it got.
            const JsonReply self = me(tokens["accessToken"].toString());
            QCOMPARE(self.status, 200);
            // Proves that the access token belongs to the account just created and not merely to
            // some valid session.
            QCOMPARE(self.json["user"].toObject()["id"], user["id"]);
            // The invite was single-use.
            const JsonReply again = post("/api/auth/register", registrationBody(uniqueName(), code));
            // Same code, new name and e-mail: nothing but the spent invite can be the reason for
            // the refusal.
            QCOMPARE(again.status, 403);
            return;
        }

        if (message == "*")
            QVERIFY(!reply.message().isEmpty());
        else
            QCOMPARE(reply.message(), message);
        // A refused registration consumes nothing: a valid invite still admits someone.
        if (invite == "fresh") {
            // Runs after the 400 and 409 rows that had a good code. If the server marked the
            // invite as used before checking the other fields, this would be answered with 403.
            const JsonReply retry = post("/api/auth/register", registrationBody(uniqueName(), code));
            QCOMPARE(retry.status, 201);
        }
    }

    void malformedBodies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        // The bodies are byte arrays because several of them are not JSON objects or not JSON at
        // all: this one breaks off inside a string, and the next ones are an array and nothing.
        QTest::newRow("register: broken JSON") << "/api/auth/register" << QByteArray("{\"user") << 400;
        QTest::newRow("register: array") << "/api/auth/register" << QByteArray("[]") << 400;
        QTest::newRow("register: empty body") << "/api/auth/register" << QByteArray("") << 400;
        QTest::newRow("login: text") << "/api/auth/login" << QByteArray("\"oi\"") << 400;
        // Valid JSON with both keys present, but neither value is a text. The server must not
        // convert 1 or true into something it then tries to sign in with.
        QTest::newRow("login: wrong types")
            << "/api/auth/login" << QByteArray("{\"email\": 1, \"password\": true}") << 400;
        // The field alone is 81920 bytes. The body also lacks the other fields, which would give
        // 400, so 413 shows that the size is judged before the content.
        QTest::newRow("register: 80 KiB body")
            << "/api/auth/register"
            << QByteArray("{\"username\":\"") + QByteArray(80 * 1024, 'a') + QByteArray("\"}")
            << 413;
        QTest::newRow("refresh: no token") << "/api/auth/refresh" << QByteArray("{}") << 400;
    }

    void malformedBodies()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Sends the bytes as they are; jsonhttp::request() takes an object and could not express
        // these bodies.
        const JsonReply reply = jsonhttp::requestRaw("POST", url(path), body);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.isJson);
        QVERIFY(!reply.message().isEmpty());
    }

    void unknownRoutes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown API path") << QByteArray("GET") << "/api/nothing/here" << 404;
        QTest::newRow("outside the API") << QByteArray("GET") << "/" << 404;
        // The path answers GET and PATCH, so the reply has to say that the method is wrong and not
        // that the path is missing.
        QTest::newRow("known path, other method") << QByteArray("DELETE") << "/api/users/me" << 405;
    }

    void unknownRoutes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        const JsonReply reply = jsonhttp::request(method, url(path));
        QCOMPARE(reply.status, status);
        // Compares only the beginning, so a charset parameter may follow the type.
        QVERIFY(reply.contentType.startsWith("application/json"));
        QVERIFY(!reply.message().isEmpty());
    }

    void login_data()
    {
        // Empty stands for the e-mail of the account that login() registers for the row, "UPPER"
        // for the same e-mail in capitals; anything else is sent as written.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        QTest::newRow("right password") << "" << "senha-segura-1" << false << 200 << "";
        QTest::newRow("e-mail in upper case") << "UPPER" << "senha-segura-1" << false << 200 << "";
        // Same status and text as for the unknown e-mail in the next row, so the answer does not
        // tell whether an account exists.
        QTest::newRow("wrong password")
            << "" << "senha-errada-1" << false << 401 << "E-mail ou senha inválidos.";
        QTest::newRow("unknown e-mail")
            << "ninguem@example.test" << "senha-segura-1" << false << 401
            << "E-mail ou senha inválidos.";
        // The password is right here, and the answer names the block instead of the general
        // refusal.
        QTest::newRow("blocked account")
            << "" << "senha-segura-1" << true << 403 << "Sua conta está bloqueada.";
        QTest::newRow("no password") << "" << "" << false << 400 << "Informe e-mail e senha.";
    }

    void login()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, blocked);
        QFETCH(int, status);
        QFETCH(QString, message);

        // A new account for each row keeps a block or a failed attempt from reaching the other
        // rows.
        const JsonReply registered = registerMember(m_server);
        QCOMPARE(registered.status, 201);
        const QJsonObject account = registered.json["user"].toObject();
        if (blocked)
            QVERIFY(execSql(m_server, "UPDATE users SET blocked_at = 1 WHERE id = ?",
                            {account["id"].toString()}));
        if (email.isEmpty())
            email = account["email"].toString();
        else if (email == "UPPER")
            email = account["email"].toString().toUpper();

        // Calls the private helper with two arguments, not this slot, which has none.
        const JsonReply reply = login(email, password);
        QCOMPARE(reply.status, status);
        if (status == 200) {
            QCOMPARE(reply.json["user"].toObject()["id"], account["id"]);
            const QJsonObject tokens = reply.json["tokens"].toObject();
            QCOMPARE(tokens["expiresIn"].toInt(), 900);
            // A sign-in counts as good only when the token it returned opens the account.
            QCOMPARE(me(tokens["accessToken"].toString()).status, 200);
        } else {
            QCOMPARE(reply.message(), message);
            QVERIFY(!reply.json.contains("tokens"));
        }
    }

    // Failed sign-ins slow the guesser, not the owner: a growing wait per account and address
    // (the first failures free), the e-mail compared as the account compares it, and the
    // address the one a trusted proxy forwards, never one the client makes up.
    void failedSignInsSlowTheGuesser_data()
    {
        QTest::addColumn<bool>("proxied");   // started with --trusted-proxy 127.0.0.1
        QTest::addColumn<QString>("spelling"); // how the guesser writes the e-mail
        QTest::addColumn<int>("failures");     // from address A
        QTest::addColumn<QString>("from");     // the address of the next attempt
        QTest::addColumn<bool>("sameAccount");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<int>("status");

        // Three failures from A and then the owner from B: the wait belongs to the pair of account
        // and address, so the owner gets in at once.
        QTest::newRow("the owner elsewhere") << true << "" << 3 << "B" << true << true << 200;
        // The right password does not lift the wait. If it did, the guesser would learn from the
        // answer that the guess was correct.
        QTest::newRow("the guesser, even with the right password")
            << true << "" << 3 << "A" << true << true << 429;
        // Together with the row above this fixes the threshold: after two failures the next
        // attempt is still checked, after three it is refused.
        QTest::newRow("the first two failures are free")
            << true << "" << 2 << "A" << true << true << 200;
        // The wrong password gets 401, the answer of a real check, and not 429, because the three
        // failures were counted against the other account.
        QTest::newRow("the guesser on another account")
            << true << "" << 3 << "A" << false << false << 401;
        // Only the fact that this text is not empty matters; the guesser's spelling is built from
        // the real e-mail below. The failures made with it have to count against the plain
        // spelling.
        QTest::newRow("the e-mail in capitals with spaces")
            << true << "  CAPS  " << 3 << "A" << true << true << 429;
        // This server does not trust the header, so A and B are the same client to it and the
        // attempt "from B" runs into the wait earned by A.
        QTest::newRow("a forwarded address without a trusted proxy")
            << false << "" << 3 << "B" << true << true << 429;
    }

    void failedSignInsSlowTheGuesser()
    {
        QFETCH(bool, proxied);
        QFETCH(QString, spelling);
        QFETCH(int, failures);
        QFETCH(QString, from);
        QFETCH(bool, sameAccount);
        QFETCH(bool, rightPassword);
        QFETCH(int, status);

        const ServerProcess &server = proxied ? m_proxied : m_server;
        // Has to come before the first request of the case. The accounts are shared between rows,
        // so failures left at an old address would make the next row start with a wait.
        ++m_round;
        const QString owner = twoAccounts(server).at(0);
        const QString other = twoAccounts(server).at(1);
        const QString guessed = spelling.isEmpty() ? owner : "  " + owner.toUpper() + " ";
        // Each of these has to be a checked 401. A 429 on the way would mean that the wait starts
        // earlier than the rows assume, and the case ends here.
        for (int i = 0; i < failures; ++i)
            QCOMPARE(signInFrom(server, "A", guessed, "senha-errada-1").status, 401);

        // Follows without a pause, because the wait runs out with time and a late attempt would be
        // let through.
        const JsonReply reply = signInFrom(server, from, sameAccount ? owner : other,
                                           rightPassword ? "senha-segura-1" : "senha-errada-1");
        QCOMPARE(reply.status, status);
        // Tokens have to be there on success and absent in every other case, so a refusal cannot
        // hand out a session by mistake.
        QCOMPARE(reply.json.contains("tokens"), status == 200);
        if (status == 429)
            QVERIFY(reply.message().startsWith("Muitas tentativas de entrar."));
    }

    // Passwords are checked off the event thread: a request sent after a batch of sign-ins is
    // answered while they are still being checked.
    void signInsDoNotHoldUpOtherRequests()
    {
        ++m_round;
        // The sign-ins and the quick request need separate managers. QNetworkAccessManager opens
        // at most six HTTP/1.1 connections to one host, so a seventh request in the same manager
        // would queue behind the sign-ins in the client and say nothing about the server.
        QNetworkAccessManager signIns;
        QNetworkAccessManager other;
        QList<QNetworkReply *> pending;
        for (int i = 0; i < 6; ++i) {
            QNetworkRequest request(QUrl(m_proxied.baseUrl() + "/api/auth/login"));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            request.setRawHeader("X-Forwarded-For", "192.0.2." + QByteArray::number(m_round));
            // Every sign-in names a different account that does not exist, so no wait per account
            // builds up and each should end with 401. The case counts on the check taking time for
            // unknown accounts too.
            pending.append(signIns.post(
                request, QJsonDocument(QJsonObject{{"email", uniqueName() + "@example.test"},
                                                   {"password", "senha-segura-1"}})
                             .toJson()));
        }
        // Without a token this is refused with 401 before any password work, so its duration shows
        // only whether the server is free to answer.
        QNetworkReply *quick =
            other.get(QNetworkRequest(QUrl(m_proxied.baseUrl() + "/api/users/me")));
        // The macro keeps the event loop running while it waits; the replies make progress only
        // there, and a plain blocking wait would never see them finish.
        QTRY_VERIFY_WITH_TIMEOUT(quick->isFinished(), 10000);
        QCOMPARE(quick->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        // Has to be checked right after the quick answer arrives. If the server worked through the
        // requests in order, all six sign-ins would be finished by now.
        QVERIFY(std::any_of(pending.begin(), pending.end(),
                            [](QNetworkReply *reply) { return !reply->isFinished(); }));
        // Being overtaken must not lose a request: each sign-in still gets its proper answer.
        for (QNetworkReply *reply : pending) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        }
    }

    // One address has a budget of failures across all accounts; other addresses keep theirs.
    // Registrations have one of their own, and a refused attempt uses up no invite.
    void oneAddressHasABudgetOfFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("success");
        QTest::newRow("sign-in") << "/api/auth/login" << 200;
        QTest::newRow("registration") << "/api/auth/register" << 201;
    }

    void oneAddressHasABudgetOfFailures()
    {
        QFETCH(QString, path);
        QFETCH(int, success);
        const ServerProcess &server = m_proxied;
        ++m_round;
        // The path decides which kind of body attempt() builds, so both rows can share the rest of
        // the case.
        const bool signIn = path.endsWith("login");
        // The account and the invite are made before the failures begin. They are kept for the
        // final attempt from B, which needs something valid to succeed with.
        const QString email = twoAccounts(server).at(0);
        const QString invite = server.createInvite();
        // Every attempt names a different account, so only the address ties them together.
        auto attempt = [&](const QString &address, bool valid) {
            const QString name = uniqueName();
            // A failing sign-in uses an e-mail nobody has, a failing registration a code that does
            // not exist. The name is new each time, so no wait for a single account can be what
            // stops the attempts.
            const QJsonObject body =
                signIn ? QJsonObject{{"email", valid ? email : name + "@example.test"},
                                     {"password", "senha-segura-1"}}
                       : registrationBody(name, valid ? invite : "ZZZZ-ZZZZ-ZZZZ-ZZZZ");
            return postFrom(server, address, path, body);
        };
        // The budget refills as time passes, so the failures go on until it runs out.
        int failures = 0;
        JsonReply refused;
        // Counts only the attempts before the refusal: if the 41st is answered with 429, failures
        // is 40. The limit of 100 ends the loop when no refusal comes, and the next check then
        // fails on the last status.
        while (failures < 100 && (refused = attempt("A", false)).status != 429)
            ++failures;
        QCOMPARE(refused.status, 429);
        // A lower bound and not an exact number, because a slow run gains extra attempts from the
        // refill. It also makes sure that ordinary mistakes do not use up the budget.
        QVERIFY(failures >= 30);
        QVERIFY(refused.message().startsWith("Muitas tentativas de"));
        // B still succeeds right after A was refused. For registration this spends the invite made
        // above, which shows that it was still valid.
        QCOMPARE(attempt("B", true).status, success);
    }

    void refreshRotatesTheRefreshToken()
    {
        const JsonReply registered = registerMember(m_server);
        const QString firstRefresh = registered.json["tokens"].toObject()["refreshToken"].toString();

        // The renewal returns the pair at the top level of its answer, unlike sign-in and
        // registration, which put it under "tokens".
        const JsonReply renewed = post("/api/auth/refresh", {{"refreshToken", firstRefresh}});
        QCOMPARE(renewed.status, 200);
        const QString access = renewed.json["accessToken"].toString();
        const QString secondRefresh = renewed.json["refreshToken"].toString();
        QCOMPARE(renewed.json["expiresIn"].toInt(), 900);
        QVERIFY(!access.isEmpty());
        QVERIFY(!secondRefresh.isEmpty());
        QVERIFY(secondRefresh != firstRefresh);
        QCOMPARE(me(access).status, 200);

        // Past the grace window for simultaneous renewals, the replaced token is refused, and
        // since a copy of it must be in other hands, the whole session ends with it.
        QVERIFY(execSql(m_server,
                        "UPDATE retired_refresh_tokens SET retired_at = retired_at - 60000"));
        // The UPDATE above moved the retirement 60000 back, so the server takes this for a late
        // reuse without the test having to wait.
        const JsonReply reused = post("/api/auth/refresh", {{"refreshToken", firstRefresh}});
        QCOMPARE(reused.status, 401);
        QVERIFY(!reused.message().isEmpty());
        // This token was the valid one until the reuse just before. The order matters: asked
        // first, it would have been renewed with 200.
        QCOMPARE(post("/api/auth/refresh", {{"refreshToken", secondRefresh}}).status, 401);
        // The access token goes too, although it worked a few steps earlier, so it is bound to the
        // session and not merely to its own lifetime.
        QCOMPARE(me(access).status, 401);
    }

    // Two requests that met 401 at once renew with the same token: the second renewal, within
    // the grace window, gets a fresh pair that replaces the first one's refresh token.
    void simultaneousRefreshesKeepTheSession()
    {
        const JsonReply registered = registerMember(m_server);
        const QString original = registered.json["tokens"].toObject()["refreshToken"].toString();

        // The two renewals run one after the other, since post() returns with the reply. What
        // makes them count as simultaneous is that the second presents the original token inside
        // the window.
        const JsonReply first = post("/api/auth/refresh", {{"refreshToken", original}});
        const JsonReply second = post("/api/auth/refresh", {{"refreshToken", original}});
        QCOMPARE(first.status, 200);
        QCOMPARE(second.status, 200);
        const QString firstRefresh = first.json["refreshToken"].toString();
        const QString secondRefresh = second.json["refreshToken"].toString();
        QVERIFY(secondRefresh != firstRefresh);
        // Both access tokens work: the first request's retry must not meet 401 again.
        QCOMPARE(me(first.json["accessToken"].toString()).status, 200);
        QCOMPARE(me(second.json["accessToken"].toString()).status, 200);

        // The second renewal replaced this token, so it is refused. Unlike the late reuse in
        // refreshRotatesTheRefreshToken(), this does not end the session, as the next line proves
        // by renewing it.
        QCOMPARE(post("/api/auth/refresh", {{"refreshToken", firstRefresh}}).status, 401);
        QCOMPARE(post("/api/auth/refresh", {{"refreshToken", secondRefresh}}).status, 200);
    }

    // The grace window admits one replay, not any number: a third renewal with the same
    // token is refused, and the session goes on with the token the second one got.
    void onlyOneReplayWithinTheWindow()
    {
        const JsonReply registered = registerMember(m_server);
        const QString original = registered.json["tokens"].toObject()["refreshToken"].toString();
        QCOMPARE(post("/api/auth/refresh", {{"refreshToken", original}}).status, 200);
        const JsonReply second = post("/api/auth/refresh", {{"refreshToken", original}});
        QCOMPARE(second.status, 200);

        // The first replay used up the allowance, so the time left in the window no longer helps.
        const JsonReply third = post("/api/auth/refresh", {{"refreshToken", original}});
        QCOMPARE(third.status, 401);
        QVERIFY(!third.json.contains("accessToken"));
        // Checked after the refusal, because the point is that the third attempt leaves the
        // session of the second untouched.
        QCOMPARE(me(second.json["accessToken"].toString()).status, 200);
        QCOMPARE(post("/api/auth/refresh", {{"refreshToken", second.json["refreshToken"]}}).status,
                 200);
    }

    void logoutRevokesTheSession()
    {
        const JsonReply registered = registerMember(m_server);
        const QJsonObject tokens = registered.json["tokens"].toObject();
        const QString access = tokens["accessToken"].toString();
        const QString refresh = tokens["refreshToken"].toString();

        // A second session of the same account is not touched.
        const JsonReply other = login(registered.json["user"].toObject()["email"].toString(),
                                      "senha-segura-1");
        QCOMPARE(other.status, 200);

        // Logging out sends the access token for the request and the refresh token in the body;
        // 204 means success without content.
        QCOMPARE(post("/api/auth/logout", {{"refreshToken", refresh}}, access).status, 204);
        // Both tokens of the session have to stop working: the refresh token here and the access
        // token in the next line, even though its lifetime is not over.
        QCOMPARE(post("/api/auth/refresh", {{"refreshToken", refresh}}).status, 401);
        QCOMPARE(me(access).status, 401);
        // Logging out ends one session and not the account's others, so a second device stays
        // signed in.
        QCOMPARE(me(other.json["tokens"].toObject()["accessToken"].toString()).status, 200);
    }

    void blockingEndsTokensAtOnce()
    {
        const JsonReply registered = registerMember(m_server);
        const QJsonObject tokens = registered.json["tokens"].toObject();
        // Shows that the token works before the block, so the 401 that follows can only come from
        // blocking.
        QCOMPARE(me(tokens["accessToken"].toString()).status, 200);

        QVERIFY(execSql(m_server, "UPDATE users SET blocked_at = 1 WHERE id = ?",
                        {registered.json["user"].toObject()["id"].toString()}));
        // The same token as before, with no new sign-in between: the block has to take effect on
        // tokens already handed out.
        QCOMPARE(me(tokens["accessToken"].toString()).status, 401);
        // Without this refusal a blocked account could go on by renewing its session.
        QCOMPARE(post("/api/auth/refresh", {{"refreshToken", tokens["refreshToken"]}}).status, 401);
    }

    void me_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Having no token and having one the server does not know both give 401, but with
        // different texts, so a client can tell "not signed in" from "sign in again".
        QTest::newRow("no token") << "" << 401 << "Não autenticado.";
        QTest::newRow("unknown token") << "bm90LWEtdG9rZW4" << 401 << "Sessão expirada. Entre novamente.";
        // The word is a marker; me() puts the access token of the newly registered account in its
        // place.
        QTest::newRow("valid token") << "valid" << 200 << "";
    }

    void me()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, message);
        const JsonReply registered = registerMember(m_server);
        if (token == "valid")
            token = registered.json["tokens"].toObject()["accessToken"].toString();

        const JsonReply reply = me(token);
        QCOMPARE(reply.status, status);
        if (status != 200) {
            QCOMPARE(reply.message(), message);
            return;
        }
        const QJsonObject user = reply.json["user"].toObject();
        const QJsonObject expected = registered.json["user"].toObject();
        // Both answers describe the same untouched account, so these fields have to agree in value
        // and in JSON type.
        for (const char *key : {"id", "username", "role", "createdAt", "status", "nameFont",
                                "nameColor", "nameEffect", "profileAccent"})
            QCOMPARE(user[key], expected[key]);
        QCOMPARE(user["role"].toString(), "member");
        QVERIFY(QDateTime::fromString(user["createdAt"].toString(), Qt::ISODateWithMs).isValid());
        // The final Z marks the time as UTC, so clients do not read it as local time.
        QVERIFY(user["createdAt"].toString().endsWith('Z'));
        // Looks for both spellings of the key, since either would mean that the stored hash leaves
        // the server.
        QVERIFY(!user.contains("passwordHash") && !user.contains("password_hash"));
    }

    void profileUpdate()
    {
        const JsonReply registered = registerMember(m_server);
        const QString token = registered.json["tokens"].toObject()["accessToken"].toString();
        // The limit of 50 counts characters. Counted in UTF-16 units, as QString::size() does,
        // this name would be twice too long and be refused.
        const QString fiftyEmoji = QString("😀").repeated(50); // 50 characters, 100 UTF-16 units
        const QString avatar = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
        // The keys are the same in the request and in the returned user, which lets the loop below
        // compare them one by one.
        const QJsonObject profile{{"displayName", fiftyEmoji},
                                  {"bio", QString(500, 'b')},
                                  {"customStatus", "Jogando"},
                                  {"avatar", avatar},
                                  {"banner", "https://example.test/capa.png"},
                                  {"nameFont", "mono"},
                                  {"nameColor", "gold"},
                                  {"nameEffect", "gradient"},
                                  {"profileAccent", "cyan"}};
        const JsonReply reply = jsonhttp::request("PATCH", url("/api/users/me"), profile, token);
        QCOMPARE(reply.status, 200);
        const QJsonObject user = reply.json["user"].toObject();
        // The avatar is left out because it does not come back as sent. The banner is already an
        // address and returns unchanged.
        for (auto it = profile.begin(); it != profile.end(); ++it)
            if (it.key() != "avatar")
                QCOMPARE(user[it.key()], it.value());
        // A picture sent inline is stored and handed out by address.
        QVERIFY(user["avatar"].toString().startsWith(url("/media/")));
        // Reads the profile again, so that the change is known to be stored and not just echoed in
        // the reply.
        QCOMPARE(me(token).json["user"].toObject()["bio"], profile["bio"]);

        // Null and empty texts clear.
        const JsonReply cleared = jsonhttp::request(
            "PATCH", url("/api/users/me"),
            {{"customStatus", QJsonValue::Null}, {"displayName", ""}, {"avatar", QJsonValue::Null}},
            token);
        QCOMPARE(cleared.status, 200);
        const QJsonObject after = cleared.json["user"].toObject();
        QVERIFY(after["customStatus"].isNull());
        // The name was cleared with an empty text and still reads back as null, so clients have a
        // single form of "not set" to handle.
        QVERIFY(after["displayName"].isNull());
        QVERIFY(after["avatar"].isNull());
        // The banner was not in the request: a missing field keeps its value, and only null or an
        // empty text clears one.
        QCOMPARE(after["banner"], profile["banner"]);
    }

    void profileUpdateRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("status");

        // One over the limit of 50 that profileUpdate() reaches exactly; the bio row is likewise
        // one over its 500.
        QTest::newRow("display name of 51 characters") << "displayName" << QJsonValue(QString(51, 'n')) << 400;
        QTest::newRow("bio of 501 characters") << "bio" << QJsonValue(QString(501, 'b')) << 400;
        QTest::newRow("custom status of 101 characters")
            << "customStatus" << QJsonValue(QString(101, 's')) << 400;
        QTest::newRow("display name not a text") << "displayName" << QJsonValue(42) << 400;
        QTest::newRow("unknown name font") << "nameFont" << QJsonValue("comic") << 400;
        QTest::newRow("unknown name colour") << "nameColor" << QJsonValue("green") << 400;
        QTest::newRow("unknown name effect") << "nameEffect" << QJsonValue("blink") << 400;
        QTest::newRow("unknown profile accent") << "profileAccent" << QJsonValue(1) << 400;
        // Picture fields take web addresses and inline images. Other schemes are refused, here one
        // that would run script when opened and next one that is not HTTP.
        QTest::newRow("script address") << "avatar" << QJsonValue("javascript:alert(1)") << 400;
        QTest::newRow("ftp address") << "banner" << QJsonValue("ftp://example.test/a.png") << 400;
        // Being an image type is not enough: SVG is refused although it arrives in the same form
        // as the PNG that profileUpdate() stores.
        QTest::newRow("SVG data URL")
            << "avatar" << QJsonValue("data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=") << 400;
        // The type is allowed, but @ does not belong to the base64 alphabet, so the content cannot
        // be decoded.
        QTest::newRow("data URL that is not base64")
            << "avatar" << QJsonValue("data:image/png;base64,@@@@") << 400;
        // 2000004 is a multiple of four, so this is well-formed base64 for 1500003 bytes. Its size
        // is the reason for the refusal, hence 413 and not 400.
        QTest::newRow("image over the size limit")
            << "banner" << QJsonValue("data:image/png;base64," + QString(2'000'004, 'A')) << 413;
        // A bio that is merely too long gives 400 above; at 5 MiB the whole body is over the limit
        // and 413 comes first.
        QTest::newRow("body over the size limit")
            << "bio" << QJsonValue(QString(5 * 1024 * 1024, 'b')) << 413;
    }

    void profileUpdateRefused()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(int, status);
        const JsonReply registered = registerMember(m_server);
        const QString token = registered.json["tokens"].toObject()["accessToken"].toString();

        // A valid change travels with the invalid one and must not be written either.
        QJsonObject body{{"displayName", "Nome Novo"}};
        // insert() replaces an existing key, so in the rows about displayName the invalid value
        // takes the place of the valid one.
        body.insert(field, value);
        const JsonReply reply = jsonhttp::request("PATCH", url("/api/users/me"), body, token);
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.message().isEmpty());
        // Compares the complete user with the one from registration, so that a partial write to
        // any returned field is noticed.
        QCOMPARE(me(token).json["user"].toObject(), registered.json["user"].toObject());
    }

    void profileUpdateNeedsSignIn()
    {
        const JsonReply reply =
            jsonhttp::request("PATCH", url("/api/users/me"), {{"bio", "oi"}}, "bm9wZQ");
        // The body is valid, so the unknown token is the only reason for the refusal.
        QCOMPARE(reply.status, 401);
    }

    void statusUpdate_data()
    {
        QTest::addColumn<QJsonValue>("status");
        QTest::addColumn<int>("httpStatus");
        for (const char *presence : {"online", "idle", "dnd", "offline"})
            QTest::newRow(presence) << QJsonValue(presence) << 200;
        QTest::newRow("unknown presence") << QJsonValue("busy") << 400;
        QTest::newRow("number") << QJsonValue(3) << 400;
        // Undefined stands for a request without the key, which differs from sending null.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 400;
    }

    void statusUpdate()
    {
        QFETCH(QJsonValue, status);
        QFETCH(int, httpStatus);
        const JsonReply registered = registerMember(m_server);
        const QString token = registered.json["tokens"].toObject()["accessToken"].toString();
        QJsonObject body;
        // Leaves the body as an empty object for the row without a status.
        if (!status.isUndefined())
            body.insert("status", status);

        const JsonReply reply =
            jsonhttp::request("PATCH", url("/api/users/me/status"), body, token);
        QCOMPARE(reply.status, httpStatus);
        // Read back with a separate request, so both outcomes are judged by what the server keeps
        // and not by what its reply claims.
        const QString stored = me(token).json["user"].toObject()["status"].toString();
        if (httpStatus == 200) {
            QCOMPARE(stored, status.toString());
        } else {
            QVERIFY(!reply.message().isEmpty());
            // A refused value must leave the presence as it was at registration.
            QCOMPARE(stored, registered.json["user"].toObject()["status"].toString());
        }
    }
};

// Runs the cases with a QCoreApplication: the network classes need its event loop, but no display
// is required. The moc output is included after it because a class with Q_OBJECT is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(ServerApiTest)
#include "tst_server_api.moc"
