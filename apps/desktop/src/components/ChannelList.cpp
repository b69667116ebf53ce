/*
 * Turns the channel and category lists into the flat rows of the sidebar. build() normalises the
 * search once, walks the categories and gathers each one's passing channels, then appends those
 * without a category. Nothing is kept between calls, so equal input under the same locale gives
 * equal rows.
 */
#include "ChannelList.h"

#include <QLocale>

namespace channellist {

namespace {
QString text(const QJsonObject &record, const char *field)
{
    return record.value(QLatin1String(field)).toString();
}
} // namespace

QString normalisedSearch(const QString &search)
{
    return QLocale().toLower(search.trimmed());
}

// The second argument must already be normalised; an empty one lets every channel pass.
bool passes(const QJsonObject &channel, const QString &normalised)
{
    return normalised.isEmpty() || QLocale().toLower(text(channel, "name")).contains(normalised);
}

Built build(const QList<QJsonObject> &channels, const QList<QJsonObject> &categories,
            const QString &search, const QSet<QString> &collapsed)
{
    const QString needle = normalisedSearch(search);
    const bool searching = !needle.isEmpty();
    Built built;
    int passing = 0;
    for (const QJsonObject &category : categories) {
        const QString id = text(category, "id");
        QList<Row> members;
        for (const QJsonObject &channel : channels) {
            const QJsonValue categoryId = channel.value(QLatin1String("categoryId"));
            if (categoryId.isString() && categoryId.toString() == id && passes(channel, needle))
                members.append({Row::Channel, {}, channel, false});
        }
        if (searching && members.isEmpty())
            continue;
        // Members of a collapsed category are counted too, although their rows may be left out.
        passing += int(members.size());
        const bool isCollapsed = collapsed.contains(id);
        built.rows.append({Row::Category, category, {}, isCollapsed});
        // A search shows the rows of collapsed categories too.
        if (!isCollapsed || searching)
            built.rows += members;
    }
    for (const QJsonObject &channel : channels) {
        const QJsonValue categoryId = channel.value(QLatin1String("categoryId"));
        // A null, missing or empty categoryId all mean no category.
        const bool uncategorised = categoryId.isNull() || categoryId.isUndefined()
            || (categoryId.isString() && categoryId.toString().isEmpty());
        if (uncategorised && passes(channel, needle)) {
            built.rows.append({Row::Channel, {}, channel, false});
            ++passing;
        }
    }
    built.noMatch = searching && passing == 0;
    // This looks at the input, not the rows: collapsing everything does not make the list empty.
    built.empty = channels.isEmpty();
    return built;
}

} // namespace channellist
