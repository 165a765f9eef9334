#pragma once
#include <QColor>
#include <QMainWindow>
#include <QPixmap>
#include <functional>

class QAction;
class QLabel;
class QMdiSubWindow;
class QToolBar;
class MarqueeLabel;
class ClockLabel;
class LoginDialog;
class ShipmentWindow;
class ReturnWindow;
class ImportDialog;
class CorrectionDialog;
class OperatorDialog;
class LedgerConnection;
struct WaybillFilter;
namespace Ui {
class MainWindow;
}

// The main window: menu bar, tool bar, work area with the background picture
// and the shop name, status bar. Opens the ledger, runs the login, and
// dispatches every function of the program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Connects the ledger, applies the settings and runs the login. False means
    // the program is to end (no connection, or the login refused).
    bool start();
    // The first part of start(): the connection and the settings.
    bool connectAndApplySettings();
    // The second part: the login dialog, shown modally.
    bool runLogin();

    // Brings the open child window whose caption is exactly key forward.
    bool activateOpenChild(const QString &key);
    // Opens the child function key: brings it forward when open, else creates it.
    QMdiSubWindow *openChild(const QString &key, const std::function<QWidget *()> &create);

    // Ends the program at once: no closing question, no automatic backup.
    void terminateProgram();

    // The dialogs kept for the whole run, made once after the login.
    void createStartupDialogs();

    QString backgroundFile;
    QString backupFileName;   // the backup dialog's proposed name, set at start-up
    QString restoreFileName;  // the restore dialog's proposed name
    // The eight menu items the operator's permissions open, in permission order:
    // backup, restore, initialise, settings, shipment, return, settlement, enquiry.
    QList<QAction *> gatedActions() const;
    QColor toolbarCaptionColour() const { return m_captionColour; }
    QColor labelColour() const { return m_labelColour; }
    const QPixmap &backgroundPicture() const { return m_picture; }
    LoginDialog *loginDialog() const { return m_login; }

    // Opens the enquiry (or brings it forward) listing the waybills of the filter.
    void showEnquiryFor(const WaybillFilter &filter);

    // The window's menu bar and its actions (backupAction ... aboutAction, and
    // lockAction, which the tool bar's 暂时离开 runs), for tests.
    Ui::MainWindow *form() const { return ui; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolBar();
    void buildStatusBar();
    void buildWorkArea();
    void applyCaptionColour(const QColor &c);
    void applyLabelColour(const QColor &c);
    void placeLabels();
    void connectFunctions();
    // Opens a child function that has no title bar, at the top left of the work area.
    void openPlainChild(const QString &key, const std::function<QWidget *()> &create);
    // Opens the enquiry (or brings it forward).
    void openEnquiry();

    LedgerConnection &m_ledger;
    Ui::MainWindow *ui;
    QToolBar *toolBar = nullptr;
    QLabel *userStatus = nullptr;
    MarqueeLabel *marqueeStatus = nullptr;
    ClockLabel *clockStatus = nullptr;
    QLabel *ledgerStatus = nullptr;
    QLabel *shopNameLabel = nullptr;
    QLabel *programNameLabel = nullptr;
    LoginDialog *m_login = nullptr;
    ShipmentWindow *m_shipment = nullptr;
    ReturnWindow *m_returns = nullptr;
    ImportDialog *m_import = nullptr;
    CorrectionDialog *m_correction = nullptr;  // reused by every enquiry
    OperatorDialog *m_editOperator = nullptr;  // reused by the settings window
    QPixmap m_picture;
    QColor m_captionColour = Qt::yellow;
    QColor m_labelColour = QColor(0, 0, 128);
    bool m_terminating = false;
};

