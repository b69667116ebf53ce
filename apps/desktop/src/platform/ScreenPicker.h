#pragma once

#include "ScreenCapture.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>

// The sources the picker offers, in the order shown. Roles: sourceId, title, monitor and
// thumbnail (an image address, empty until the picture is there).
class ScreenSourceList final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { SourceIdRole = Qt::UserRole + 1, TitleRole, MonitorRole, ThumbnailRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(const QList<ScreenSource> &sources);
    void setThumbnail(const QString &id, const QString &url);
    const QList<ScreenSource> &sources() const { return m_sources; }

private:
    QList<ScreenSource> m_sources;
    QList<QString> m_thumbnails;
};

// Our own source picker, for the platforms whose system offers none: the capture asks with its
// list, the dialog (ScreenPickerDialog.qml) shows it while `open`, and the user's choice or
// cancellation answers the capture. One question at a time: a new one cancels the open one.
class ScreenPicker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // The kind offered first: "window", "monitor" or "browser".
    Q_PROPERTY(QString surface READ surface NOTIFY openChanged)
    Q_PROPERTY(QAbstractItemModel *sources READ sources CONSTANT)
    // The highlighted source; the first one offered when the picker opens.
    Q_PROPERTY(QString selectedId READ selectedId WRITE setSelectedId NOTIFY selectedIdChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY selectedIdChanged)
public:
    explicit ScreenPicker(QObject *parent = nullptr);
    // A question still open is cancelled.
    ~ScreenPicker() override;

    bool isOpen() const { return static_cast<bool>(m_done); }
    QString surface() const { return m_surface; }
    QAbstractItemModel *sources() { return &m_list; }
    QString selectedId() const { return m_selectedId; }
    void setSelectedId(const QString &id);
    bool canShare() const { return !m_selectedId.isEmpty(); }

    // Opens the picker on `sources`, the kind `surface` asks for first. `done` runs once, with
    // the chosen source or with the cancellation ("AbortError").
    void ask(const QString &surface, const QList<ScreenSource> &sources,
             ScreenCapture::Chosen done);
    // The picture of one source, when it is ready (an image address).
    void setThumbnail(const QString &id, const QString &url);

    // Screens first for "monitor", windows first otherwise; the order within each kind is kept.
    static QList<ScreenSource> ordered(const QString &surface, QList<ScreenSource> sources);

    // Answers with the source of that id; false (the picker stays open) when there is none.
    Q_INVOKABLE bool choose(const QString &id);
    // "Compartilhar": answers with the highlighted source.
    Q_INVOKABLE bool share() { return choose(m_selectedId); }
    // "Cancelar", Escape or closing the dialog.
    Q_INVOKABLE void cancel();

signals:
    void openChanged();
    void selectedIdChanged();
    // The question was answered or cancelled: pictures are no longer wanted.
    void closed();

private:
    void finish(const std::optional<ScreenSource> &source,
                const std::optional<voice::MediaError> &failure);

    ScreenSourceList m_list;
    QString m_surface;
    QString m_selectedId;
    ScreenCapture::Chosen m_done;
};
