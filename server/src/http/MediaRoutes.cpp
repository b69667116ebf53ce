#include "http/ApiServer.h"

#include "media/MediaStore.h"

namespace {

// The name is the content, so an answer never goes stale.
const QByteArray kCacheForever = "public, max-age=31536000, immutable";

bool matchesEtag(const QByteArray &ifNoneMatch, const QByteArray &etag)
{
    for (const QByteArray &candidate : ifNoneMatch.split(',')) {
        const QByteArray tag = candidate.trimmed();
        if (tag == "*" || tag == etag || tag == "W/" + etag)
            return true;
    }
    return false;
}

} // namespace

bool serveMedia(const MediaStore &store, const HttpRequest &request, HttpResponder &responder)
{
    const QByteArray prefix(pictures::kMediaPath);
    if (!request.path.startsWith(prefix))
        return false;
    using M = HttpRequest::Method;
    if (request.method != M::Get && request.method != M::Head) {
        Router::writeError(responder, 405, QStringLiteral("Método não permitido."));
        return true;
    }
    // Only a picture's own name, exactly as it is written: no other folder, no encoded
    // characters, no other extension, no listing.
    const QString name = QString::fromLatin1(request.path.sliced(prefix.size()));
    const std::optional<QByteArray> bytes = store.read(name);
    if (!bytes) {
        Router::writeError(responder, 404, QStringLiteral("Imagem não encontrada."));
        return true;
    }
    const QByteArray etag = '"' + name.section(QLatin1Char('.'), 0, 0).toLatin1() + '"';
    HttpHeaders headers{
        {"ETag", etag}, {"Cache-Control", kCacheForever}, {"X-Content-Type-Options", "nosniff"}};
    if (matchesEtag(request.value("if-none-match"), etag)) {
        responder.write(304, headers);
        return true;
    }
    headers.append({"Content-Type", pictures::contentType(name.section(QLatin1Char('.'), 1))});
    responder.write(200, headers, *bytes);
    return true;
}
