#pragma once
#include <QColor>
#include <QDialog>

class LedgerConnection;

namespace Ui {
class BackgroundDialog;
}

// "更改背景图片": the main window's background picture, the tool bar caption
// colour, the colour of the centred labels (the settings row) and the scrolling
// status-bar line (myini.ini). The changes show at the next start.
class BackgroundDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackgroundDialog(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~BackgroundDialog() override;

signals:
    // The user saved and chose to restart now: the program is to end at once,
    // without the closing question and without the automatic backup.
    void terminateRequested();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void resetForm();
    void browse();
    void chooseCaptionColour();
    void chooseLabelColour();
    void save();

private:
    bool askColour(QColor *chosen);

    LedgerConnection &m_ledger;

    Ui::BackgroundDialog *ui;
    QColor m_colour = Qt::black;  // the colour dialog opens with the colour last chosen
};
