#pragma once
#include <QDialog>
#include <QPixmap>


namespace Ui {
class AboutDialog;
}

// The about box "关于本系统": the program's picture, its title and version.
// A click on the title, the version or the box's own background closes it;
// a click on the picture or on the frame does nothing.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    // The 140 x 158 picture beside the title.
    static QPixmap picture();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ui::AboutDialog *ui;
};
