#include "Unit3.h"

#include "ui_Unit3.h"

#include "data/errors/Errors.h"
#include "ui/controls/Dialogs.h"
#include "ui/controls/ErrorTrap.h"
#include "ui/controls/Fonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QStringDecoder>
#include <QStyle>
#include <optional>

TForm3* Form3 = nullptr;

namespace {

// Looked for in the current directory, never beside the executable.
const QString kReportFileName = QStringLiteral("Opisanie3.txt");

// Anything but a plain file counts as missing, and so does a file dated
// outside the years 1980 to 2107.
bool isPresent(const QFileInfo& file) {
    if (!file.isFile())
        return false;
    const int year = file.lastModified().date().year();
    return year >= 1980 && year <= 2107;
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw apteka::FileError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw apteka::FileError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    return bytes;
}

// Qt breaks a word wider than the line, but measures what is left of the word again for every
// line it breaks off: a word of a million letters takes minutes to appear. A text with a word
// longer than this is broken anywhere, which takes time linear in its length.
constexpr qsizetype kLongestWrappedWord = 10000;

bool hasLongerWord(const QString& text, qsizetype longest) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longest)
            return true;
    }
    return false;
}

// A style's standard icon, looked up when it is first drawn or asked about: on a desktop the
// lookup searches the icon theme's folders, milliseconds of the program's start spent on a
// window shown later.
class StandardIconEngine : public QIconEngine {
public:
    StandardIconEngine(QStyle* style, QStyle::StandardPixmap which)
        : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return icon().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QIconEngine* clone() const override { return new StandardIconEngine(*this); }

private:
    const QIcon& icon() {
        if (!icon_)
            icon_ = style_ ? style_->standardIcon(which_) : QIcon();
        return *icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    std::optional<QIcon> icon_;
};

} // namespace

// The text ends at its first zero byte. Older texts are single-byte Cyrillic
// (Windows-1251), newer ones UTF-8: valid UTF-8 is taken as such, anything
// else as Windows-1251.
QString decodeReportText(QByteArray bytes) {
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QStringDecoder("windows-1251").decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

TForm3::TForm3(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TForm3>()) {
    ui_->setupUi(this);
    setFont(apteka::ui::formFont(QStringLiteral("MS Sans Serif"), 11));
    QFont memoFont = apteka::ui::formFont(QStringLiteral("Courier New"), 16);
    memoFont.setStyleHint(QFont::TypeWriter);
    ui_->Memo1->setFont(memoFont);
    ui_->BitBtn1->setIcon(QIcon(new StandardIconEngine(style(), QStyle::SP_DialogOkButton)));
    buttonGap_ = size() - QSize(ui_->BitBtn1->x(), ui_->BitBtn1->y());
    apteka::ui::guarded([this] { FormCreate(); });
}

TForm3::~TForm3() {
    if (Form3 == this)
        Form3 = nullptr;
}

int TForm3::showReport() {
    return exec();
}

void TForm3::FormCreate() {
    const QFileInfo file(QDir::current(), kReportFileName);
    if (!isPresent(file)) {
        apteka::ui::dialogs().showMessage(QStringLiteral("Потерялся файл Opisanie3.txt"));
        return;
    }
    const QString text = decodeReportText(readBytes(file.absoluteFilePath()));
    if (hasLongerWord(text, kLongestWrappedWord))
        ui_->Memo1->setWordWrapMode(QTextOption::WrapAnywhere);
    ui_->Memo1->setPlainText(text);
}

void TForm3::keyPressEvent(QKeyEvent* event) {
    // Esc does not close the report; only OK and the window frame do.
    if (event->matches(QKeySequence::Cancel))
        return;
    QDialog::keyPressEvent(event);
}

void TForm3::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ui_->Memo1->setGeometry(rect());
    ui_->BitBtn1->move(width() - buttonGap_.width(), height() - buttonGap_.height());
}

void TForm3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
}
