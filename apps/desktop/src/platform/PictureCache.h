#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

// The network access of the views' pictures (avatars, banners): answers are kept in a disk cache
// in the user's cache folder, so that a picture is fetched once and then reused, also by the next
// run. The server names pictures by their content, so a cached one never goes stale.
class PictureCache final : public QQmlNetworkAccessManagerFactory
{
public:
    // `folder` empty: the program's cache location.
    explicit PictureCache(QString folder = {});

    QNetworkAccessManager *create(QObject *parent) override;

    static constexpr qint64 kMaximumBytes = 64 * 1024 * 1024;

private:
    QString m_folder;
};
