/*
 * Implements the program's main window. The constructor builds the menu icons, toolbar, work area
 * and status bar, then connects every menu action. start() then opens the ledger (on a configured
 * server or in the local file), applies the shop's settings and runs the login, which enables or
 * disables the gated actions. Child windows are opened through openChild, keyed by their title, so
 * a second request brings the open window forward. Dialogs shared by several functions are created
 * on first use by createStartupDialogs. terminateProgram sets m_terminating, so closeEvent skips
 * its question and the backup on exit.
 */
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "gui/widgets/errorreport.h"
#include "core/ledger/operators.h"
#include "gui/widgets/messages.h"
#include "core/db/paths.h"
#include "gui/widgets/statuswidgets.h"
#include "core/db/today.h"
#include "gui/widgets/windowlook.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/shopsettings.h"
#include "formats/inifile.h"
#include "gui/admin/auditlogwindow.h"
#include "gui/admin/operatordialog.h"
#include "gui/admin/passworddialog.h"
#include "gui/admin/settingswindow.h"
#include "gui/recording/importdialog.h"
#include "gui/recording/returnwindow.h"
#include "gui/settlement/settlementwindow.h"
#include "gui/settlement/statementwindow.h"
#include "gui/shell/backgrounddialog.h"
#include "gui/shell/aboutdialog.h"
#include "gui/shell/lockdialog.h"
#include "gui/shell/help.h"
#include "gui/shell/maintenance.h"
#include "core/db/serverledger.h"
#include "gui/recording/correctiondialog.h"
#include "gui/recording/shipmentwindow.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/shell/logindialog.h"
#include "gui/reports/analysiswindow.h"
#include "gui/reports/handoverwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSizeGrip>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

// The pictures are compiled into the static library; its resources need registering.
static void initLedgerResources() { Q_INIT_RESOURCE(ledger); }

MainWindow::MainWindow(LedgerConnection &ledger, QWidget *parent)
    : QMainWindow(parent), m_ledger(ledger), ui(new Ui::MainWindow)
{
    // Registration comes first so that the icons and ":/pictures/background.png" can be loaded
    // from the library.
    initLedgerResources();
    ui->setupUi(this);
    setObjectName(QStringLiteral("MainWindow"));
    // Another PC restored or initialised the server ledger: told by the error
    // report, this PC ends as after a restore of its own.
    setEndOnReplacedLedger([this] { terminateProgram(); });
    setFont(WindowLook::songFont());

    // Menus drawn with their icons: pale yellow, lime selection in a yellow frame.
    ui->menuBar->setStyleSheet(QStringLiteral(
        "QMenuBar { background: #FFFFE1; }"
        "QMenuBar::item:selected { background: lime; border: 1px solid yellow; }"
        "QMenu { background: #FFFFE1; border: 1px solid #B0A070; }"
        "QMenu::item { padding: 4px 24px 4px 28px; }"
        "QMenu::item:selected { background: lime; color: black; border: 1px solid yellow; }"
        "QMenu::item:disabled { color: #A09A88; }"
        "QMenu::separator { height: 1px; background: #C8BE9A; margin: 3px 8px; }"));
    // Each menu action gets an icon that glyphIcon draws from one character on a tile of the given
    // colour.
    const struct {
        QAction *item;
        const char *glyph;
        QColor tile;
    } icons[] = {
        {ui->backupAction, "备", QColor(46, 125, 50)},
        {ui->restoreAction, "恢", QColor(0, 121, 107)},
        {ui->initialiseAction, "初", QColor(198, 40, 40)},
        {ui->exitAction, "出", QColor(96, 96, 96)},
        {ui->settingsAction, "设", QColor(69, 90, 100)},
        {ui->passwordAction, "密", QColor(121, 85, 72)},
        {ui->backgroundAction, "景", QColor(123, 31, 162)},
        {ui->auditLogAction, "志", QColor(84, 110, 122)},
        {ui->shipmentAction, "发", QColor(21, 101, 192)},
        {ui->returnAction, "退", QColor(230, 81, 0)},
        {ui->settlementAction, "结", QColor(46, 125, 50)},
        {ui->statementAction, "对", QColor(85, 139, 47)},
        {ui->enquiryAction, "查", QColor(0, 131, 143)},
        {ui->helpAction, "助", QColor(2, 119, 189)},
        {ui->aboutAction, "关", QColor(94, 53, 177)},
        {ui->analysisAction, "析", QColor(0, 105, 92)},
        {ui->handoverAction, "交", QColor(55, 71, 79)},
    };
    for (const auto &i : icons)
        i.item->setIcon(glyphIcon(QString::fromUtf8(i.glyph), i.tile));

    // Exit goes through close(), so the closeEvent question and the backup on exit still apply.
    connect(ui->exitAction, &QAction::triggered, this, &QWidget::close);

    // These calls create toolBar, the labels, the status panes and the connections.
    // applyCaptionColour, applyLabelColour and start() all rely on them, so they run in the
    // constructor, before start().
    buildToolBar();
    buildWorkArea();
    buildStatusBar();
    connectFunctions();
    setWindowTitle(QStringLiteral("PelorinV5.0"));
}

