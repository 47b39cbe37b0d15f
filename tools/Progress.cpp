#include "tools/Progress.h"

#include "tools/AdminCommands.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace apteka::tools {

namespace {

volatile std::sig_atomic_t interrupted = 0;
// Set while an EndAtOnce lives: where its line goes (stderr as it was when it began, since
// the work may redirect it meanwhile) and the line.
volatile std::sig_atomic_t endAtOnce = 0;
int endStream = -1;
const char* endLine = nullptr;
size_t endLength = 0;

void stopEndingAtOnce() {
    endAtOnce = 0;
    if (endStream >= 0) {
        close(endStream);
        endStream = -1;
    }
}

void noteInterruption(int) {
    if (endAtOnce) {
        [[maybe_unused]] const ssize_t written = write(endStream, endLine, endLength);
        _exit(ExitInterrupted);
    }
    interrupted = 1;
}

void handleSignals(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The second Ctrl+C is for a user who does not want to wait.
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Redraws of the line, at most this often.
constexpr qint64 kRedrawMs = 100;

// 65 seconds give "1:05", 3725 give "1:02:05".
QString duration(qint64 seconds) {
    QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600) {
        return minutesAndSeconds;
    }
    return QStringLiteral("%1:%2")
        .arg(seconds / 3600)
        .arg(minutesAndSeconds.rightJustified(5, u'0'));
}

} // namespace

Progress::Progress(QString what) : what_(std::move(what)), terminal_(isatty(STDERR_FILENO) == 1) {
    // Cleared before the handlers go in, so a signal arriving right after is not lost.
    interrupted = 0;
    handleSignals(noteInterruption);
    clock_.start();
}

Progress::~Progress() {
    finish();
    // Sets the default action, not whatever handlers were there before.
    handleSignals(SIG_DFL);
}

Progress::EndAtOnce::EndAtOnce() {
    static const QByteArray line =
        QByteArray("apteka-admin: ") + Interrupted().what() + QByteArray("\n");
    endLine = line.constData();
    endLength = static_cast<size_t>(line.size());
    endStream = dup(STDERR_FILENO);
    endAtOnce = 1;
    if (interrupted) {
        stopEndingAtOnce();
        throw Interrupted();
    }
}

Progress::EndAtOnce::~EndAtOnce() {
    stopEndingAtOnce();
}

void Progress::finish() {
    if (shownLength_ > 0) {
        const QByteArray blank(shownLength_, ' ');
        std::fprintf(stderr, "\r%s\r", blank.constData());
        std::fflush(stderr);
        // Makes a second call, such as the destructor's, do nothing.
        shownLength_ = 0;
    }
}

void Progress::start(qint64 total) {
    total_ = total;
    show();
}

void Progress::advance(qint64 rows) {
    // Checked before counting, so the rows of this call are not added when it throws.
    if (interrupted) {
        throw Interrupted();
    }
    done_ += rows;
    // Reaching the total redraws at once, so the final count is shown.
    if (done_ >= total_ || clock_.elapsed() - shownAt_ >= kRedrawMs) {
        show();
    }
}

void Progress::show() {
    if (!terminal_) {
        return;
    }
    shownAt_ = clock_.elapsed();
    const QByteArray line = describe(what_, done_, total_, shownAt_).toLocal8Bit();
    // Blanks wipe what a longer line before left behind.
    const int pad = std::max(0, shownLength_ - static_cast<int>(line.size()));
    std::fprintf(stderr, "\r%s%*s", line.constData(), pad, "");
    std::fflush(stderr);
    shownLength_ = std::max(shownLength_, static_cast<int>(line.size()));
}

QString Progress::describe(const QString& what, qint64 done, qint64 total, qint64 elapsedMs) {
    QString text = QStringLiteral("%1: %2 of %3 rows").arg(what).arg(done).arg(total);
    if (total > 0) {
        text += QStringLiteral(" (%1%)").arg(done * 100 / total);
    }
    // Both are divisors below.
    if (done > 0 && elapsedMs > 0) {
        const qint64 rate = done * 1000 / elapsedMs;
        // Rounded up to whole seconds: 500 of 2000 rows in 1000 ms leave 3000 ms, shown as "0:03";
        // 3001 ms would show "0:04".
        const qint64 secondsLeft =
            (std::max<qint64>(total - done, 0) * elapsedMs / done + 999) / 1000;
        text += QStringLiteral(", %1 rows/s, %2 left").arg(rate).arg(duration(secondsLeft));
    }
    return text;
}

} // namespace apteka::tools
