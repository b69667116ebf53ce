/*
 * Receives the video of one PipeWire node and hands paced, fitted copies of its pictures to a
 * callback on PipeWire's own loop thread. open() builds loop, context, core and stream in that
 * order, and close() takes them down again, also when only some were made. In between,
 * onParamChanged() records the agreed format and answers with the buffer needs, and onProcess()
 * passes the newest buffer to handle(). Built without PipeWire, the class is a stub whose open()
 * always fails.
 */
#include "PipeWireStream.h"

#include "PlatformLog.h"
#include "ScreenCapture.h"

#if defined(VESKAR_HAVE_PIPEWIRE)

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <atomic>
#include <chrono>

#include <unistd.h>

using Clock = std::chrono::steady_clock;

// The PipeWire handles are null until made, which lets close() clean up after an open() that
// failed halfway. The format and pacing fields are used on the loop thread once the stream runs.
struct PipeWireStream::Private
{
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    spa_hook coreListener{};
    pw_stream *stream = nullptr;
    spa_hook streamListener{};

    spa_video_info_raw format{};
    // Until this is true, `format` must not be relied on and handle() drops the buffers.
    bool formatKnown = false;
    bool streamed = false;
    QSize box;
    Clock::duration interval{};
    // Starts at the clock's epoch, so in practice the first picture is never held back by the
    // pacing.
    Clock::time_point lastFrame{};
    FrameCallback frames;
    std::function<void()> ended;
    std::atomic<bool> endSent = false;

    // Reports the end once, however many errors and state changes follow. `ended` runs on the
    // PipeWire thread, so it must not call close() directly: that would join the thread it runs
    // on.
    void end(const char *why)
    {
        if (endSent.exchange(true))
            return;
        qCInfo(lcPlatform) << "The PipeWire stream ended:" << why;
        if (ended)
            ended();
    }

