/*
 * Keeps pictures as files named after a hash of their bytes, so equal pictures share one file.
 * save returns kMediaPath plus that name, and removeAllBut compares files in the same form, while
 * contains and read take the bare name.
 */
#include "media/MediaStore.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcMedia, "veskar.server.media", QtInfoMsg)

QString MediaStore::folderIn(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("media"));
}

MediaStore::MediaStore(QString folder) : m_folder(std::move(folder)) {}

QString MediaStore::save(const pictures::Picture &picture)
{
    const QString name = pictures::fileName(picture);
    const QString path = QLatin1String(pictures::kMediaPath) + name;
    // An equal name means equal bytes, so saving a picture again writes nothing and returns the
    // same path.
    if (contains(name))
        return path;
    if (!QDir().mkpath(m_folder))
        throw std::runtime_error("cannot create the media folder");
    // Written aside and renamed into place: a name only ever holds a whole file.
    QSaveFile file(QDir(m_folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(picture.bytes) != picture.bytes.size() ||
        !file.commit())
        throw std::runtime_error("cannot write a picture: " + file.errorString().toStdString());
    return path;
}

bool MediaStore::contains(QStringView name) const
{
    // The name check comes first: its pattern admits no slash, so a name like "../x" never becomes
    // a path.
    return pictures::isFileName(name) && QFile::exists(QDir(m_folder).filePath(name.toString()));
}

std::optional<QByteArray> MediaStore::read(QStringView name) const
{
    if (!pictures::isFileName(name))
        return std::nullopt;
    QFile file(QDir(m_folder).filePath(name.toString()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > pictures::kMaxBytes)
        return std::nullopt;
    return file.readAll();
}

int MediaStore::removeAllBut(const QSet<QString> &keep)
{
    int removed = 0;
    const QDir dir(m_folder);
    // The listing is complete before the first removal. Hidden and system files are included, so
    // stray files that are not pictures go too.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (keep.contains(QLatin1String(pictures::kMediaPath) + name))
            continue;
        if (QFile::remove(dir.filePath(name)))
            ++removed;
        else
            qCWarning(lcMedia) << "cannot remove" << name;
    }
    return removed;
}
