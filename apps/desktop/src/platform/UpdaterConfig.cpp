#include "UpdaterConfig.h"

namespace {

// The host of the update service. The path is fixed; only the host is a setting.
const QString kUpdateHost = QStringLiteral("updates.veskar.app");

// Placeholder release key: the release pipeline writes the signing key's public half here.
const QString kPublicKey = QStringLiteral(
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDBFNjk4OTJEQUMxMjlDMwpSV1RES2NIYWtwam1B"
    "Ti9WUGw1NzN2cmMvNk9SMDF3VVdBR0pNbTV2TWRZNVc0UEhuUkFWekdtbQo=");

} // namespace

UpdaterConfig UpdaterConfig::standard()
{
    UpdaterConfig config;
    config.manifestEndpoint =
        QUrl(QStringLiteral("https://%1/updates/latest.json").arg(kUpdateHost));
    config.publicKey = kPublicKey;
    return config;
}

QByteArray UpdaterConfig::ed25519Key() const
{
    const auto decoded = QByteArray::fromBase64Encoding(publicKey.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QList<QByteArray> lines = decoded.decoded.split('\n');
    if (lines.size() < 2 || !lines[0].startsWith("untrusted comment: "))
        return {};
    const auto key =
        QByteArray::fromBase64Encoding(lines[1], QByteArray::AbortOnBase64DecodingErrors);
    // "Ed", the 8-byte key id, the 32-byte public key.
    if (!key || key.decoded.size() != 42 || !key.decoded.startsWith("Ed"))
        return {};
    return key.decoded.mid(10);
}
