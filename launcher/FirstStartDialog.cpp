#include "FirstStartDialog.h"

#include "ui/controls/ErrorTrap.h"
#include "ui_FirstStartDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QPushButton>
#include <QStandardPaths>

namespace apteka::launcher {

namespace {

const QString kAlias = QStringLiteral("lekbaz");

// The names the program opens its tables by; the launcher reaches no storage code to ask.
bool holdsTables(const QString& directory) {
    const QDir dir(directory);
    for (const char* name : {"kategorii.db", "lek_list.DB", "sklad.db"}) {
        if (!QFileInfo(dir.filePath(QLatin1String(name))).isFile()) {
            return false;
        }
    }
    return true;
}

} // namespace

QString newStoreDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/apteka/") + kAlias;
}

FirstStartDialog::FirstStartDialog(QString adminProgram, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FirstStartDialog>()),
      admin_(std::move(adminProgram)) {
    ui_->setupUi(this);
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Начать работу"));
    ui_->buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    ui_->lblNewPlace->setText(QStringLiteral("Новый склад, учебный или пустой, будет в папке %1")
                                  .arg(newStoreDirectory()));
    showChoice();

    for (QRadioButton* choice : {ui_->rbDemo, ui_->rbEmpty, ui_->rbFolder, ui_->rbServer}) {
        ui::connectGuarded(choice, &QRadioButton::toggled, this, &FirstStartDialog::showChoice);
    }
    ui::connectGuarded(ui_->btnBrowse, &QPushButton::clicked, this, &FirstStartDialog::browse);
    ui::connectGuarded(ui_->buttonBox, &QDialogButtonBox::accepted, this, &FirstStartDialog::start);
    ui::connectGuarded(ui_->buttonBox, &QDialogButtonBox::rejected, this,
                       &FirstStartDialog::reject);
    ui::connectGuarded(&process_, &QProcess::finished, this, &FirstStartDialog::finished);
    ui::connectGuarded(&process_, &QProcess::errorOccurred, this, &FirstStartDialog::failedToStart);
}

// A tool still running is stopped without telling this half-destroyed dialog.
FirstStartDialog::~FirstStartDialog() {
    process_.disconnect(this);
}

// A half-made store room is not left behind by closing the window while the tool writes it.
void FirstStartDialog::reject() {
    if (process_.state() == QProcess::NotRunning) {
        QDialog::reject();
    }
}

void FirstStartDialog::showChoice() {
    const bool folder = ui_->rbFolder->isChecked();
    ui_->edFolder->setEnabled(folder);
    ui_->btnBrowse->setEnabled(folder);
    ui_->edServer->setEnabled(ui_->rbServer->isChecked());
    ui_->lblServerHint->setEnabled(ui_->rbServer->isChecked());
    ui_->lblNewPlace->setEnabled(ui_->rbDemo->isChecked() || ui_->rbEmpty->isChecked());
}

void FirstStartDialog::browse() {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Папка с таблицами склада"),
        ui_->edFolder->text().isEmpty() ? QDir::homePath() : ui_->edFolder->text());
    if (!chosen.isEmpty()) {
        ui_->edFolder->setText(chosen);
    }
}

void FirstStartDialog::start() {
    tell(QString());
    if (ui_->rbDemo->isChecked() || ui_->rbEmpty->isChecked()) {
        startNew(ui_->rbDemo->isChecked());
    } else if (ui_->rbFolder->isChecked()) {
        startWithFolder();
    } else {
        startWithServer();
    }
}

void FirstStartDialog::startNew(bool demo) {
    const QString directory = newStoreDirectory();
    if (holdsTables(directory)) {
        ui_->rbFolder->setChecked(true);
        ui_->edFolder->setText(directory);
        tell(QStringLiteral("В папке %1 уже есть таблицы склада, и они останутся как есть. "
                            "Нажмите «Начать работу», чтобы работать с ними, или выберите "
                            "другое.")
                 .arg(directory));
        return;
    }
    QStringList init{QStringLiteral("init"), directory};
    if (demo) {
        init << QStringLiteral("--demo");
    }
    run({init, {QStringLiteral("alias"), QStringLiteral("set"), kAlias, directory}},
        QStringLiteral("Создаю склад…"));
}

void FirstStartDialog::startWithFolder() {
    const QString given = ui_->edFolder->text().trimmed();
    if (given.isEmpty()) {
        tell(QStringLiteral("Укажите папку с таблицами склада."));
        return;
    }
    const QString directory = QFileInfo(given).absoluteFilePath();
    if (!holdsTables(directory)) {
        tell(QStringLiteral("В папке %1 нет таблиц склада: там должны быть файлы kategorii.db, "
                            "lek_list.DB и sklad.db. Выберите другую папку или создайте новый "
                            "склад.")
                 .arg(given));
        return;
    }
    run({{QStringLiteral("alias"), QStringLiteral("set"), kAlias, directory}},
        QStringLiteral("Запоминаю папку склада…"));
}

void FirstStartDialog::startWithServer() {
    const QString uri = ui_->edServer->text().trimmed();
    if (!uri.startsWith(QLatin1String("postgresql://")) &&
        !uri.startsWith(QLatin1String("postgres://"))) {
        tell(QStringLiteral("Адрес сервера начинается с postgresql:// или postgres://, "
                            "например postgresql://кладовщик@сервер/apteka."));
        return;
    }
    run({{QStringLiteral("alias"), QStringLiteral("set"), kAlias, uri}},
        QStringLiteral("Запоминаю адрес сервера…"));
}

void FirstStartDialog::run(QList<QStringList> commands, const QString& doing) {
    pending_ = std::move(commands);
    tell(doing);
    showBusy(true);
    runNext();
}

void FirstStartDialog::runNext() {
    if (pending_.isEmpty()) {
        showBusy(false);
        accept();
        return;
    }
    process_.start(admin_, pending_.takeFirst());
}

void FirstStartDialog::finished(int exitCode, QProcess::ExitStatus status) {
    if (status == QProcess::NormalExit && exitCode == 0) {
        runNext();
        return;
    }
    pending_.clear();
    showBusy(false);
    QString said = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    if (said.isEmpty()) {
        said = status == QProcess::CrashExit
                   ? QStringLiteral("apteka-admin прервался аварийно.")
                   : QStringLiteral("apteka-admin закончил работу с кодом %1.").arg(exitCode);
    }
    tell(QStringLiteral("Не получилось. Ответ apteka-admin:\n") + said);
}

void FirstStartDialog::failedToStart(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) {
        return;
    }
    pending_.clear();
    showBusy(false);
    tell(QStringLiteral("Не удалось запустить %1: %2").arg(admin_, process_.errorString()));
}

void FirstStartDialog::showBusy(bool busy) {
    setEnabled(!busy);
    if (busy) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

// A window is not made taller by itself when a wrapped text needs more lines.
void FirstStartDialog::tell(const QString& text) {
    ui_->lblMessage->setText(text);
    layout()->activate();
    const int needed = heightForWidth(width());
    if (needed > height()) {
        resize(width(), needed);
    }
}

} // namespace apteka::launcher
