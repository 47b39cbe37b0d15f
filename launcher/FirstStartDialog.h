#pragma once

#include <QDialog>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace apteka::launcher {

namespace Ui {
class FirstStartDialog;
}

// Where a new store room goes: $XDG_DATA_HOME/apteka/lekbaz, ~/.local/share/apteka/lekbaz
// when that is unset.
QString newStoreDirectory();

// Asked before the first start when no alias lekbaz is defined: a new store room (demo or
// empty), tables already in a directory, or a server. It does the work by running apteka-admin,
// so that the rules of the tables and of the alias registry stay the tool's; accepted once the
// alias is defined.
class FirstStartDialog : public QDialog {
    Q_OBJECT
public:
    explicit FirstStartDialog(QString adminProgram, QWidget* parent = nullptr);
    ~FirstStartDialog() override;

    void reject() override;

private:
    void showChoice();
    void browse();
    void start();
    void startNew(bool demo);
    void startWithFolder();
    void startWithServer();
    void run(QList<QStringList> commands, const QString& doing);
    void runNext();
    void finished(int exitCode, QProcess::ExitStatus status);
    void failedToStart(QProcess::ProcessError error);
    void showBusy(bool busy);
    void tell(const QString& text);

    std::unique_ptr<Ui::FirstStartDialog> ui_;
    QString admin_;
    QProcess process_;
    // The apteka-admin commands still to run, each its argument list.
    QList<QStringList> pending_;
};

} // namespace apteka::launcher
