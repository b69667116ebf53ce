#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// The self-updater's settings. The interface never asks for a check in this version, so the
// updater stays idle and nothing is fetched; the record is kept so that a release can switch the
// check on without touching the host.
struct UpdaterConfig
{
    bool enabled = true;
    // The updater reports to the interface instead of showing a dialog of its own.
    bool ownDialog = false;
    QUrl manifestEndpoint;
    // Base64 of the two-line minisign public-key file.
    QString publicKey;
    // Windows: the installer shows only a progress bar ("/passive" for an MSI package).
    QString windowsInstallMode = QStringLiteral("passive");
    QStringList extraInstallerArguments;

    static UpdaterConfig standard();

    // The Ed25519 key of `publicKey`, or empty when the text is not a minisign public key.
    QByteArray ed25519Key() const;
    QString windowsInstallerSwitch() const { return QStringLiteral("/") + windowsInstallMode; }
};
