/*
 * Runs one question at a time: ask() fills the list, stores the callback and announces the open
 * picker, and choose() or cancel() ends in finish(), which empties everything and runs the
 * callback. The stored callback is also the open state, so a null one means closed. Thumbnails
 * arrive separately by id while the question is open and update single rows of the list.
 */
#include "ScreenPicker.h"

#include <algorithm>

int ScreenSourceList::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, and an item has no children.
    return parent.isValid() ? 0 : int(m_sources.size());
}

QVariant ScreenSourceList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_sources.size())
        return {};
    const ScreenSource &source = m_sources.at(index.row());
    switch (role) {
    case SourceIdRole:
        return source.id;
    case TitleRole:
        return source.title;
    case MonitorRole:
        return source.monitor;
    case ThumbnailRole:
        return m_thumbnails.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ScreenSourceList::roleNames() const
{
    return {{SourceIdRole, "sourceId"},
            {TitleRole, "title"},
            {MonitorRole, "monitor"},
            {ThumbnailRole, "thumbnail"}};
}

void ScreenSourceList::reset(const QList<ScreenSource> &sources)
{
    beginResetModel();
    m_sources = sources;
    // Keeps one empty entry per source, because data() and setThumbnail() use the same row number
    // in both lists.
    m_thumbnails = QList<QString>(sources.size());
    endResetModel();
}

// An id that isn't in the list is ignored. Only the thumbnail role is announced, so views needn't
// refresh the rest of the row.
void ScreenSourceList::setThumbnail(const QString &id, const QString &url)
{
    for (qsizetype row = 0; row < m_sources.size(); ++row) {
        if (m_sources.at(row).id != id)
            continue;
        m_thumbnails[row] = url;
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed, {ThumbnailRole});
        return;
    }
}

ScreenPicker::ScreenPicker(QObject *parent) : QObject(parent) {}

ScreenPicker::~ScreenPicker()
{
    // Answers without finish(), so no signals are sent during destruction.
    if (m_done)
        std::exchange(m_done, nullptr)(std::nullopt, ScreenCapture::cancelledError());
}

void ScreenPicker::setSelectedId(const QString &id)
{
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    emit selectedIdChanged();
}

QList<ScreenSource> ScreenPicker::ordered(const QString &surface, QList<ScreenSource> sources)
{
    const bool monitorsFirst = surface == QLatin1String("monitor");
    // Stable, so each kind keeps its order. Window A, screen 1, window B, screen 2 becomes 1, 2,
    // A, B for "monitor" and A, B, 1, 2 for anything else.
    std::stable_partition(sources.begin(), sources.end(), [monitorsFirst](const ScreenSource &s) {
        return s.monitor == monitorsFirst;
    });
    return sources;
}

void ScreenPicker::ask(const QString &surface, const QList<ScreenSource> &sources,
                       ScreenCapture::Chosen done)
{
    // The earlier caller gets its cancellation before its list and callback are replaced.
    if (m_done)
        finish(std::nullopt, ScreenCapture::cancelledError());
    m_surface = surface;
    m_list.reset(ordered(surface, sources));
    // Set before the signals below, so that listeners reading `open` already see true. With no
    // sources the picker still opens, with nothing selected.
    m_done = std::move(done);
    setSelectedId(m_list.sources().isEmpty() ? QString() : m_list.sources().first().id);
    emit openChanged();
}

void ScreenPicker::setThumbnail(const QString &id, const QString &url)
{
    // Pictures that arrive after the answer are dropped.
    if (m_done)
        m_list.setThumbnail(id, url);
}

bool ScreenPicker::choose(const QString &id)
{
    if (!m_done)
        return false;
    const QList<ScreenSource> &sources = m_list.sources();
    const auto found = std::find_if(sources.cbegin(), sources.cend(),
                                    [&id](const ScreenSource &s) { return s.id == id; });
    if (found == sources.cend())
        return false;
    finish(*found, std::nullopt);
    return true;
}

void ScreenPicker::cancel()
{
    if (m_done)
        finish(std::nullopt, ScreenCapture::cancelledError());
}

// Callers must have checked m_done, since the callback is run without a test.
void ScreenPicker::finish(const std::optional<ScreenSource> &source,
                          const std::optional<voice::MediaError> &failure)
{
    // Closed before the answer runs: the answer may well open the next question.
    ScreenCapture::Chosen done = std::exchange(m_done, nullptr);
    // The callback comes last and gets only local values and the arguments, with the list and
    // selection already cleared.
    const ScreenSource chosen = source.value_or(ScreenSource{});
    m_list.reset({});
    setSelectedId({});
    emit openChanged();
    emit closed();
    done(source ? std::optional(chosen) : std::nullopt, failure);
}