MainWindow::~MainWindow()
{
    // The handler is cleared so that a replaced-ledger report arriving later cannot call
    // terminateProgram on a destroyed window.
    setEndOnReplacedLedger({});
    delete ui;
}

// These are the actions the login dialog receives. The statement, audit log, analysis and handover
// actions follow settlement, settings or enquiry through the changed connections made in
// connectFunctions.
QList<QAction *> MainWindow::gatedActions() const
{
    return {ui->backupAction,   ui->restoreAction, ui->initialiseAction, ui->settingsAction,
            ui->shipmentAction, ui->returnAction,  ui->settlementAction, ui->enquiryAction};
}

void MainWindow::buildToolBar()
{
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setIconSize(QSize(32, 32));
    // With its toggle action hidden and no context menu, the user has no way to hide the toolbar.
    toolBar->toggleViewAction()->setVisible(false);
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolBar);

    struct Button {
        const char *name;
        const char *caption;
        int width;
        QAction *runs;
        const char *glyph;
        QColor tile;
    };
    const Button buttons[] = {
        {"shipmentToolButton", "发货", 74, ui->shipmentAction, "发", QColor(21, 101, 192)},
        {"returnToolButton", "退货", 74, ui->returnAction, "退", QColor(230, 81, 0)},
        {"settlementToolButton", "结款", 74, ui->settlementAction, "结", QColor(46, 125, 50)},
        {"statementToolButton", "对账", 74, ui->statementAction, "对", QColor(85, 139, 47)},
        {"enquiryToolButton", "查询", 74, ui->enquiryAction, "查", QColor(0, 131, 143)},
        {"lockToolButton", "暂时离开", 104, ui->lockAction, "锁", QColor(121, 85, 72)},
        {"exitToolButton", "退出系统", 104, ui->exitAction, "出", QColor(96, 96, 96)},
    };
    // A 4-pixel spacer goes between buttons, but none before the first one.
    bool first = true;
    for (const Button &b : buttons) {
        if (!first) {
            auto *spacer = new QWidget(toolBar);
            spacer->setFixedWidth(4);
            toolBar->addWidget(spacer);
        }
        first = false;
        auto *button = new QToolButton(toolBar);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(QString::fromUtf8(b.caption));
        button->setIcon(glyphIcon(QString::fromUtf8(b.glyph), b.tile));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedWidth(b.width);
        button->setAutoRaise(true);
        // NoFocus keeps a click on a button from taking focus away from the field the user was
        // typing in.
        button->setFocusPolicy(Qt::NoFocus);
        toolBar->addWidget(button);
        // The button runs its action; a disabled action does nothing.
        QAction *item = b.runs;
        // Clicking runs the same action as the menu item, so a disabled action does nothing here
        // either.
        connect(button, &QToolButton::clicked, item, &QAction::trigger);
        // The button's enabled state follows its action each time the action changes, for example
        // after a login.
        connect(item, &QAction::changed, button, [button, item] { button->setEnabled(item->isEnabled()); });
    }
    // Applies the colour already held in m_captionColour, which connectAndApplySettings may
    // replace later.
    applyCaptionColour(m_captionColour);
}

void MainWindow::applyCaptionColour(const QColor &c)
{
    m_captionColour = c;
    // %1 becomes the colour's name in #rrggbb form. Disabled buttons keep their own grey.
    toolBar->setStyleSheet(
        QStringLiteral("QToolBar#toolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 #3E6A8A, stop:1 #1F3A52); border: none; spacing: 0px; padding: 2px; }"
                       "QToolButton { color: %1; font-family: '宋体', 'SimSun', 'Noto Serif CJK SC';"
                       " font-size: 14px; font-weight: bold; padding: 2px; border-radius: 4px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 40); }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 60); }"
                       "QToolButton:disabled { color: #8A9AA8; }")
            .arg(c.name()));
}

