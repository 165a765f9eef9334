#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "gui/widgets/errorreport.h"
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
#include <QSizeGrip>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

MainWindow *MAIN = nullptr;

// The pictures are compiled into the static library; its resources need registering.
static void initLedgerResources() { Q_INIT_RESOURCE(ledger); }

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    initLedgerResources();
    ui->setupUi(this);
    setObjectName(QStringLiteral("MainWindow"));
    setFont(WindowLook::songFont());
    if (!MAIN)
        MAIN = this;

    // Menus drawn with their icons: pale yellow, lime selection in a yellow frame.
    ui->MainMenu1->setStyleSheet(QStringLiteral(
        "QMenuBar { background: #FFFFE1; }"
        "QMenuBar::item:selected { background: lime; border: 1px solid yellow; }"
        "QMenu { background: #FFFFE1; border: 1px solid #B0A070; }"
        "QMenu::item { padding: 4px 24px 4px 28px; }"
        "QMenu::item:selected { background: lime; color: black; border: 1px solid yellow; }"
        "QMenu::item:disabled { color: #A09A88; }"
        "QMenu::separator { height: 1px; background: #C8BE9A; margin: 3px 8px; }"));
    const struct {
        QAction *item;
        const char *glyph;
        QColor tile;
    } icons[] = {
        {ui->N3, "备", QColor(46, 125, 50)},    {ui->N12, "恢", QColor(0, 121, 107)},
        {ui->N4, "初", QColor(198, 40, 40)},    {ui->N8, "出", QColor(96, 96, 96)},
        {ui->N44, "设", QColor(69, 90, 100)},   {ui->N11, "密", QColor(121, 85, 72)},
        {ui->N24, "景", QColor(123, 31, 162)},  {ui->auditLogItem, "志", QColor(84, 110, 122)},  {ui->N7, "发", QColor(21, 101, 192)},
        {ui->N9, "退", QColor(230, 81, 0)},     {ui->N13, "结", QColor(46, 125, 50)},
        {ui->statementItem, "对", QColor(85, 139, 47)},
        {ui->N16, "查", QColor(0, 131, 143)},   {ui->N27, "助", QColor(2, 119, 189)},
        {ui->N28, "关", QColor(94, 53, 177)},
        {ui->analysisItem, "析", QColor(0, 105, 92)}, {ui->handoverItem, "交", QColor(55, 71, 79)},
    };
    for (const auto &i : icons)
        i.item->setIcon(glyphIcon(QString::fromUtf8(i.glyph), i.tile));

    connect(ui->N8, &QAction::triggered, this, &QWidget::close);

    buildToolBar();
    buildWorkArea();
    buildStatusBar();
    connectFunctions();
    setWindowTitle(QStringLiteral("PelorinV5.0"));
}

MainWindow::~MainWindow()
{
    if (MAIN == this)
        MAIN = nullptr;
    delete ui;
}

QAction *MainWindow::action(const QString &name) const { return findChild<QAction *>(name); }

QList<QAction *> MainWindow::gatedItems() const
{
    return {ui->N3, ui->N12, ui->N4, ui->N44, ui->N7, ui->N9, ui->N13, ui->N16};
}

void MainWindow::buildToolBar()
{
    RzToolbar2 = new QToolBar(this);
    RzToolbar2->setObjectName(QStringLiteral("RzToolbar2"));
    RzToolbar2->setMovable(false);
    RzToolbar2->setFloatable(false);
    RzToolbar2->setIconSize(QSize(32, 32));
    RzToolbar2->toggleViewAction()->setVisible(false);
    RzToolbar2->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, RzToolbar2);

    struct Button {
        const char *name;
        const char *caption;
        int width;
        QAction *runs;
        const char *glyph;
        QColor tile;
    };
    const Button buttons[] = {
        {"RzToolButton1", "发货", 74, ui->N7, "发", QColor(21, 101, 192)},
        {"RzToolButton2", "退货", 74, ui->N9, "退", QColor(230, 81, 0)},
        {"RzToolButton3", "结款", 74, ui->N13, "结", QColor(46, 125, 50)},
        {"statementToolButton", "对账", 74, ui->statementItem, "对", QColor(85, 139, 47)},
        {"RzToolButton4", "查询", 74, ui->N16, "查", QColor(0, 131, 143)},
        {"RzToolButton7", "暂时离开", 104, nullptr, "锁", QColor(121, 85, 72)},
        {"RzToolButton8", "退出系统", 104, ui->N8, "出", QColor(96, 96, 96)},
    };
    bool first = true;
    for (const Button &b : buttons) {
        if (!first) {
            auto *spacer = new QWidget(RzToolbar2);
            spacer->setFixedWidth(4);
            RzToolbar2->addWidget(spacer);
        }
        first = false;
        auto *button = new QToolButton(RzToolbar2);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(QString::fromUtf8(b.caption));
        button->setIcon(glyphIcon(QString::fromUtf8(b.glyph), b.tile));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedWidth(b.width);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        RzToolbar2->addWidget(button);
        if (QAction *item = b.runs) {
            // The button runs its menu item; a disabled item does nothing.
            connect(button, &QToolButton::clicked, item, &QAction::trigger);
            connect(item, &QAction::changed, button, [button, item] { button->setEnabled(item->isEnabled()); });
        }
    }
    applyCaptionColour(m_captionColour);
}

