#pragma once

#include "data/errors/Errors.h"

#include <QElapsedTimer>
#include <QString>

namespace apteka::tools {

// Ctrl+C (or SIGTERM) during long work. The work stops at its next step by throwing this, so
// that everything it wrote beside the target is removed on the way out.
class Interrupted : public Error {
public:
    [[gnu::always_inline]] Interrupted()
        : Error(QStringLiteral("interrupted; the target was left as it was")) {}
    const char* className() const noexcept override { return "Interrupted"; }
};

// Shows how far long work has come on one line of stderr, rewritten in place, when stderr is
// a terminal; prints nothing otherwise. Each step is also where Ctrl+C stops the work: from
// construction on, the first SIGINT or SIGTERM is only noted (a second one ends the program at
// once), and the next advance() throws Interrupted.
class Progress {
public:
    explicit Progress(QString what);
    // Clears the line (see finish) and lets the signals end the program again.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The rows the whole work will have done at its end; shows the line.
    void start(qint64 total);
    void advance(qint64 rows);
    // Clears the line, so that what is printed next starts on an empty one.
    void finish();

    // While one lives (within a Progress), the first SIGINT or SIGTERM ends the program at
    // once, printing what Interrupted says, with exit code 130: for work that has written
    // nothing yet and waits in another library's code, which has no step to stop at. A signal
    // noted before it begins is raised as Interrupted by the constructor.
    class EndAtOnce {
    public:
        EndAtOnce();
        ~EndAtOnce();
        EndAtOnce(const EndAtOnce&) = delete;
        EndAtOnce& operator=(const EndAtOnce&) = delete;
    };

    // "what: 1200 of 4000 rows (30%), 600 rows/s, 0:05 left".
    static QString describe(const QString& what, qint64 done, qint64 total, qint64 elapsedMs);

private:
    void show();

    QString what_;
    qint64 total_ = 0;
    qint64 done_ = 0;
    bool terminal_;
    int shownLength_ = 0;
    QElapsedTimer clock_;
    qint64 shownAt_ = -1;
};

} // namespace apteka::tools
