// Pictures come through a disk cache: fetched once, then served from the cache, also to the
// network access of a later engine (a later run).
#include "../api/FixtureServer.h"

#include "platform/PictureCache.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestPictureCache : public QObject
{
    Q_OBJECT

    static QByteArray fetch(QNetworkAccessManager *network, const QUrl &url, bool *fromCache)
    {
        QNetworkReply *reply = network->get(QNetworkRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(5000))
            return {};
        *fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

private slots:
    void picturesAreFetchedOnce()
    {
        FixtureServer server;
        int served = 0;
        server.handler = [&](const FixtureServer::Request &) {
            ++served;
            FixtureServer::Reply reply =
                FixtureServer::Reply::raw(200, QByteArray("\x89PNG fake"), "image/png");
            // As the server names a picture: by its content, so it never changes.
            reply.headers = {{"Cache-Control", "public, max-age=31536000, immutable"}};
            return reply;
        };
        QTemporaryDir folder;
        PictureCache cache(folder.path());
        const QUrl url(server.baseUrl() + "/media/abc.png");

        std::unique_ptr<QNetworkAccessManager> first(cache.create(nullptr));
        bool fromCache = true;
        QCOMPARE(fetch(first.get(), url, &fromCache), QByteArray("\x89PNG fake"));
        QVERIFY(!fromCache);

        // A later engine, as after a restart of the program.
        std::unique_ptr<QNetworkAccessManager> later(cache.create(nullptr));
        QCOMPARE(fetch(later.get(), url, &fromCache), QByteArray("\x89PNG fake"));
        QVERIFY(fromCache);
        QCOMPARE(served, 1);
    }
};

QTEST_GUILESS_MAIN(TestPictureCache)
#include "tst_picture_cache.moc"
