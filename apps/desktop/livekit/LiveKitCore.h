#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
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
    QString errorString() const;
    static QString defaultPath();

    // Sends `request`; the answer, or nothing when the library is not loaded or the exchange
    // failed (the reason in errorString).
    virtual std::optional<livekit::proto::FfiResponse>
    request(const livekit::proto::FfiRequest &request);
    // Releases a handle the library gave out.
    virtual void dropHandle(quint64 handle);
    // For the audio threads' 10 ms requests, whose answer is not needed: serialises into
    // `scratch` (whose storage is reused from call to call) and lets the answer go unread, so a
    // steady stream of them allocates nothing. False when the exchange failed.
    bool send(const livekit::proto::FfiRequest &request, std::string &scratch);

    // Offered every event on the library's thread before it is handed over; an event it takes
    // (returns true) is not handed over. For audio that must not wait for the interface thread:
    // it must be quick and guard what it touches. Replacing it waits for a running call to end,
    // so after `setFastPath({})` it is no longer running.
    using FastPath = std::function<bool(const livekit::proto::FfiEvent &event)>;
    static void setFastPath(FastPath fastPath);

signals:
    void event(const livekit::proto::FfiEvent &event);

private:
    void fail(const QString &error);
    static void onEvent(const quint8 *data, size_t length);

    void *m_library = nullptr;
    bool m_loaded = false;
    mutable QMutex m_errorLock;
    QString m_error;
    // The C interface.
    void (*m_dispose)() = nullptr;
    quint64 (*m_request)(const quint8 *, size_t, const quint8 **, size_t *) = nullptr;
    bool (*m_drop)(quint64) = nullptr;
};
