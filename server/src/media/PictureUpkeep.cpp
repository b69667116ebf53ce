/*
 * Brings the user records and the picture folder into line with each other. One function turns
 * inline avatars and banners into stored files and puts their paths in the records; the other
 * collects the paths still in the records and has the store delete the rest.
 */
#include "media/PictureUpkeep.h"

#include "db/Database.h"
#include "db/Sql.h"
#include "http/ApiError.h"
#include "media/MediaStore.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

namespace pictures {

int moveInlinePictures(Database &database, MediaStore &store)
{
    const QSqlDatabase db = database.handle();
    int moved = 0;
    // Covers both columns. Only ApiError is caught below, so a std::runtime_error from save leaves
    // before the commit, though files already written stay in the folder.
    Transaction tx(db);
    for (const QString &column : {QStringLiteral("avatar"), QStringLiteral("banner")}) {
        // Column names are the two above, never input.
        QList<QPair<QString, QString>> inline_; // user id, data URL
        QSqlQuery query = sql::exec(
            db, QStringLiteral("SELECT id, %1 FROM users WHERE %1 LIKE 'data:%'").arg(column));
        while (query.next())
            inline_.append({query.value(0).toString(), query.value(1).toString()});
        // The rows are already copied into the list, so the SELECT is finished before the updates
        // change the same table.
        query.finish();

        for (const auto &[userId, dataUrl] : std::as_const(inline_)) {
            // Stays null when the picture is refused, so the update below clears the column.
            QVariant address;
            try {
                address = store.save(fromDataUrl(dataUrl, column));
                ++moved;
            } catch (const ApiError &e) {
                qCWarning(lcMedia)
                    << "clearing the" << column << "of user" << userId << "-" << e.message();
            }
            sql::exec(db, QStringLiteral("UPDATE users SET %1 = ? WHERE id = ?").arg(column),
                      {address, userId});
        }
    }
    tx.commit();
    if (moved > 0)
        qCInfo(lcMedia) << "moved" << moved << "inline pictures into" << store.folder();
    return moved;
}

int removeUnused(Database &database, MediaStore &store)
{
    QSet<QString> used;
    QSqlQuery query =
        sql::exec(database.handle(),
                  QStringLiteral("SELECT avatar FROM users WHERE avatar LIKE ? "
                                 "UNION SELECT banner FROM users WHERE banner LIKE ?"),
                  {QLatin1String(kMediaPath) + '%', QLatin1String(kMediaPath) + '%'});
    while (query.next())
        used.insert(query.value(0).toString());
    // A file saved but not yet named in a record counts as unused here and is deleted.
    const int removed = store.removeAllBut(used);
    if (removed > 0)
        qCInfo(lcMedia) << "removed" << removed << "pictures no one uses";
    return removed;
}

} // namespace pictures
