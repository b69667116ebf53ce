#include "PictureCache.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>

PictureCache::PictureCache(QString folder) : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                       .filePath(QStringLiteral("pictures"));
}

// Called on the engine's loader threads too: each call makes its own manager and cache object;
// they share the folder, which QNetworkDiskCache keeps consistent file by file.
QNetworkAccessManager *PictureCache::create(QObject *parent)
{
    auto *network = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(network);
    cache->setCacheDirectory(m_folder);
    cache->setMaximumCacheSize(kMaximumBytes);
    network->setCache(cache);
    return network;
}
