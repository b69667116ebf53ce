#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// The sidebar's channel list, built from the server's lists in the server's order: each category
// (its header, then its channels unless collapsed), then the channels without a category. A
// search keeps the channels whose name holds it and leaves out the categories without one.
namespace channellist {

struct Row
{
    enum Kind { Category, Channel };
    Kind kind = Channel;
    QJsonObject category; // for a header
    QJsonObject channel;  // for a channel row
    bool collapsed = false; // a header's category is collapsed

    bool operator==(const Row &) const = default;
};

struct Built
{
    QList<Row> rows;
    bool noMatch = false; // a search is given and no channel passes
    bool empty = false;   // there are no channels at all
};

// The search text as it is compared: trimmed and lower-cased by the locale's rules.
QString normalisedSearch(const QString &search);
bool passes(const QJsonObject &channel, const QString &normalised);

Built build(const QList<QJsonObject> &channels, const QList<QJsonObject> &categories,
            const QString &search, const QSet<QString> &collapsed);

} // namespace channellist