    // Asks for buffers the program can read and for the cropping of window casts.
    void answerFormat()
    {
        // The pods are built inside this array, so it has to last until the update call below.
        uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod *params[2];
        // Each accepted memory type is one bit: MemPtr is 1 and MemFd is 2, so the mask is 2 + 4 =
        // 6. DMA buffers are left out because handle() reads pixels through an ordinary pointer.
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_region)))));
        pw_stream_update_params(stream, params, 2);
    }

    static QImage::Format imageFormat(uint32_t format)
    {
        // Byte orders, read as Qt's formats on a little-endian machine.
        switch (format) {
        // In memory the bytes are B, G, R, x; read as a little-endian 32-bit word that is
        // 0xxxRRGGBB, the layout of Format_RGB32.
        case SPA_VIDEO_FORMAT_BGRx:
            return QImage::Format_RGB32;
        case SPA_VIDEO_FORMAT_BGRA:
            return QImage::Format_ARGB32;
        case SPA_VIDEO_FORMAT_RGBx:
            return QImage::Format_RGBX8888;
        case SPA_VIDEO_FORMAT_RGBA:
            return QImage::Format_RGBA8888;
        default:
            return QImage::Format_Invalid;
        }
    }

    void handle(spa_buffer *buffer)
    {
        if (!formatKnown || buffer->n_datas < 1)
            return;
        const Clock::time_point now = Clock::now();
        // Too early for the wanted rate: dropped before the costly copy and scaling.
        if (now - lastFrame < interval)
            return;
        const spa_data &data = buffer->datas[0];
        const QImage::Format qtFormat = imageFormat(format.format);
        if (!data.data || !data.chunk || data.chunk->size == 0 ||
            (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) || qtFormat == QImage::Format_Invalid)
            return;
        const int width = int(format.size.width);
        const int height = int(format.size.height);
        // The formats accepted by imageFormat() take four bytes per pixel, so a missing stride
        // becomes width × 4, or 7680 bytes for 1920 pixels.
        const int stride = data.chunk->stride > 0 ? data.chunk->stride : width * 4;
        // The picture must lie wholly inside the mapped memory. At 1920×1080 with a stride of 7680
        // it needs 8294400 bytes after the offset; the sum is done in 64 bits so that large values
        // do not wrap.
        if (width <= 0 || height <= 0 || stride < width * 4 ||
            quint64(data.chunk->offset) + quint64(stride) * quint64(height) > data.maxsize)
            return;
        // Only a view: this constructor does not copy, so the image is valid as long as the buffer
        // is held.
        const QImage view(static_cast<const uchar *>(data.data) + data.chunk->offset, width, height,
                          stride, qtFormat);
        QRect area(0, 0, width, height);
        if (const auto *crop = static_cast<const spa_meta_region *>(
                spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            crop && spa_meta_region_is_valid(crop)) {
            // Intersected with the picture, because a crop reaching beyond it would make copy()
            // add pixels that the producer never sent.
            area &= QRect(crop->region.position.x, crop->region.position.y,
                          int(crop->region.size.width), int(crop->region.size.height));
        }
        if (area.isEmpty())
            return;
        // A copy: the buffer goes back to the producer as soon as this returns.
        const QImage frame = fitFrame(view.copy(area), box);
        if (frame.isNull())
            return;
        // Set for delivered frames only, so a rejected buffer does not use up the interval.
        lastFrame = now;
        frames(frame);
    }

    static void onStateChanged(void *self, pw_stream_state, pw_stream_state state,
                               const char *error)
    {
        auto *d = static_cast<Private *>(self);
        if (state == PW_STREAM_STATE_STREAMING)
            d->streamed = true;
        else if (state == PW_STREAM_STATE_ERROR)
            d->end(error ? error : "stream error");
        else if (state == PW_STREAM_STATE_UNCONNECTED && d->streamed)
            d->end("disconnected");
    }

    static void onParamChanged(void *self, uint32_t id, const spa_pod *param)
    {
        auto *d = static_cast<Private *>(self);
        // Other parameters pass through here as well, and a null one means that the format was
        // cleared.
        if (id != SPA_PARAM_Format || !param)
            return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
            mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        d->format = info;
        // With a format that handle() cannot read, its buffers are dropped until a usable one is
        // agreed.
        d->formatKnown = imageFormat(info.format) != QImage::Format_Invalid;
        if (!d->formatKnown)
            qCWarning(lcPlatform) << "PipeWire offered an unknown video format" << info.format;
        d->answerFormat();
    }

    static void onProcess(void *self)
    {
        auto *d = static_cast<Private *>(self);
        // Only the newest picture counts; older ones go straight back.
        pw_buffer *newest = nullptr;
        // A dequeued buffer must be queued again or the producer runs out of them. With three
        // waiting, the first two go back unread and the third is handled.
        while (pw_buffer *next = pw_stream_dequeue_buffer(d->stream)) {
            if (newest)
                pw_stream_queue_buffer(d->stream, newest);
            newest = next;
        }
        if (!newest)
            return;
        d->handle(newest->buffer);
        // Given back only now, since handle() reads the buffer's memory in place.
        pw_stream_queue_buffer(d->stream, newest);
    }

    static void onCoreError(void *self, uint32_t id, int, int res, const char *message)
    {
        // Errors of other objects do not end the capture; one on the core concerns the connection
        // itself.
        if (id == PW_ID_CORE)
            static_cast<Private *>(self)->end(message ? message : "core error");
        Q_UNUSED(res)
    }

    static const pw_stream_events *streamEvents()
    {
        // Static, because the listener keeps a pointer to this table for as long as it is
        // attached.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &onStateChanged;
            e.param_changed = &onParamChanged;
            e.process = &onProcess;
            return e;
        }();
        return &events;
    }

    static const pw_core_events *coreEvents()
    {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &onCoreError;
            return e;
        }();
        return &events;
    }
};

PipeWireStream::PipeWireStream() : d(std::make_unique<Private>()) {}

PipeWireStream::~PipeWireStream()
{
    close();
}

bool PipeWireStream::supported()
{
    return true;
}