void MainWindow::buildWorkArea()
{
    QWidget *viewport = ui->mdiArea->viewport();
    shopNameLabel = new QLabel(viewport);
    shopNameLabel->setObjectName(QStringLiteral("shopNameLabel"));
    shopNameLabel->setFont(WindowLook::xingkaiFont(53));
    programNameLabel = new QLabel(QStringLiteral("Pelorin"), viewport);
    programNameLabel->setObjectName(QStringLiteral("programNameLabel"));
    programNameLabel->setFont(WindowLook::xingkaiFont(60));
    // The labels are drawn on the viewport, ignore the mouse so clicks reach the work area, and
    // are lowered so child windows cover them.
    for (QLabel *l : {shopNameLabel, programNameLabel}) {
        l->setAlignment(Qt::AlignCenter);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->lower();
    }
    applyLabelColour(m_labelColour);
    // The viewport's resizes reach eventFilter, which keeps the labels centred.
    viewport->installEventFilter(this);
    // The built-in background stays in place until connectAndApplySettings loads the shop's own
    // picture.
    m_picture = QPixmap(QStringLiteral(":/pictures/background.png"));
    ui->mdiArea->setBackground(QBrush(m_picture));
}

void MainWindow::applyLabelColour(const QColor &c)
{
    m_labelColour = c;
    for (QLabel *l : {shopNameLabel, programNameLabel}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
    }
}

void MainWindow::placeLabels()
{
    const QRect r = ui->mdiArea->viewport()->rect();
    const int h1 = shopNameLabel->sizeHint().height();
    const int h2 = programNameLabel->sizeHint().height();
    // The two labels are centred together. For a viewport 600 pixels high (centre y 299) with h1 =
    // 80 and h2 = 90, top is 214, so the shop name spans 214 to 293 and the program name starts at
    // 294.
    const int top = r.center().y() - (h1 + h2) / 2;
    shopNameLabel->setGeometry(0, top, r.width(), h1);
    programNameLabel->setGeometry(0, top + h1, r.width(), h2);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->mdiArea->viewport() && event->type() == QEvent::Resize)
        placeLabels();
    // Passing the event on lets the viewport still handle its own resize.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(22);
    userStatus = new QLabel(bar);
    userStatus->setObjectName(QStringLiteral("userStatus"));
    // The three panes have fixed widths of 227, 432 and 287 pixels, and ledgerStatus, added with
    // stretch 1, takes what remains.
    userStatus->setFixedWidth(227);
    userStatus->setAlignment(Qt::AlignCenter);
    userStatus->setFont(WindowLook::songFont(13));
    marqueeStatus = new MarqueeLabel(bar);
    marqueeStatus->setObjectName(QStringLiteral("marqueeStatus"));
    marqueeStatus->setFixedWidth(432);
    clockStatus = new ClockLabel(bar);
    clockStatus->setObjectName(QStringLiteral("clockStatus"));
    clockStatus->setFixedWidth(287);
    clockStatus->setFont(WindowLook::songFont(13));
    for (QWidget *pane : {static_cast<QWidget *>(userStatus), static_cast<QWidget *>(marqueeStatus),
                          static_cast<QWidget *>(clockStatus)})
        bar->addWidget(pane);
    // Which ledger is open: the file, or the server's "host/database".
    ledgerStatus = new QLabel(bar);
    ledgerStatus->setObjectName(QStringLiteral("ledgerStatus"));
    ledgerStatus->setFont(WindowLook::songFont(13));
    bar->addWidget(ledgerStatus, 1);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: 1px solid #A0A0A0; }"));
}

