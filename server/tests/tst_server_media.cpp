// Pictures by address on the real veskar-server: an avatar or banner sent inline is checked,
// stored once as a file named by its content, and every record carries its address, which
// serves exactly those bytes.

#include "RealtimeTestClient.h"
#include "ServerTestUtil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

using namespace testutil;

namespace {

// Counted on the decoded image bytes, not on the Base64 text, which for a picture of this size is
// 2,000,000 characters. jpegOfSize(kLimit) is accepted and one byte more is refused with 413.
constexpr qsizetype kLimit = 1'500'000; // what the profile editor accepts

// One answer to a request written on a raw socket, exactly as given (paths are not tidied).
struct Answer
{
    // Stays 0 when nothing readable came back, so a failed connection shows up as a wrong status
    // and not as a crash.
    int status = 0;
    QByteArray head;
    QByteArray body;

    // Finds a header whatever its case and gives the first match, or an empty array when there is
    // none. The colon is part of the comparison, so a longer name with the same beginning does not
    // match. Lines are split at the line feed alone; trimmed() drops the carriage return left
    // behind together with the space after the colon.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
};

// Asks for "Connection: close", so the end of the connection marks the end of the answer and
// neither Content-Length nor the empty body of a HEAD needs special treatment. Each line in
// `headers` must bring its own line end, because the empty line that closes the head follows
// directly.
Answer fetch(const ServerProcess &server, const QByteArray &path, const QByteArray &method = "GET",
             const QByteArray &headers = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(server.baseUrl()).port()));
    socket.waitForConnected(10000);
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 headers + "\r\n");
    QByteArray received;
    // Ends when the server closes or when nothing arrives for 10 seconds.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        received += socket.readAll();
    // Bytes that arrive together with the close are still buffered when the loop sees the socket
    // disconnected; without this read the end of the body could be lost.
    received += socket.readAll();
    Answer answer;
    const qsizetype end = received.indexOf("\r\n\r\n");
    answer.head = received.left(end);
    answer.body = end < 0 ? QByteArray() : received.mid(end + 4);
    // The status follows the nine characters of "HTTP/1.1 ": in "HTTP/1.1 200 OK" positions 9 to
    // 11 hold 200.
    answer.status = received.mid(9, 3).toInt();
    return answer;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return buffer.data();
}

// Random pixels hardly compress, which leaves enough data to cut pieces off, and they make each
// picture different. Its hash, and so its file name on the server, is therefore new on each call:
// a caller that needs the same picture twice must keep the encoded bytes.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    // The top byte is forced to 0xff because Format_RGB32 expects it so; only the lower 24 bits
    // are random.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random->generate() | 0xff000000);
    return image;
}

// The smallest GIF: one transparent pixel.
QByteArray gif()
{
    // The bytes are fixed, so the hash is the same wherever it is computed: the avatar stored in
    // initTestCase is the file that onlyStoredPicturesAreServed asks for by name.
    return QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c0000000001"
                               "0001000002024401003b");
}

// A real JPEG made exactly `size` bytes long with comment segments after its start (each holds
// at most 65533 bytes after its four-byte marker and length).
QByteArray jpegOfSize(qsizetype size)
{
    // The requested size must exceed this picture by at least the four bytes that one segment's
    // head takes. The image itself stays small, as the comments supply nearly all of the length.
    const QByteArray image = encoded(noise(64, 64), "jpeg");
    const qsizetype missing = size - image.size();
    // Rounds up to the number of segments, each at most 4 + 65533 = 65537 bytes. For 1,500,000
    // bytes and an image of 4,990, 1,495,010 are missing: 23 segments, whose heads take 92 bytes
    // and leave 1,494,918 to fill.
    const qsizetype count = (missing + 65536) / 65537;
    const qsizetype filler = missing - 4 * count;
    QByteArray comments;
    for (qsizetype i = 0; i < count; ++i) {
        // Spreads the filler evenly and gives the remainder to the first segment, so that the
        // total is exact. In the example above that is 64,996 bytes each, and 10 more in the
        // first.
        const qsizetype data = filler / count + (i == 0 ? filler % count : 0);
        comments += QByteArray::fromHex("fffe");
        // The length is big-endian and counts its own two bytes but not the marker: 64,996 bytes
        // of data are written as 64,998, or fd e6.
        comments += char((data + 2) >> 8);
        comments += char((data + 2) & 0xff);
        comments += QByteArray(data, 'v');
    }
    // The segments go between the two-byte start marker and the rest, so the picture data is
    // untouched and the result still decodes.
    return image.left(2) + comments + image.mid(2);
}

