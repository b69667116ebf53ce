/*
 * Turns screen-share choices into JSON, back from JSON, and into capture and publishing
 * parameters. Loading, storing and deriving parameters go through the same normalising step, so a
 * damaged record or a hand-filled struct ends up as a supported combination instead of an error.
 * Nothing is cached here: the storage passed in by the caller holds the one lasting copy, as
 * compact JSON text under a fixed key.
 */
#include "ScreenShareOptions.h"

#include "platform/KeyValueStorage.h"

#include <QJsonDocument>

QJsonObject ScreenShareOptions::toJson() const
{
    return {{QStringLiteral("resolution"), resolution},
            {QStringLiteral("fps"), fps},
            {QStringLiteral("audio"), audio},
            {QStringLiteral("surface"), surface}};
}

ScreenShareOptions normaliseShareOptions(const QJsonValue &record)
{
    const QJsonObject object = record.toObject();
    // The type test comes first, so the text "1080" does not match, and neither does 1080.5. A
    // missing key gives an undefined value, which fails the same test.
    const auto exactly = [&](const char *key, double number) {
        const QJsonValue v = object.value(QLatin1String(key));
        return v.isDouble() && v.toDouble() == number;
    };
    ScreenShareOptions options;
    options.resolution = exactly("resolution", 1080) ? 1080 : 720;
    options.fps = exactly("fps", 60) ? 60 : 30;
    // Comparing with a JSON true keeps 1 and "true" from switching sound on.
    options.audio = object.value(QLatin1String("audio")) == QJsonValue(true);
    const QString surface = object.value(QLatin1String("surface")).toString();
    if (surface == QLatin1String("monitor") || surface == QLatin1String("browser"))
        options.surface = surface;
    return options;
}

ScreenShareOptions loadShareOptions(const KeyValueStorage &storage)
{
    const QString text = storage.value(QLatin1String(kScreenShareKey)).value_or(QStringLiteral("{}"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    // A document that parses but holds an array gives an empty object here, and so the defaults.
    return normaliseShareOptions(document.object());
}

ScreenShareOptions storeShareOptions(KeyValueStorage &storage, const QJsonValue &record)
{
    const ScreenShareOptions options = normaliseShareOptions(record);
    storage.setValue(QLatin1String(kScreenShareKey),
                     QString::fromUtf8(QJsonDocument(options.toJson()).toJson(QJsonDocument::Compact)));
    return options;
}

ScreenShareParameters screenShareParameters(const ScreenShareOptions &given)
{
    // The struct's fields can be set freely, so the options take the JSON round trip to be
    // normalised: a resolution of 900 becomes 720 before width and bitrate are chosen from it.
    const ScreenShareOptions options = normaliseShareOptions(given.toJson());
    const bool high = options.resolution == 1080;
    const bool smooth = options.fps == 60;
    ScreenShareParameters p;
    p.capture.width = high ? 1920 : 1280;
    p.capture.height = options.resolution;
    p.capture.frameRate = options.fps;
    p.capture.audio = options.audio;
    p.capture.displaySurface = options.surface;
    p.capture.systemAudio = options.audio ? QStringLiteral("include") : QStringLiteral("exclude");
    p.capture.selfBrowserSurface = QStringLiteral("exclude");
    p.capture.surfaceSwitching = QStringLiteral("include");
    p.capture.contentHint = smooth ? QStringLiteral("motion") : QStringLiteral("detail");
    const qint64 base = high ? 5000000 : 2500000;
    // 60 fps gets 1.6 times the base rate, in whole numbers by multiplying first: 5000000 becomes
    // 8000000 and 2500000 becomes 4000000.
    p.publish.maxBitrate = smooth ? base * 16 / 10 : base;
    p.publish.maxFramerate = options.fps;
    p.publish.videoCodec = QStringLiteral("vp8");
    p.publish.simulcast = true;
    return p;
}