bool MainWindow::connectAndApplySettings()
{
    // A server named in myini.ini holds the shop's shared ledger; without one,
    // the ledger is the file beside the program.
    const ServerLedger::Address server = ServerLedger::configured(AppPaths::iniPath());
    // A connection failure or a failed recovery returns false, so start() never reaches the login.
    // The local file is tried first, and recoverAtStart runs only when that connection fails.
    if (server.isSet()) {
        if (!Maintenance::openServerAtStart(m_ledger, server))
            return false;
    } else if (!m_ledger.connectTo(AppPaths::databasePath()) && !Maintenance::recoverAtStart(m_ledger)) {
        return false;
    }
    // A ledger that still keeps passwords in plain text keeps their verifiers
    // from now on; one that cannot be written yet logs in as before.
    try {
        // Errors are swallowed here so that a ledger that cannot be written yet still opens.
        Operators::convertPlainPasswords(m_ledger.database());
    } catch (const std::exception &) {
    }
    ledgerStatus->setText(QStringLiteral("数据库：") + m_ledger.ledgerName());
    ledgerStatus->setToolTip(m_ledger.ledgerName());
    // The default backup name is today's date in yyyy-MM-dd form, which the backup action passes
    // on.
    backupFileName = Today::date().toString(QStringLiteral("yyyy-MM-dd"));
    marqueeStatus->setText(IniFile::read(AppPaths::iniPath(), QStringLiteral("程序参数"),
                                            QStringLiteral("广告语")));

    const ShopSettings::Settings settings = ShopSettings::read(m_ledger);
    const QString &shop = settings.shopName;
    backgroundFile = settings.background;

    // An empty background setting falls back to the default background path.
    if (backgroundFile.isEmpty())
        backgroundFile = AppPaths::defaultBackground();
    setWindowTitle(shop + QStringLiteral("PelorinV5.0"));
    shopNameLabel->setText(shop);
    placeLabels();

    // A missing or unreadable picture leaves the built-in one, without a word;
    // so does a name that is no regular file (a pipe would be waited on forever).
    QPixmap picture;
    // Loading tries BMP first and then lets Qt guess the format from the file itself. isFile is
    // checked before either attempt.
    if (QFileInfo(backgroundFile).isFile() && (picture.load(backgroundFile, "BMP") || picture.load(backgroundFile))) {
        m_picture = picture;
        ui->mdiArea->setBackground(QBrush(m_picture));
    }
    QColor c;
    // A number that colourFromNumber rejects leaves the colour as it was.
    if (WindowLook::colourFromNumber(settings.colour1, &c))
        applyCaptionColour(c);
    if (WindowLook::colourFromNumber(settings.colour2, &c))
        applyLabelColour(c);
    return true;
}

bool MainWindow::runLogin()
{
    // The login dialog is created once and reused. It updates the gated actions and userStatus for
    // whoever logs in.
    if (!m_login) {
        m_login = new LoginDialog(m_ledger, this);
        m_login->setMainWindowParts(gatedActions(), userStatus);
    }
    return m_login->exec() == QDialog::Accepted;
}

// The login runs only after the ledger is open and the settings have been applied.
bool MainWindow::start() { return connectAndApplySettings() && runLogin(); }

// Matches children by window title. A minimised or maximised match is restored to normal size,
// re-enabled, shown, activated and focused.
bool MainWindow::activateOpenChild(const QString &key)
{
    const QList<QMdiSubWindow *> children = ui->mdiArea->subWindowList();
    for (QMdiSubWindow *child : children) {
        if (child->windowTitle() == key) {
            if (child->isMinimized() || child->isMaximized())
                child->showNormal();
            child->setEnabled(true);
            child->show();
            ui->mdiArea->setActiveSubWindow(child);
            child->setFocus();
            return true;
        }
    }
    return false;
}

// create is called only when no child has this title. Otherwise the window just brought forward is
// returned. WA_DeleteOnClose frees the content on close, so a later request builds a fresh window.
QMdiSubWindow *MainWindow::openChild(const QString &key, const std::function<QWidget *()> &create)
{
    if (activateOpenChild(key))
        return ui->mdiArea->activeSubWindow();
    QWidget *content = create();
    content->setWindowTitle(key);
    QMdiSubWindow *child = ui->mdiArea->addSubWindow(content);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWindowTitle(key);
    child->show();
    return child;
}

void MainWindow::terminateProgram()
{
    // The flag is set before close() so that closeEvent accepts at once, without the question or
    // the backup. exit(0) then ends the event loop.
    m_terminating = true;
    close();
    QApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_terminating) {
        event->accept();
        return;
    }
    // Answering no ignores the event and leaves the program running.
    if (!Messages::question(QStringLiteral("确实要退出本系统吗？"), QStringLiteral("系统提示"))) {
        event->ignore();
        return;
    }
    // The backup on exit runs inside guarded. When it needs a manual backup it triggers the same
    // backupAction as the menu.
    guarded([this] { Maintenance::autoBackupOnExit(m_ledger, [this] { ui->backupAction->trigger(); }); });
    event->accept();
}

namespace {

// The sizing border of a child window without a title bar: a grip that keeps to
// the window's bottom-right corner.
class CornerGrip : public QSizeGrip {
public:
    explicit CornerGrip(QWidget *window) : QSizeGrip(window)
    {
        // Watching the window lets the grip follow each of its resizes.
        window->installEventFilter(this);
        place();
        show();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            place();
        // Returning false lets the window handle the resize as well.
        return false;
    }

private:
    void place()
    {
        // The grip moves to the bottom-right corner, and raise() keeps it above the window's own
        // children.
        move(parentWidget()->width() - width(), parentWidget()->height() - height());
        raise();
    }
};

}

