#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace livekit::proto {
class FfiRequest;
class FfiResponse;
class FfiEvent;
} // namespace livekit::proto

// LiveKit's client core, loaded from its shared library. Requests are answered at once (an
// asynchronous one answers with the id its result event will carry); events arrive on a thread
// of the library and are handed to this object's thread before `event` is emitted. One per
// process: the library keeps global state.
class LiveKitCore : public QObject
{
    Q_OBJECT
public:
    explicit LiveKitCore(QObject *parent = nullptr);
    ~LiveKitCore() override;

    // Loads and initialises the library once; false with `errorString` set when it cannot.
    bool load(const QString &path = {});
    bool isLoaded() const { return m_loaded; }
    QString errorString() const { return m_error; }
    static QString defaultPath();

    // Sends `request`; the answer, or nothing when the library is not loaded or the exchange
    // failed (the reason in errorString).
    std::optional<livekit::proto::FfiResponse> request(const livekit::proto::FfiRequest &request);
    // Releases a handle the library gave out.
    void dropHandle(quint64 handle);

signals:
    void event(const livekit::proto::FfiEvent &event);

private:
    void deliver(const QByteArray &bytes);
    static void onEvent(const quint8 *data, size_t length);

    void *m_library = nullptr;
    bool m_loaded = false;
    QString m_error;
    // The C interface.
    void (*m_dispose)() = nullptr;
    quint64 (*m_request)(const quint8 *, size_t, const quint8 **, size_t *) = nullptr;
    bool (*m_drop)(quint64) = nullptr;
};
