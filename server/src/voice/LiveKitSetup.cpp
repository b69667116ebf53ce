/*
 * Turns the command-line options into a LiveKitConfig with one of three results: an empty config
 * when no option is given, a filled one, or nullopt with the reason in *error. The secret is read
 * first, so an unreadable secret file fails before the other options are looked at. Only then come
 * the checks for completeness and for the form of the client URL.
 */
#include "voice/LiveKitSetup.h"

#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcVoice)

std::optional<LiveKitConfig> liveKitConfig(const LiveKitOptions &options, QString *error)
{
    QByteArray secret;
    if (!options.secretFile.isEmpty()) {
        QFile file(options.secretFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the LiveKit secret file %1: %2")
                         .arg(options.secretFile, file.errorString());
            return std::nullopt;
        }
        // Trimmed because a text file often ends in a newline, which would otherwise become part
        // of the signing secret.
        secret = file.readAll().trimmed();
        if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            qCWarning(lcVoice) << "the LiveKit secret file can be read by other users;"
                                  " restrict it to the server's account (chmod 600)";
    } else {
        secret = qgetenv(kLiveKitSecretVariable).trimmed();
    }

    const bool anyGiven = !options.url.isEmpty() || !options.apiKey.isEmpty()
                          || !options.apiUrl.isEmpty() || !options.secretFile.isEmpty();
    if (!anyGiven)
        return LiveKitConfig{}; // a secret in the environment alone does not turn voice on

    if (options.url.isEmpty() || options.apiKey.isEmpty() || secret.isEmpty()) {
        *error
            = QStringLiteral(
                  "voice needs --livekit-url, --livekit-key and the secret (--livekit-secret-file "
                  "or the environment variable %1)")
                  .arg(QLatin1String(kLiveKitSecretVariable));
        return std::nullopt;
    }
    const QUrl url(options.url);
    // The host check catches an address without a scheme: "localhost:7880" parses as scheme
    // "localhost" with no host.
    if (!url.isValid() || url.host().isEmpty()
        || !QStringList{"ws", "wss", "http", "https"}.contains(url.scheme())) {
        *error = QStringLiteral("--livekit-url wants ws://, wss://, http:// or https://, got "
                                "\"%1\"")
                     .arg(options.url);
        return std::nullopt;
    }
    LiveKitConfig config;
    config.url = options.url;
    config.apiKey = options.apiKey;
    config.apiSecret = secret;
    config.apiUrl = options.apiUrl.isEmpty()
                        ? LiveKitConfig::apiUrlFor(options.url)
                        : QUrl(options.apiUrl).toString(QUrl::StripTrailingSlash);
    return config;
}