// The CRC-32 that PNG puts after each chunk, computed bit by bit: the register starts with all
// bits set and is inverted at the end.
quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xffffffff;
    for (char c : bytes) {
        crc ^= quint8(c);
        // The subtraction makes a mask without a branch: all ones when the lowest bit is 1, so the
        // polynomial is applied, and zero otherwise.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// A small PNG whose header claims other dimensions (checksum made to match).
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // After the 8-byte signature and the 4-byte length, the chunk type stands at 12, the width at
    // 16, the height at 20 and the checksum at 29. The checksum covers type and data, 4 + 13 = 17
    // bytes from 12, so it must be computed after both dimensions are written. The pixel data
    // remains that of a 2 × 2 picture.
    QByteArray png = encoded(noise(2, 2), "png");
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32(QByteArrayView(png).sliced(12, 17)), png.data() + 29);
    return png;
}

// The type is written as given and not compared with the bytes, which lets the refusal cases
// declare one format and send another.
QString dataUrl(const QString &type, const QByteArray &bytes)
{
    return "data:image/" + type + ";base64," + QString::fromLatin1(bytes.toBase64());
}

// Lower-case hex, 64 characters: the form the server uses in file names, addresses and ETags.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Hidden files are included so that a dot-named leftover of a refused upload would show too. The
// list comes sorted by name, so two calls can be compared directly; a folder that does not exist
// gives an empty list.
QStringList storedFiles(const ServerProcess &server)
{
    return QDir(server.dataDir() + "/media").entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// The cases share one server and the member registered at start, whose record must stay as
// initTestCase left it, since picturesAreRefused compares against it. Cases that save a picture
// therefore register their own members, and cases that need a restart or other options run their
// own server. Profiles go through the JSON API, while pictures are read back with fetch(), which
// shows the exact bytes and headers.
class ServerMediaTest : public QObject
{
    Q_OBJECT

private:
    ServerProcess m_server;
    JsonReply m_member; // registered at start, with the GIF as avatar

    QString url(const QString &path) const { return m_server.baseUrl() + path; }

    // Only the fields in `body` are sent, so a case can change one picture without repeating the
    // rest of the profile.
    JsonReply patchProfile(const QString &token, const QJsonObject &body)
    {
        return jsonhttp::request("PATCH", url("/api/users/me"), body, token);
    }

    static QString tokenOf(const JsonReply &registered)
    {
        return registered.json["tokens"]["accessToken"].toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_member = registerMember(m_server);
        const JsonReply saved =
            patchProfile(tokenOf(m_member), {{"avatar", dataUrl("gif", gif())}});
        QCOMPARE(saved.status, 200);
        // The registration reply was made before the avatar was saved. Taking over the user from
        // the second reply lets picturesAreRefused compare the whole record with a later read.
        m_member.json["user"] = saved.json["user"];
    }

    void uploadIsServedByAddress_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("bytes");
        // The suffix of the stored file, which is not always the declared type: "jpeg" is stored
        // as "jpg".
        QTest::addColumn<QString>("extension");

        QTest::newRow("PNG avatar") << "avatar"
                                    << "png" << encoded(noise(40, 30), "png") << "png";
        QTest::newRow("JPEG avatar") << "avatar"
                                     << "jpeg" << encoded(noise(40, 30), "jpeg") << "jpg";
        QTest::newRow("GIF banner") << "banner"
                                    << "gif" << gif() << "gif";
        QTest::newRow("WebP banner") << "banner"
                                     << "webp" << encoded(noise(40, 30), "webp") << "webp";
        QTest::newRow("JPEG of exactly 1,500,000 bytes") << "avatar"
                                                         << "jpeg" << jpegOfSize(kLimit) << "jpg";
    }

    void uploadIsServedByAddress()
    {
        QFETCH(QString, field);
        QFETCH(QString, type);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        const JsonReply registered = registerMember(m_server);
        const QString id = registered.json["user"]["id"].toString();

        const JsonReply saved = patchProfile(tokenOf(registered), {{field, dataUrl(type, bytes)}});
        QCOMPARE(saved.status, 200);
        // The name is the hash of the bytes as sent, so this also requires that the server stores
        // the picture without re-encoding it.
        const QString path = "/media/" + sha256(bytes) + "." + extension;
        QCOMPARE(saved.json["user"][field].toString(), url(path));
        // Every record of the person carries the address, the member list among them.
        for (const QJsonValue &user :
             jsonhttp::request("GET", url("/api/users"), {}, tokenOf(registered))
                 .json["users"]
                 .toArray())
            if (user["id"] == id)
                QCOMPARE(user[field].toString(), url(path));

        const Answer answer = fetch(m_server, path.toLatin1());
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body == bytes);
        QCOMPARE(answer.header("Content-Type"), "image/" + type.toLatin1());
        QCOMPARE(answer.header("X-Content-Type-Options"), "nosniff");
        // A year of caching without asking again is possible because the address contains the
        // hash: other content would have another address.
        QCOMPARE(answer.header("Cache-Control"), "public, max-age=31536000, immutable");
        const QByteArray etag = answer.header("ETag");
        QCOMPARE(etag, '"' + sha256(bytes).toLatin1() + '"');

        // A client that still holds the picture sends the ETag back and gets 304 without the
        // bytes.
        const Answer again =
            fetch(m_server, path.toLatin1(), "GET", "If-None-Match: " + etag + "\r\n");
        QCOMPARE(again.status, 304);
        QVERIFY(again.body.isEmpty());
        QCOMPARE(again.header("ETag"), etag);

        // The editor sends the whole profile on every save: the address comes back as it is.
        const JsonReply resaved =
            patchProfile(tokenOf(registered), {{field, url(path)}, {"bio", "de novo"}});
        QCOMPARE(resaved.status, 200);
        // An address in the field is taken as the picture already stored, not as a new upload, and
        // must not gain a second origin in front.
        QCOMPARE(resaved.json["user"][field].toString(), url(path));
    }

    void picturesAreRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        const QString type = "A imagem de avatar deve ser PNG, JPG, WebP ou GIF.";
        const QString damaged = "A imagem de avatar está danificada ou incompleta.";
        const QByteArray png = encoded(noise(40, 30), "png");
        const QByteArray jpeg = encoded(noise(40, 30), "jpeg");

        // Declared type and content must agree: a flawless PNG gets the same refusal as an
        // unsupported format.
        QTest::newRow("PNG declared as JPEG") << dataUrl("jpeg", png) << 400 << type;
        QTest::newRow("SVG") << dataUrl("svg+xml", "<svg onload='alert(1)'/>") << 400 << type;
        QTest::newRow("a page declared as PNG")
            << dataUrl("png", "<html><script>alert(1)</script></html>") << 400 << type;
        QTest::newRow("broken Base64") << "data:image/png;base64,iVBO@@@@" << 400 << damaged;
        // Padded Base64 has a multiple of four characters. Three fewer leave a single character at
        // the end, whose 6 bits cannot make a byte.
        QTest::newRow("Base64 cut short") << dataUrl("png", png).chopped(3) << 400 << damaged;
        // The closing chunk of a PNG is 12 bytes long, so this removes it and 8 bytes of the chunk
        // before.
        QTest::newRow("truncated PNG") << dataUrl("png", png.chopped(20)) << 400 << damaged;
        QTest::newRow("truncated JPEG") << dataUrl("jpeg", jpeg.chopped(200)) << 400 << damaged;
        // Image decoders commonly stop at the end of the picture and ignore what follows, so
        // decoding alone would not reveal the extra bytes in this case and the next two.
        QTest::newRow("PNG with an archive after it")
            << dataUrl("png", png + "PK\x03\x04 payload") << 400 << damaged;
        QTest::newRow("GIF with a script after it")
            << dataUrl("gif", gif() + "alert(1)//") << 400 << damaged;
        QTest::newRow("JPEG with a page after it")
            << dataUrl("jpeg", jpeg + "<html></html>") << 400 << damaged;
        // The header is consistent, checksum included, but the data suffices only for 2 × 2
        // pixels. Only decoding the picture shows that.
        QTest::newRow("PNG whose pixels do not decode")
            << dataUrl("png", pngClaiming(3, 3)) << 400 << damaged;
        // 900 million pixels, about 3.6 GB at four bytes each, against a limit of 16,777,216. The
        // message is the one about pixels and not the one about damage, although the data would
        // not suffice for this size either.
        QTest::newRow("image bomb: 30000 × 30000 in a small PNG")
            << dataUrl("png", pngClaiming(30000, 30000)) << 400
            << "A imagem de avatar tem pixels demais: no máximo 4096 × 4096 (16 megapixels) e "
               "8192 pixels de cada lado.";
        QByteArray gifBomb = gif();
        // Bytes 6 to 9 of a GIF hold the screen's width and height, 16 bits each. The single frame
        // keeps its size of one pixel, so the limit has to look at the screen as well.
        gifBomb.replace(6, 4, "\xff\xff\xff\xff"); // a 65535 × 65535 screen for one pixel
        QTest::newRow("image bomb: 65535 × 65535 in a small GIF")
            << dataUrl("gif", gifBomb) << 400
            << "A imagem de avatar tem pixels demais: no máximo 4096 × 4096 (16 megapixels) e "
               "8192 pixels de cada lado.";
        QTest::newRow("JPEG of 1,500,001 bytes") << dataUrl("jpeg", jpegOfSize(kLimit + 1)) << 413
                                                 << "A imagem de avatar deve ter no máximo 1,5 MB.";
        QTest::newRow("address of a picture this server does not have")
            << url("/media/" + QString(64, 'a') + ".png") << 400
            << "Esta imagem não existe mais no servidor. Escolha outra.";
    }

    // Nothing is written: neither the profile (a valid change travels along) nor a file.
    void picturesAreRefused()
    {
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, message);
        // Other cases have already left pictures on the shared server, so the folder is compared
        // with its own earlier state and not with a fixed list.
        const QStringList filesBefore = storedFiles(m_server);

        const JsonReply reply =
            patchProfile(tokenOf(m_member), {{"displayName", "Nome Novo"}, {"avatar", value}});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.message(), message);
        const JsonReply me = jsonhttp::request("GET", url("/api/users/me"), {}, tokenOf(m_member));
        // Compares the whole record: "Nome Novo" is a valid name, so it would appear here if the
        // server saved the good fields before refusing the picture.
        QCOMPARE(me.json["user"].toObject(), m_member.json["user"].toObject());
        QCOMPARE(storedFiles(m_server), filesBefore);
    }

    void onlyStoredPicturesAreServed_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");

        const QByteArray hash = sha256(gif()).toLatin1();
        QTest::newRow("the picture") << QByteArray("GET") << "/media/" + hash + ".gif" << 200;
        QTest::newRow("the picture, head only")
            << QByteArray("HEAD") << "/media/" + hash + ".gif" << 200;
        // Names must match exactly. The upper-case rows would find the file on a file system that
        // ignores case, so the answer must not depend on the file system.
        const QList<QPair<const char *, QByteArray>> missing = {
            {"parent folder", "/media/../veskar.db"},
            {"encoded parent folder", "/media/..%2Fveskar.db"},
            {"encoded dots", "/media/%2e%2e/veskar.db"},
            {"the folder", "/media/"},
            {"the folder without slash", "/media"},
            {"unknown hash", "/media/" + QByteArray(64, 'b') + ".png"},
            {"another extension", "/media/" + hash + ".jpeg"},
            {"upper-case extension", "/media/" + hash + ".GIF"},
            {"upper-case hash", "/media/" + hash.toUpper() + ".gif"},
            {"no extension", "/media/" + hash},
            {"a folder below", "/media/x/" + hash + ".gif"},
            {"trailing slash", "/media/" + hash + ".gif/"},
            {"encoded NUL", "/media/" + hash + ".gif%00.png"},
            {"the database", "/veskar.db"},
        };
        for (const auto &[name, path] : missing)
            QTest::newRow(name) << QByteArray("GET") << path << 404;
        // The address exists and only the method is wrong, hence 405 and not 404.
        QTest::newRow("a write") << QByteArray("PUT") << "/media/" + hash + ".gif" << 405;
    }

    void onlyStoredPicturesAreServed()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, status);

        const Answer answer = fetch(m_server, path, method);
        QCOMPARE(answer.status, status);
        if (status == 200) {
            // A HEAD answer announces the size of the picture although its body is empty.
            QCOMPARE(answer.header("Content-Length").toInt(), gif().size());
            QCOMPARE(answer.body, method == "HEAD" ? QByteArray() : gif());
        } else {
            QVERIFY(!answer.body.contains("GIF89a"));
        }
    }

    // A 1.5 MB avatar travels once, by address: the frame of a new message stays small.
    void messageFrameOfAuthorWithLargeAvatarIsSmall()
    {
        const JsonReply author = registerMember(m_server);
        const JsonReply reader = registerMember(m_server);
        const JsonReply saved =
            patchProfile(tokenOf(author), {{"avatar", dataUrl("jpeg", jpegOfSize(kLimit))}});
        QCOMPARE(saved.status, 200);
        const QString channel = uniqueName("c");
        // The channel is written straight into the database, and has to exist before the message
        // is posted to it.
        QVERIFY(execSql(
            m_server, "INSERT INTO channels (id, name, type, created_at) VALUES (?, ?, 'text', ?)",
            {channel, "sala", QDateTime::currentMSecsSinceEpoch()}));
        // Both clients must be signed in before the message is sent, because they wait for the
        // frame that announces it.
        auto authorClient = Client::signedIn(m_server.wsUrl(), tokenOf(author));
        auto readerClient = Client::signedIn(m_server.wsUrl(), tokenOf(reader));
        QVERIFY(authorClient && readerClient);

        const JsonReply sent = jsonhttp::request(
            "POST", url("/api/messages"),
            {{"channelId", channel}, {"content", "Olha meu avatar novo!"}}, tokenOf(author));
        QCOMPARE(sent.status, 201);
        // The author's own connection receives the frame as well, so both are measured.
        for (Client *client : {authorClient.get(), readerClient.get()}) {
            QTRY_VERIFY_WITH_TIMEOUT(client->hasReceived("message:create"), 10000);
            const QJsonObject frame = client->first("message:create");
            QCOMPARE(frame["payload"]["author"]["avatar"], saved.json["user"]["avatar"]);
            const qsizetype size = text(frame).toUtf8().size();
            qInfo() << "message:create frame with a 1,500,000-byte avatar:" << size << "bytes";
            // Sent inline, the avatar alone would take 2,000,000 characters of Base64; the limit
            // leaves ample room for an address and the message.
            QVERIFY2(size < 4096, qPrintable(QString::number(size)));
        }
    }

    // An older server kept pictures inline in the records; at start they become files, and
    // files no one uses any more are removed.
    void inlinePicturesMoveToFilesAtStart()
    {
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QString withAvatar = registerMember(server).json["user"].toObject()["id"].toString();
        const QString withBrokenBanner =
            registerMember(server).json["user"].toObject()["id"].toString();
        // Needed only for its token, which reads the member list after each restart; the sign-in
        // must therefore outlast them.
        const JsonReply other = registerMember(server);
        QVERIFY(!withAvatar.isEmpty() && !withBrokenBanner.isEmpty());
        // Pictures are moved at start, so the old state is prepared while the server is down.
        server.stop();

        const QByteArray png = encoded(noise(20, 20), "png");
        QVERIFY(execSql(server, "UPDATE users SET avatar = ? WHERE id = ?",
                        {dataUrl("png", png), withAvatar}));
        QVERIFY(execSql(server, "UPDATE users SET banner = ? WHERE id = ?",
                        {dataUrl("png", png.chopped(30)), withBrokenBanner}));
        // No picture was uploaded here, so the folder may not exist yet; mkpath also succeeds when
        // it does.
        QVERIFY(QDir().mkpath(server.dataDir() + "/media"));
        // The file carries the true hash of its content and a valid suffix, so the only ground for
        // removing it is that no record uses it.
        const QString unused = sha256("old") + ".png";
        QFile leftover(server.dataDir() + "/media/" + unused);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("old");
        leftover.close();

        // The slash at the end of the origin is accepted and must not be doubled in the addresses
        // expected below.
        QVERIFY2(server.start({"--public-origin", "https://veskar.example.test/"}),
                 qPrintable(server.errorString()));
        const QString name = sha256(png) + ".png";
        // One file in all: the valid avatar was moved, the unused file is gone, and the broken
        // banner left none behind.
        QCOMPARE(storedFiles(server), QStringList{name});
        const JsonReply list = jsonhttp::request("GET", server.baseUrl() + "/api/users", {},
                                                 other.json["tokens"]["accessToken"].toString());
        // Without the count the loop would also pass if neither member were in the list.
        int seen = 0;
        for (const QJsonValue &user : list.json["users"].toArray()) {
            if (user["id"] == withAvatar) {
                QCOMPARE(user["avatar"].toString(), "https://veskar.example.test/media/" + name);
                ++seen;
            } else if (user["id"] == withBrokenBanner) {
                // A picture that cannot be read is dropped from the record; it does not keep the
                // server from starting.
                QVERIFY(user["banner"].isNull());
                ++seen;
            }
        }
        QCOMPARE(seen, 2);
        // The address names the public origin, but the file is still served on the local port, so
        // only the path is asked for there.
        QCOMPARE(fetch(server, "/media/" + name.toLatin1()).body, png);
        // The record keeps the path: addresses follow the server to another origin.
        server.stop();
        // Started without the option, the server builds the same record's address from its own
        // base address.
        QVERIFY(server.start());
        for (const QJsonValue &user :
             jsonhttp::request("GET", server.baseUrl() + "/api/users", {},
                               other.json["tokens"]["accessToken"].toString())
                 .json["users"]
                 .toArray())
            if (user["id"] == withAvatar)
                QCOMPARE(user["avatar"].toString(), server.baseUrl() + "/media/" + name);
    }

    // An origin is a scheme, a host and possibly a port. Another scheme than a web one, or a path
    // after the host, makes the start fail, whereas the bare slash used in the case above is
    // allowed.
    void publicOriginMustBeAnOrigin()
    {
        ServerProcess server;
        QVERIFY(!server.start({"--public-origin", "ftp://veskar.example.test"}));
        QVERIFY(!server.start({"--public-origin", "https://veskar.example.test/api"}));
    }
};

// QImage and its readers and writers work without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(ServerMediaTest)
#include "tst_server_media.moc"
