#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The frames of one PipeWire video stream, such as the screen cast the desktop portal opened,
// read on PipeWire's own thread and handed on fitted into a box, in Format_RGBA8888. Buffers in
// shared memory only: the formats offered carry no GPU modifiers, so producers fall back to
// memory the program can read.
class PipeWireStream
{
public:
    using FrameCallback = std::function<void(const QImage &frame)>;

    PipeWireStream();
    ~PipeWireStream();

    // Whether this build reads PipeWire streams at all.
    static bool supported();

    // Connects to the node `node` of the PipeWire remote `fd`, which is taken over (closed in
    // every case). Frames go to `frames` fitted into `box`, at most `fps` a second; `ended` runs
    // once, on PipeWire's thread, when the stream stops from the other side or fails. Returns why
    // it could not connect.
    std::optional<QString> open(int fd, quint32 node, QSize box, int fps, FrameCallback frames,
                                std::function<void()> ended);
    // Once it returns no callback runs.
    void close();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
