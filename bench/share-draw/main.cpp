// Drawing a remote screen share: 1920 x 1080 frames arriving at 30 per second (as the media
// library hands them over, on a thread of their own) shown in a 1280 x 720 window by the
// viewer's video surface, against the same window showing a static picture of the same size
// that is drawn again 30 times per second. Both are drawn offscreen by the software scene graph,
// as the other benchmarks are. What is counted is the CPU time of the whole process except the
// producing thread (whose copy the library's own thread pays in the program), divided by the
// frames drawn.
//
//   bench-share-draw [seconds per scene, default 10] [--soak seconds]
//
// With --soak the video scene then runs that long and the resident memory is printed every 30 s.
#include "VideoFrames.h"
#include "VideoSurface.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Veskar_UiPlugin)

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int kRate = 30;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A picture with some detail, so that scaling has work to do.
QImage picture(int seed)
{
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
    image.fill(QColor(20, 24, 32));
    QPainter painter(&image);
    for (int i = 0; i < 60; ++i)
        painter.fillRect((i * 97 + seed * 40) % kFrameWidth, (i * 53) % kFrameHeight, 180, 24,
                         QColor::fromHsv((i * 23 + seed * 50) % 360, 160, 220));
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    for (int line = 0; line < 30; ++line)
        painter.drawText(60, 40 + line * 34,
                         QStringLiteral("linha %1 de uma planilha compartilhada").arg(line + seed));
    return image;
}

struct Result
{
    int frames = 0;
    double cpu = 0;
    double perFrameMs() const { return frames ? cpu * 1000.0 / frames : 0; }
};

// Shows `qml` in a 1280 x 720 window for `seconds` and counts the frames drawn and the CPU.
// `start` begins the scene's own activity once the window is up, `stop` ends it; `other`
// answers the CPU time spent so far that is not the drawing's.
Result run(QQmlEngine &engine, const QByteArray &qml, double seconds,
           const std::function<void(QQuickItem *)> &start, const std::function<void()> &stop,
           const std::function<double()> &other)
{
    QQuickWindow window;
    window.resize(1280, 720);
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 720));
    window.show();
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++frames; });
    start(root);
    // Settle first: the first frames build the scene.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const int framesBefore = frames;
    const double cpuBefore = processCpuSeconds();
    const double otherBefore = other();
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    Result result;
    result.frames = frames - framesBefore;
    const double cpu = processCpuSeconds() - cpuBefore;
    result.cpu = cpu - (other() - otherBefore);
    stop();
    delete root;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    double seconds = 10;
    double soak = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--soak") && i + 1 < args.size())
            soak = args[++i].toDouble();
        else if (args[i].toDouble() > 0)
            seconds = args[i].toDouble();
    }
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const QImage pictures[2] = {picture(0), picture(1)};

    // Baseline: the static picture, drawn again at the video's rate.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("frame.png"));
    pictures[0].save(file);
    QTimer redraw;
    const QByteArray still = QByteArray(R"(
        import QtQuick
        Rectangle {
            color: "black"
            Image {
                objectName: "still"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                smooth: true
                asynchronous: false
                cache: false
                source: "file://)") + file.toUtf8() + R"("
            }
        })";
    const Result baseline = run(
        engine, still, seconds,
        [&](QQuickItem *root) {
            auto *image = root->findChild<QQuickItem *>(QStringLiteral("still"));
            QObject::connect(&redraw, &QTimer::timeout, image, [image] {
                // A one-pixel step redraws the whole picture without uploading it again.
                image->setX(image->x() > 0 ? 0 : 1);
            });
            redraw.start(1000 / kRate);
        },
        [&] { redraw.stop(); }, [] { return 0.0; });

    // The share: frames from a producer thread into the viewer's sink.
    auto *sink = new VideoSink;
    std::atomic<bool> producing{false};
    std::atomic<double> producerCpu{0};
    std::thread producer;
    const QByteArray video = R"(
        import QtQuick
        import Veskar.Ui
        Rectangle {
            color: "black"
            VideoSurface { objectName: "surface"; anchors.fill: parent }
        })";
    auto startVideo = [&](QQuickItem *root) {
        root->findChild<VideoSurface *>(QStringLiteral("surface"))->setSink(sink);
        producing = true;
        producer = std::thread([&] {
            const auto frames = sink->frames();
            auto due = std::chrono::steady_clock::now();
            const double began = threadCpuSeconds();
            for (int n = 0; producing; ++n) {
                const QImage &frame = pictures[n % 2];
                frames->present(frame.constBits(), frame.width(), frame.height(),
                                int(frame.bytesPerLine()));
                producerCpu = threadCpuSeconds() - began;
                due += std::chrono::microseconds(1000000 / kRate);
                std::this_thread::sleep_until(due);
            }
        });
    };
    auto stopVideo = [&] {
        producing = false;
        producer.join();
    };
    auto producerSoFar = [&] { return producerCpu.load(); };
    const Result shared = run(engine, video, seconds, startVideo, stopVideo, producerSoFar);

    std::printf("static picture: %d frames in %.0f s, %.2f ms CPU per frame\n", baseline.frames,
                seconds, baseline.perFrameMs());
    std::printf("1080p30 share:  %d frames in %.0f s, %.2f ms CPU per frame\n", shared.frames,
                seconds, shared.perFrameMs());

    if (soak > 0) {
        std::printf("memory over %.0f s of frames (resident MB):", soak);
        std::fflush(stdout);
        double first = 0, last = 0;
        run(
            engine, video, soak,
            [&](QQuickItem *root) {
                startVideo(root);
                auto *tick = new QTimer(root);
                QObject::connect(tick, &QTimer::timeout, [&] {
                    last = residentMb();
                    if (first == 0)
                        first = last;
                    std::printf(" %.1f", last);
                    std::fflush(stdout);
                });
                tick->start(30000);
            },
            stopVideo, producerSoFar);
        std::printf("\nshare-memory-growth-mb: %.1f\n", last - first);
    }
    std::printf("share-draw-ratio: %.2f\n",
                baseline.perFrameMs() > 0 ? shared.perFrameMs() / baseline.perFrameMs() : 0.0);
    delete sink;
    return 0;
}
