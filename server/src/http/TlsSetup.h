#pragma once

#include <QSslConfiguration>
#include <QString>

// Reads a PEM certificate chain and its private key (RSA or EC) for HTTPS and WSS. False with
// the reason in *error when either cannot be used.
bool loadTlsConfiguration(const QString &certificatePath, const QString &keyPath,
                          QSslConfiguration *configuration, QString *error);
