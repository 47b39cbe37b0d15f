#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm3;
}

// The report and instructions window: the text of "Opisanie3.txt", loaded once
// when the window is created and shown modally on request.
class TForm3 : public QDialog {
    Q_OBJECT

public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    // Shows the window modally with the text as the user last left it;
    // returns the result it was closed with.
    int showReport();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();

    std::unique_ptr<Ui::TForm3> ui_;
    // BitBtn1's top left corner, counted from the lower right corner of the
    // window, kept when the window is resized.
    QSize buttonGap_;
};

extern TForm3* Form3;

// The report file's bytes as the window shows them, with "\n" for every line end.
QString decodeReportText(QByteArray bytes);