void MainWindow::applyCaptionColour(const QColor &c)
{
    m_captionColour = c;
    RzToolbar2->setStyleSheet(
        QStringLiteral("QToolBar#RzToolbar2 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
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
    Label1 = new QLabel(viewport);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(WindowLook::xingkaiFont(53));
    Label2 = new QLabel(QStringLiteral("Pelorin"), viewport);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(WindowLook::xingkaiFont(60));
    for (QLabel *l : {Label1, Label2}) {
        l->setAlignment(Qt::AlignCenter);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->lower();
    }
    applyLabelColour(m_labelColour);
    viewport->installEventFilter(this);
    m_picture = QPixmap(QStringLiteral(":/pictures/background.png"));
    ui->mdiArea->setBackground(QBrush(m_picture));
}

void MainWindow::applyLabelColour(const QColor &c)
{
    m_labelColour = c;
    for (QLabel *l : {Label1, Label2}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
    }
}

void MainWindow::placeLabels()
{
    const QRect r = ui->mdiArea->viewport()->rect();
    const int h1 = Label1->sizeHint().height();
    const int h2 = Label2->sizeHint().height();
    const int top = r.center().y() - (h1 + h2) / 2;
    Label1->setGeometry(0, top, r.width(), h1);
    Label2->setGeometry(0, top + h1, r.width(), h2);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->mdiArea->viewport() && event->type() == QEvent::Resize)
        placeLabels();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("RzStatusBar1"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(22);
    RzStatusPane1 = new QLabel(bar);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    RzStatusPane1->setFixedWidth(227);
    RzStatusPane1->setAlignment(Qt::AlignCenter);
    RzStatusPane1->setFont(WindowLook::songFont(13));
    RzMarqueeStatus1 = new MarqueeLabel(bar);
    RzMarqueeStatus1->setObjectName(QStringLiteral("RzMarqueeStatus1"));
    RzMarqueeStatus1->setFixedWidth(432);
    RzClockStatus1 = new ClockLabel(bar);
    RzClockStatus1->setObjectName(QStringLiteral("RzClockStatus1"));
    RzClockStatus1->setFixedWidth(287);
    RzClockStatus1->setFont(WindowLook::songFont(13));
    for (QWidget *pane : {static_cast<QWidget *>(RzStatusPane1), static_cast<QWidget *>(RzMarqueeStatus1),
                          static_cast<QWidget *>(RzClockStatus1)})
        bar->addWidget(pane);
    // Which ledger is open: the file, or the server's "host/database".
    RzLedgerStatus = new QLabel(bar);
    RzLedgerStatus->setObjectName(QStringLiteral("RzLedgerStatus"));
    RzLedgerStatus->setFont(WindowLook::songFont(13));
    bar->addWidget(RzLedgerStatus, 1);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: 1px solid #A0A0A0; }"));
}

bool MainWindow::connectAndApplySettings()
{
    // A server named in myini.ini holds the shop's shared ledger; without one,
    // the ledger is the file beside the program.
    const ServerLedger::Address server = ServerLedger::configured(AppPaths::iniPath());
    if (server.isSet()) {
        if (!Maintenance::openServerAtStart(*DM1, server))
            return false;
    } else if (!DM1->connectTo(AppPaths::databasePath()) && !Maintenance::recoverAtStart(*DM1)) {
        return false;
    }
    RzLedgerStatus->setText(QStringLiteral("数据库：") + DM1->ledgerName());
    RzLedgerStatus->setToolTip(DM1->ledgerName());
    SaveDialog1FileName = Today::date().toString(QStringLiteral("yyyy-MM-dd"));
    RzMarqueeStatus1->setText(IniFile::read(AppPaths::iniPath(), QStringLiteral("程序参数"),
                                            QStringLiteral("广告语")));

    const ShopSettings::Settings settings = ShopSettings::read();
    const QString &shop = settings.shopName;
    BackgroundFile = settings.background;

    if (BackgroundFile.isEmpty())
        BackgroundFile = AppPaths::defaultBackground();
    setWindowTitle(shop + QStringLiteral("PelorinV5.0"));
    Label1->setText(shop);
    placeLabels();

    // A missing or unreadable picture leaves the built-in one, without a word;
    // so does a name that is no regular file (a pipe would be waited on forever).
    QPixmap picture;
    if (QFileInfo(BackgroundFile).isFile() && (picture.load(BackgroundFile, "BMP") || picture.load(BackgroundFile))) {
        m_picture = picture;
        ui->mdiArea->setBackground(QBrush(m_picture));
    }
    QColor c;
    if (WindowLook::colourFromNumber(settings.colour1, &c))
        applyCaptionColour(c);
    if (WindowLook::colourFromNumber(settings.colour2, &c))
        applyLabelColour(c);
    return true;
}

bool MainWindow::runLogin()
{
    if (!m_login) {
        m_login = new LoginDialog(this);
        m_login->setMainWindowParts(gatedItems(), RzStatusPane1);
    }
    return m_login->exec() == QDialog::Accepted;
}

bool MainWindow::FormCreate() { return connectAndApplySettings() && runLogin(); }

bool MainWindow::ActivateOpenChild(const QString &key)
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

QMdiSubWindow *MainWindow::openChild(const QString &key, const std::function<QWidget *()> &create)
{
    if (ActivateOpenChild(key))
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
    if (!Messages::question(QStringLiteral("确实要退出本系统吗？"), QStringLiteral("系统提示"))) {
        event->ignore();
        return;
    }
    guarded([this] { Maintenance::autoBackupOnExit([this] { ui->N3->trigger(); }); });
    event->accept();
}

namespace {

// The sizing border of a child window without a title bar: a grip that keeps to
// the window's bottom-right corner.
class CornerGrip : public QSizeGrip {
public:
    explicit CornerGrip(QWidget *window) : QSizeGrip(window)
    {
        window->installEventFilter(this);
        place();
        show();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        move(parentWidget()->width() - width(), parentWidget()->height() - height());
        raise();
    }
};

}

void MainWindow::openPlainChild(const QString &key, const std::function<QWidget *()> &create)
{
    if (ActivateOpenChild(key))
        return;
    QWidget *content = create();
    const QSize size = content->size();
    QMdiSubWindow *child = openChild(key, [content] { return content; });
    // No title bar; the window keeps its size and sits at the top left. Qt's
    // child windows have no border without a title bar: a corner grip resizes it.
    child->setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    new CornerGrip(content);
    child->resize(size);
    child->move(0, 0);
    child->show();
}

void MainWindow::connectFunctions()
{
    connect(ui->N3, &QAction::triggered, this, [this] { guarded([this] { Maintenance::backup(SaveDialog1FileName); }); });
    connect(ui->N12, &QAction::triggered, this, [this] {
        guarded([this] { Maintenance::restore(OpenDialog1FileName, [this] { terminateProgram(); }); });
    });
    connect(ui->N4, &QAction::triggered, this, [] { guarded([] { Maintenance::initialise(); }); });
    connect(ui->N24, &QAction::triggered, this, [this] {
        BackgroundDialog dialog;
        connect(&dialog, &BackgroundDialog::terminateRequested, this, &MainWindow::terminateProgram);
        dialog.exec();
    });
    connect(findChild<QToolButton *>(QStringLiteral("RzToolButton7")), &QToolButton::clicked, this, [] {
        LockDialog lock;
        lock.exec();
    });
    connect(ui->N27, &QAction::triggered, this, [] { Help::open(); });
    connect(ui->N28, &QAction::triggered, this, [] {
        AboutDialog about;
        about.exec();
    });
    connect(ui->N13, &QAction::triggered, this, [this] {
        guarded([this] {
            QMdiSubWindow *child = openChild(QStringLiteral("应收款结帐"), [this] {
                auto *settlement = new SettlementWindow;
                connect(settlement, &SettlementWindow::statementRequested, ui->statementItem, &QAction::trigger);
                return settlement;
            });
            if (child && !child->property("placed").toBool()) {
                child->setProperty("placed", true);
                child->move(0, 0);
            }
        });
    });
    // Statement matching settles waybills: whoever may settle may use it, and
    // no one else. It follows 结款 as the login enables or disables it.
    ui->statementItem->setEnabled(ui->N13->isEnabled());
    connect(ui->N13, &QAction::changed, ui->statementItem, [this] { ui->statementItem->setEnabled(ui->N13->isEnabled()); });
    connect(ui->statementItem, &QAction::triggered, this, [this] {
        guarded([this] { openChild(QStringLiteral("对账单核对"), [] { return new StatementWindow; }); });
    });
    connect(ui->N7, &QAction::triggered, this, [this] {
        createStartupDialogs();
        m_shipment->exec();
    });
    connect(ui->N9, &QAction::triggered, this, [this] {
        createStartupDialogs();
        m_returns->exec();
    });
    connect(ui->N44, &QAction::triggered, this, [this] {
        guarded([this] { openChild(QStringLiteral("系统设置"), [] { return new SettingsWindow; }); });
    });
    // The trail is for whoever may change the system's settings.
    ui->auditLogItem->setEnabled(ui->N44->isEnabled());
    connect(ui->N44, &QAction::changed, ui->auditLogItem, [this] { ui->auditLogItem->setEnabled(ui->N44->isEnabled()); });
    connect(ui->auditLogItem, &QAction::triggered, this, [this] {
        guarded([this] { openChild(QStringLiteral("操作日志"), [] { return new AuditLogWindow; }); });
    });
    connect(ui->N11, &QAction::triggered, this, [this] {
        guarded([this] { openChild(QStringLiteral("修改操作员密码"), [] { return new PasswordDialog; }); });
    });
    connect(ui->N16, &QAction::triggered, this, [this] {
        guarded([this] { openPlainChild(QStringLiteral("应收款帐单查询"), [] { return new EnquiryWindow; }); });
    });
    // The analysis and the handover list go with the enquiry's permission.
    for (QAction *item : {ui->analysisItem, ui->handoverItem})
        connect(ui->N16, &QAction::changed, item, [this, item] { item->setEnabled(ui->N16->isEnabled()); });
    connect(ui->analysisItem, &QAction::triggered, this, [this] {
        guarded([this] {
            QMdiSubWindow *child = openChild(QStringLiteral("应收款分析"), [this] {
                auto *w = new AnalysisWindow;
                connect(w, &AnalysisWindow::enquiryRequested, this,
                        [this](const WaybillFilter &f) { guarded([&] { showEnquiryFor(f); }); });
                return w;
            });
            if (child && !child->property("placed").toBool()) {
                child->setProperty("placed", true);
                child->resize(1020, 660);
                child->move(0, 0);
            }
        });
    });
    connect(ui->handoverItem, &QAction::triggered, this, [this] {
        guarded([this] {
            HandoverWindow handover(this);
            handover.exec();
        });
    });
}

void MainWindow::showEnquiryFor(const WaybillFilter &filter)
{
    openPlainChild(QStringLiteral("应收款帐单查询"), [] { return new EnquiryWindow; });
    for (QMdiSubWindow *child : ui->mdiArea->subWindowList())
        if (auto *enquiry = qobject_cast<EnquiryWindow *>(child->widget());
            enquiry && child->windowTitle() == QStringLiteral("应收款帐单查询"))
            enquiry->searchFor(filter);
}

void MainWindow::createStartupDialogs()
{
    if (!m_import)
        m_import = new ImportDialog(this);
    if (!m_shipment) {
        m_shipment = new ShipmentWindow(this);
        connect(m_shipment, &ShipmentWindow::importRequested, this, [this] { m_import->exec(); });
    }
    if (!m_returns)
        m_returns = new ReturnWindow(this);
    if (!xiugaijilu)
        new CorrectionDialog(this);
    if (!editOperatorDialog)
        new OperatorDialog(OperatorDialog::Mode::Edit, this);
}