void MainWindow::openPlainChild(const QString &key, const std::function<QWidget *()> &create)
{
    if (activateOpenChild(key))
        return;
    QWidget *content = create();
    // The content's size is read before it goes into the work area so the child can be given that
    // size afterwards.
    const QSize size = content->size();
    QMdiSubWindow *child = openChild(key, [content] { return content; });
    // No title bar; the window keeps its size and sits at the top left. Qt's
    // child windows have no border without a title bar: a corner grip resizes it.
    child->setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    // The grip is a child of content, which owns it.
    new CornerGrip(content);
    child->resize(size);
    child->move(0, 0);
    child->show();
}

void MainWindow::connectFunctions()
{
    connect(ui->backupAction, &QAction::triggered, this,
            [this] { guarded([this] { Maintenance::backup(m_ledger, backupFileName); }); });
    connect(ui->restoreAction, &QAction::triggered, this, [this] {
        // After a restore, the program ends through terminateProgram.
        guarded([this] { Maintenance::restore(m_ledger, restoreFileName, [this] { terminateProgram(); }); });
    });
    connect(ui->initialiseAction, &QAction::triggered, this, [this] { guarded([this] { Maintenance::initialise(m_ledger); }); });
    connect(ui->backgroundAction, &QAction::triggered, this, [this] {
        guarded([this] {
            BackgroundDialog dialog(m_ledger);
            connect(&dialog, &BackgroundDialog::terminateRequested, this, &MainWindow::terminateProgram);
            dialog.exec();
        });
    });
    connect(ui->lockAction, &QAction::triggered, this, [this] {
        LockDialog lock(m_ledger);
        // While locked nothing of the ledger shows: the windows inside the main
        // window and any window of the program beside it are hidden, and come
        // back as they were after the password.
        QList<QPointer<QWidget>> hidden;
        // When locked, visible child windows and every other visible top-level window (except this
        // one, the lock dialog and menus) are hidden. When unlocked, they are shown again.
        // QPointer skips any window deleted in between. hidden and lock stay valid because exec()
        // blocks until the dialog ends.
        connect(&lock, &LockDialog::lockedChanged, this, [this, &lock, &hidden](bool locked) {
            if (locked) {
                for (QMdiSubWindow *child : ui->mdiArea->subWindowList())
                    if (child->isVisible())
                        hidden << child;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w != this && w != &lock && !w->inherits("QMenu"))
                        hidden << w;
                for (QWidget *w : std::as_const(hidden))
                    w->hide();
            } else {
                for (QWidget *w : std::as_const(hidden))
                    if (w)
                        w->show();
                hidden.clear();
            }
        });
        lock.exec();
    });
    connect(ui->helpAction, &QAction::triggered, this, [] { Help::open(); });
    connect(ui->aboutAction, &QAction::triggered, this, [this] {
        AboutDialog about;
        about.exec();
    });
    connect(ui->settlementAction, &QAction::triggered, this, [this] {
        guarded([this] {
            // made becomes true only when create runs, so only a newly built window is moved to
            // the top left.
            bool made = false;
            QMdiSubWindow *child = openChild(QStringLiteral("应收款结帐"), [this, &made] {
                made = true;
                auto *settlement = new SettlementWindow(m_ledger);
                // The request goes through statementAction, so it obeys that action's enabled
                // state and reuses an open statement window.
                connect(settlement, &SettlementWindow::statementRequested, ui->statementAction, &QAction::trigger);
                return settlement;
            });
            // A new window starts at the top left; one brought forward stays where it is.
            if (child && made)
                child->move(0, 0);
        });
    });
    // Statement matching settles waybills: whoever may settle may use it, and
    // no one else. It follows 结款 as the login enables or disables it.
    ui->statementAction->setEnabled(ui->settlementAction->isEnabled());
    // statementAction keeps following the settlement permission after every later change.
    connect(ui->settlementAction, &QAction::changed, ui->statementAction,
            [this] { ui->statementAction->setEnabled(ui->settlementAction->isEnabled()); });
    connect(ui->statementAction, &QAction::triggered, this, [this] {
        guarded([this] { openChild(QStringLiteral("对账单核对"), [this] { return new StatementWindow(m_ledger); }); });
    });
    connect(ui->shipmentAction, &QAction::triggered, this, [this] {
        guarded([this] {
            // The dialog is built on first use, kept, and shown modally each time.
            createStartupDialogs();
            m_shipment->exec();
        });
    });
    connect(ui->returnAction, &QAction::triggered, this, [this] {
        guarded([this] {
            createStartupDialogs();
            m_returns->exec();
        });
    });
    connect(ui->settingsAction, &QAction::triggered, this, [this] {
        guarded([this] { openChild(QStringLiteral("系统设置"), [this] {
            // SettingsWindow needs m_editOperator, which createStartupDialogs creates.
            createStartupDialogs();
            return new SettingsWindow(m_ledger, m_editOperator);
        }); });
    });
    // The trail is for whoever may change the system's settings.
    ui->auditLogAction->setEnabled(ui->settingsAction->isEnabled());
    // auditLogAction keeps following the settings permission after every later change.
    connect(ui->settingsAction, &QAction::changed, ui->auditLogAction,
            [this] { ui->auditLogAction->setEnabled(ui->settingsAction->isEnabled()); });
    connect(ui->auditLogAction, &QAction::triggered, this, [this] {
        guarded([this] { openChild(QStringLiteral("操作日志"), [this] { return new AuditLogWindow(m_ledger); }); });
    });
    connect(ui->passwordAction, &QAction::triggered, this, [this] {
        guarded([this] { openChild(QStringLiteral("修改操作员密码"), [this] { return new PasswordDialog(m_ledger); }); });
    });
    connect(ui->enquiryAction, &QAction::triggered, this, [this] {
        guarded([this] { openEnquiry(); });
    });
    // The analysis and the handover list go with the enquiry's permission.
    for (QAction *item : {ui->analysisAction, ui->handoverAction})
        connect(ui->enquiryAction, &QAction::changed, item,
                [this, item] { item->setEnabled(ui->enquiryAction->isEnabled()); });
    connect(ui->analysisAction, &QAction::triggered, this, [this] {
        guarded([this] {
            bool made = false;
            QMdiSubWindow *child = openChild(QStringLiteral("应收款分析"), [this, &made] {
                made = true;
                auto *w = new AnalysisWindow(m_ledger);
                connect(w, &AnalysisWindow::enquiryRequested, this,
                        [this](const WaybillFilter &f) { guarded([&] { showEnquiryFor(f); }); });
                return w;
            });
            if (child && made) {
                // A new analysis window starts at 1020 by 660 pixels in the top left.
                child->resize(1020, 660);
                child->move(0, 0);
            }
        });
    });
    connect(ui->handoverAction, &QAction::triggered, this, [this] {
        guarded([this] {
            // The handover list is a modal dialog parented to the main window.
            HandoverWindow handover(m_ledger, this);
            handover.exec();
        });
    });
}

