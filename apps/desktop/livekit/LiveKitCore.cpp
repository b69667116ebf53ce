/*
 * Loads LiveKit's shared library with dlopen, resolves its C entry points and exchanges serialised
 * protobuf messages with it. A request goes out on the caller's thread, and its answer comes back
 * as bytes of the library together with a handle that must be dropped. Events come the other way
 * through a static callback, which finds the object in g_receiver, offers the event to the fast
 * path and otherwise queues it to the object's thread. load has to succeed first; until then a
 * request fails with an error text.
 */
#include "LiveKitCore.h"

#include "ffi.pb.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace {
// The one object events go to; the library's callback carries no context.
std::atomic<LiveKitCore *> g_receiver{nullptr};
std::mutex g_fastPathLock;
LiveKitCore::FastPath g_fastPath;
} // namespace

LiveKitCore::LiveKitCore(QObject *parent) : QObject(parent)
{
    // A queued connection copies its arguments through the meta-type system, so the type of
    // `event` has to be registered.
    qRegisterMetaType<livekit::proto::FfiEvent>();
}

LiveKitCore::~LiveKitCore()
{
    // The exchange succeeds only if the slot holds this object; one that was refused in load
    // leaves the owner's registration alone.
    LiveKitCore *self = this;
    g_receiver.compare_exchange_strong(self, nullptr);
    if (m_loaded && m_dispose)
        m_dispose();
    // The library stays mapped: its threads may still be winding down.
}

QString LiveKitCore::defaultPath()
{
    return QStringLiteral(VESKAR_LIVEKIT_LIBRARY);
}

bool LiveKitCore::load(const QString &path)
{
    if (m_loaded)
        return true;
    LiveKitCore *none = nullptr;
    // Claims the slot before the library is opened. On failure `none` holds the present owner, so
    // an object that already owns the slot goes on.
    if (!g_receiver.compare_exchange_strong(none, this) && none != this) {
        fail(QStringLiteral("LiveKit's client core is already in use by another object"));
        return false;
    }
    const QByteArray file = (path.isEmpty() ? defaultPath() : path).toLocal8Bit();
    m_library = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        fail(QString::fromLocal8Bit(dlerror()));
        g_receiver.store(nullptr);
        return false;
    }
    using Initialize = void (*)(void (*)(const quint8 *, size_t), bool, const char *, const char *);
    auto initialize = reinterpret_cast<Initialize>(dlsym(m_library, "livekit_ffi_initialize"));
    m_request = reinterpret_cast<decltype(m_request)>(dlsym(m_library, "livekit_ffi_request"));
    m_drop = reinterpret_cast<decltype(m_drop)>(dlsym(m_library, "livekit_ffi_drop_handle"));
    m_dispose = reinterpret_cast<decltype(m_dispose)>(dlsym(m_library, "livekit_ffi_dispose"));
    if (!initialize || !m_request || !m_drop || !m_dispose) {
        fail(QStringLiteral("the library lacks LiveKit's C interface"));
        dlclose(m_library);
        m_library = nullptr;
        g_receiver.store(nullptr);
        return false;
    }
    // g_receiver is already set here, so an event raised during initialisation finds its object.
    initialize(&LiveKitCore::onEvent, false, "veskar", VESKAR_LIVEKIT_VERSION);
    m_loaded = true;
    return true;
}

std::optional<livekit::proto::FfiResponse>
LiveKitCore::request(const livekit::proto::FfiRequest &request)
{
    if (!m_loaded) {
        fail(QStringLiteral("LiveKit's client core is not loaded"));
        return std::nullopt;
    }
    std::string bytes;
    if (!request.SerializeToString(&bytes)) {
        fail(QStringLiteral("incomplete request"));
        return std::nullopt;
    }
    const quint8 *answer = nullptr;
    size_t length = 0;
    const quint64 handle = m_request(reinterpret_cast<const quint8 *>(bytes.data()), bytes.size(),
                                     &answer, &length);
    livekit::proto::FfiResponse response;
    const bool parsed = answer && response.ParseFromArray(answer, int(length));
    // Dropped only after parsing, since the answer's bytes belong to the library, and dropped
    // whether or not they could be read.
    m_drop(handle);
    if (!parsed) {
        fail(QStringLiteral("unreadable answer"));
        return std::nullopt;
    }
    return response;
}

bool LiveKitCore::send(const livekit::proto::FfiRequest &request, std::string &scratch)
{
    // A stand-in for the library (tests) sees the request through `request`.
    if (!m_loaded)
        return this->request(request).has_value();
    // Failures from here on leave errorString as it was; only the way through `request` sets it.
    if (!request.SerializeToString(&scratch))
        return false;
    const quint8 *answer = nullptr;
    size_t length = 0;
    const quint64 handle = m_request(reinterpret_cast<const quint8 *>(scratch.data()),
                                     scratch.size(), &answer, &length);
    m_drop(handle);
    return answer != nullptr;
}

void LiveKitCore::dropHandle(quint64 handle)
{
    if (m_loaded && handle != 0)
        m_drop(handle);
}

QString LiveKitCore::errorString() const
{
    QMutexLocker lock(&m_errorLock);
    return m_error;
}

void LiveKitCore::fail(const QString &error)
{
    QMutexLocker lock(&m_errorLock);
    m_error = error;
}

void LiveKitCore::setFastPath(FastPath fastPath)
{
    std::lock_guard lock(g_fastPathLock);
    g_fastPath = std::move(fastPath);
}

void LiveKitCore::onEvent(const quint8 *data, size_t length)
{
    // On a thread of the library: read, offer to the fast path, then hand over. Unreadable
    // events are dropped.
    LiveKitCore *receiver = g_receiver.load();
    if (!receiver)
        return;
    livekit::proto::FfiEvent event;
    if (!event.ParseFromArray(data, int(length)))
        return;
    {
        // Held through the call, which is what makes setFastPath wait. The mutex is not recursive,
        // so a fast path must not call setFastPath itself.
        std::lock_guard lock(g_fastPathLock);
        if (g_fastPath && g_fastPath(event))
            return;
    }
    QPointer<LiveKitCore> target(receiver);
    QMetaObject::invokeMethod(receiver, [target, event = std::move(event)] {
        if (target)
            emit target->event(event);
    }, Qt::QueuedConnection);
}
