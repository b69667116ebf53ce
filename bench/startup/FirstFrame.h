#pragma once

// What each program that bench-startup measures reports: "first-frame" on the window's first frame,
// then "pss <kib>" as measured at that moment; then the process quits.
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QRegularExpression>
#include <cstdio>
#include <functional>
#include <memory>

inline long pssKib()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(f.readAll());
    const auto m = QRegularExpression(QStringLiteral("^Pss:\\s+(\\d+) kB"),
                                      QRegularExpression::MultilineOption)
                       .match(text);
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

inline void report()
{
    // The moment is reported first: reading the memory figures takes a while.
    std::printf("first-frame\n");
    std::fflush(stdout);
    std::printf("pss %ld\n", pssKib());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

inline void reportOnFirstFrame(QQuickWindow *window)
{
    QObject::connect(window, &QQuickWindow::frameSwapped, window, report,
                     Qt::SingleShotConnection);
}

// Reports at the first frame drawn once `shown` holds: it is asked before each frame is drawn.
inline void reportOnFirstFrameShowing(QQuickWindow *window, std::function<bool()> shown)
{
    auto ready = std::make_shared<bool>(false);
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window,
                     [ready, shown] { *ready = *ready || shown(); }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [ready] {
        if (*ready)
            report();
    });
}
