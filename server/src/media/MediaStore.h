#pragma once

#include "media/Pictures.h"

#include <QSet>
#include <QString>

#include <optional>

// The pictures of the community as files in one folder of the data folder, each written once
// under its content's name (pictures::fileName), so a file never changes once it is there.
class MediaStore
{
public:
    // The folder inside a data folder.
    static QString folderIn(const QString &dataDir);

    explicit MediaStore(QString folder);

    const QString &folder() const { return m_folder; }

    // Writes the picture unless it is stored already and returns the path records keep
    // ("/media/<name>"). Throws std::runtime_error when the file cannot be written.
    QString save(const pictures::Picture &picture);
    bool contains(QStringView name) const;
    // The bytes of a stored picture; nothing for a name that is not a picture's name or not
    // stored.
    std::optional<QByteArray> read(QStringView name) const;
    // Removes every file whose path ("/media/<name>") is not in `keep`; returns how many.
    int removeAllBut(const QSet<QString> &keep);

private:
    QString m_folder;
};