// Takes over `fd` in every outcome, so the caller must not close it. Returns the failure text, or
// nullopt once the connection has been requested; errors after that arrive through `ended`. Both
// callbacks run on the PipeWire thread.
std::optional<QString> PipeWireStream::open(int fd, quint32 node, QSize box, int fps,
                                            FrameCallback frames, std::function<void()> ended)
{
    close();
    // A fresh Private also resets endSent, streamed and the pacing for a second open().
    d = std::make_unique<Private>();
    d->box = box;
    // A tenth shorter than the nominal interval, so that slight jitter does not cost a frame. At
    // 30 fps it is 30 ms: from a 60 Hz producer the picture after 16.7 ms is dropped and the one
    // after 33.3 ms passes.
    d->interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(fps, 1)) * 0.9);
    d->frames = std::move(frames);
    d->ended = std::move(ended);

    pw_init(nullptr, nullptr);
    d->loop = pw_thread_loop_new("veskar-screen", nullptr);
    // Until pw_context_connect_fd() is called the descriptor is still ours, so the early failures
    // close it by hand.
    if (!d->loop) {
        ::close(fd);
        return QStringLiteral("could not make a PipeWire loop");
    }
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    if (!d->context || pw_thread_loop_start(d->loop) < 0) {
        ::close(fd);
        close();
        return QStringLiteral("could not start PipeWire");
    }

    // The loop thread is running from here on, so the objects it works with are made and changed
    // under its lock.
    pw_thread_loop_lock(d->loop);
    // Closes the descriptor itself, also when it fails.
    d->core = pw_context_connect_fd(d->context, fd, nullptr, 0);
    if (!d->core) {
        // Unlocked before close(), which joins the loop thread; that thread needs the lock to
        // finish.
        pw_thread_loop_unlock(d->loop);
        close();
        return QStringLiteral("could not connect to the PipeWire remote");
    }
    pw_core_add_listener(d->core, &d->coreListener, Private::coreEvents(), d.get());
    d->stream = pw_stream_new(d->core, "VESKAR",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!d->stream) {
        pw_thread_loop_unlock(d->loop);
        close();
        return QStringLiteral("could not make a PipeWire stream");
    }
    pw_stream_add_listener(d->stream, &d->streamListener, Private::streamEvents(), d.get());

    // Any size and rate the producer has: frames are fitted and paced here.
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    spa_rectangle sizeDefault{uint32_t(std::max(box.width(), 1)),
                              uint32_t(std::max(box.height(), 1))};
    spa_rectangle sizeMin{1, 1};
    spa_rectangle sizeMax{16384, 16384};
    spa_fraction rateDefault{uint32_t(std::max(fps, 1)), 1};
    // A rate of 0/1 admits producers of variable rate, which send a picture when something
    // changes.
    spa_fraction rateMin{0, 1};
    spa_fraction rateMax{360, 1};
    const spa_pod *params[1];
    // In the format choice the first entry is the default and the rest are the alternatives, so
    // BGRx stands twice and the count is 5 for four formats. They are the ones that imageFormat()
    // knows.
    params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&sizeDefault, &sizeMin, &sizeMax),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rateDefault, &rateMin, &rateMax)));
    // MAP_BUFFERS makes PipeWire map descriptor-backed buffers, which gives handle() the data
    // pointer it reads.
    const int connected = pw_stream_connect(
        d->stream, PW_DIRECTION_INPUT, node,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(d->loop);
    if (connected < 0) {
        close();
        return QStringLiteral("could not connect to the PipeWire node %1").arg(node);
    }
    return std::nullopt;
}

// Does nothing on a stream that is not open, so open() and the destructor call it freely. The
// order is the reverse of open(): stream, core, loop thread, context, loop.
void PipeWireStream::close()
{
    if (!d || !d->loop)
        return;
    pw_thread_loop_lock(d->loop);
    // Callbacks run with the loop locked: none runs after this.
    if (d->stream) {
        pw_stream_disconnect(d->stream);
        pw_stream_destroy(d->stream);
        d->stream = nullptr;
    }
    if (d->core) {
        // Unhooked first, so that taking down the connection cannot report a core error.
        spa_hook_remove(&d->coreListener);
        pw_core_disconnect(d->core);
        d->core = nullptr;
    }
    // The lock must be released before the stop, which waits for the loop thread to leave.
    pw_thread_loop_unlock(d->loop);
    pw_thread_loop_stop(d->loop);
    // The thread has ended by now, so the context is destroyed without the lock.
    if (d->context) {
        pw_context_destroy(d->context);
        d->context = nullptr;
    }
    pw_thread_loop_destroy(d->loop);
    // Marks the stream as closed; a second close() returns at the top.
    d->loop = nullptr;
}

#else

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

// Empty, but complete, as the unique_ptr holding it requires for its destructor.
struct PipeWireStream::Private
{
};

PipeWireStream::PipeWireStream() = default;
PipeWireStream::~PipeWireStream() = default;

bool PipeWireStream::supported()
{
    return false;
}

// Closes the descriptor on Unix like the real version does, so callers hand it over the same way
// in both builds. The callbacks are never called.
std::optional<QString> PipeWireStream::open(int fd, quint32, QSize, int, FrameCallback,
                                            std::function<void()>)
{
#if defined(Q_OS_UNIX)
    ::close(fd);
#else
    Q_UNUSED(fd)
#endif
    return QStringLiteral("built without PipeWire");
}

void PipeWireStream::close() {}

#endif
