#pragma once

// What the display-capture tests share: a helper program of the test's own that announces
// itself with one line on a descriptor it is given, and a recorder of a picker's answer.
#include "platform/ScreenCapture.h"

#include <QByteArray>
#include <QList>
#include <QStandardPaths>

#include <csignal>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts `program` (found on PATH) with the arguments `arguments` gives for the descriptor it
// is to print its line on, and keeps that line (empty when the program is missing or says
// nothing within 15 s). The program is stopped with the object.
class AnnouncingProcess
{
public:
    AnnouncingProcess(const QString &program,
                      const std::function<QList<QByteArray>(const QByteArray &fd)> &arguments)
    {
        const QByteArray path = QStandardPaths::findExecutable(program).toLocal8Bit();
        int fds[2];
        if (path.isEmpty() || pipe(fds) != 0)
            return;
        const QList<QByteArray> args = arguments(QByteArray::number(fds[1]));
        m_pid = fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            std::vector<char *> argv{const_cast<char *>(path.constData())};
            for (const QByteArray &arg : args)
                argv.push_back(const_cast<char *>(arg.constData()));
            argv.push_back(nullptr);
            execv(path.constData(), argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        if (m_pid > 0)
            m_line = readLine(fds[0]);
        ::close(fds[0]);
    }
    ~AnnouncingProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    AnnouncingProcess(const AnnouncingProcess &) = delete;
    AnnouncingProcess &operator=(const AnnouncingProcess &) = delete;

    QByteArray line() const { return m_line; }

private:
    // One line from `fd`, waiting up to 15 s for it; empty when none comes. Programs may write
    // the line in parts.
    static QByteArray readLine(int fd)
    {
        QByteArray line;
        pollfd ready{fd, POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 15000) == 1 && read(fd, &c, 1) == 1) {
            if (c == '\n')
                return line.trimmed();
            line += c;
        }
        return {};
    }

    pid_t m_pid = -1;
    QByteArray m_line;
};

// A picker's answer, and how often it came.
struct Answer
{
    int calls = 0;
    std::optional<ScreenSource> source;
    std::optional<voice::MediaError> failure;

    ScreenCapture::Chosen callback()
    {
        return [this](const std::optional<ScreenSource> &s,
                      const std::optional<voice::MediaError> &f) {
            ++calls;
            source = s;
            failure = f;
        };
    }
};
