#pragma once

#include <QIdentityProxyModel>
#include <QJsonObject>
#include <QtQml/qqmlregistration.h>

// The open channel's messages as the timeline lists them: the chat store's message rows, plus
// the role "grouped" (the message continues its author's run, so its row shows no avatar or
// header). A change that moves a run's boundary announces the row after it too.
class TimelineModel : public QIdentityProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chat area owns its timeline model")
public:
    // Messages of one author less than this far apart (or out of order) form a run.
    static constexpr qint64 kGroupWindowMs = 5 * 60 * 1000;

    explicit TimelineModel(QObject *parent = nullptr);

    // Whether `message` is grouped with `previous`, the message before it in the list.
    static bool groupedWith(const QJsonObject &previous, const QJsonObject &message);

    void setSourceModel(QAbstractItemModel *source) override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void announceGrouping(int first, int last);
    QJsonObject recordAt(int row) const;

    int m_groupedRole = 0;
    int m_recordRole = -1;
    QList<int> m_groupingRoles; // the source roles grouping depends on
};