// Opens or brings forward the enquiry window, then passes the filter to each EnquiryWindow child
// titled 应收款帐单查询.
void MainWindow::showEnquiryFor(const WaybillFilter &filter)
{
    openEnquiry();
    for (QMdiSubWindow *child : ui->mdiArea->subWindowList())
        if (auto *enquiry = qobject_cast<EnquiryWindow *>(child->widget());
            enquiry && child->windowTitle() == QStringLiteral("应收款帐单查询"))
            enquiry->searchFor(filter);
}

// Each dialog is created only when its pointer is still empty and is parented to this window, so
// repeated calls are cheap. The import dialog is made before the shipment window's importRequested
// can use it.
void MainWindow::createStartupDialogs()
{
    if (!m_import)
        m_import = new ImportDialog(m_ledger, this);
    if (!m_shipment) {
        m_shipment = new ShipmentWindow(m_ledger, this);
        connect(m_shipment, &ShipmentWindow::importRequested, this, [this] { guarded([this] { m_import->exec(); }); });
    }
    if (!m_returns)
        m_returns = new ReturnWindow(m_ledger, this);
    if (!m_correction)
        m_correction = new CorrectionDialog(m_ledger, this);
    if (!m_editOperator)
        m_editOperator = new OperatorDialog(m_ledger, OperatorDialog::Mode::Edit, this);
}

// The enquiry opens without a frame in the top left and shares the correction dialog, which is
// created before it.
void MainWindow::openEnquiry()
{
    openPlainChild(QStringLiteral("应收款帐单查询"), [this] {
        createStartupDialogs();
        return new EnquiryWindow(m_ledger, m_correction);
    });
}
