#include "MainUnit.h"

#include "ByteText.h"
#include "LogModel.h"
#include "portnames/PortText.h"
#include "runtime/ErrorReport.h"
#include "runtime/Exceptions.h"
#include "runtime/IntText.h"
#include "runtime/LocaleStamp.h"
#include "ui_MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

TMainForm* MainForm = nullptr;
TCom* InCom = nullptr;
TCom* OutCom = nullptr;
std::string LatestSent;
std::string LatestReceived;
bool ReplyArrived = false;

namespace {

constexpr int EchoTestIndex = 0;
constexpr int SendPairsIndex = 1;
constexpr int TestBaud = 19200;

std::uint8_t PortNumber(std::int32_t Parsed) { return static_cast<std::uint8_t>(Parsed & 0xFF); }

// Where Inner sits from the right and bottom edges of a Width x Height area.
QMargins EdgeMargins(const QRect& Inner, int Width, int Height)
{
    return {Inner.left(), Inner.top(), Width - Inner.left() - Inner.width(),
            Height - Inner.top() - Inner.height()};
}

} // namespace

std::string LogStamp() { return "[" + runtime::NowText().toStdString() + "] "; }

TMainForm::TMainForm(QWidget* Parent)
    : QWidget(Parent), FUi(std::make_unique<Ui::TMainForm>()), FLog(new TLogModel(this)),
      FTestRadiosGroup(new QButtonGroup(this)), FLatestLabelPaint(new QTimer(this))
{
    FUi->setupUi(this);
    // The window description's own geometry, before anything resizes it.
    FListMargins = EdgeMargins(MainList()->geometry(), width(), height());
    FLatestLabelMargins = EdgeMargins(LatestLabel()->geometry(), width(), height());
    // A single blank, as designed (the description's whitespace title does not survive uic).
    setWindowTitle(QStringLiteral(" "));
    // The design's 8-point face is not on Linux; the system sans at its pixel height is.
    QFont Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    Font.setPixelSize(11);
    setFont(Font);
    MainList()->setModel(FLog);
    // Copy and Select All, by key and by the list's context menu.
    auto* Copy = new QAction(QStringLiteral("&Copy"), MainList());
    Copy->setShortcut(QKeySequence::Copy);
    Copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(Copy, &QAction::triggered, this, [this] { RunGuarded([this] { CopyLogSelection(); }); });
    auto* SelectAll = new QAction(QStringLiteral("Select &All"), MainList());
    SelectAll->setShortcut(QKeySequence::SelectAll);
    SelectAll->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(SelectAll, &QAction::triggered, MainList(), &QListView::selectAll);
    MainList()->addActions({Copy, SelectAll});
    // The caption changes with every probe; painting it at most five times a
    // second keeps a fast echo run from spending its time on the label.
    FLatestLabelPaint->setSingleShot(true);
    FLatestLabelPaint->setInterval(LatestLabelPaintLag);
    QObject::connect(FLatestLabelPaint, &QTimer::timeout, this,
                     [this] { RunGuarded([this] { PaintLatestLabel(); }); });
    FTestRadiosGroup->addButton(FUi->EchoTestRadio, EchoTestIndex);
    FTestRadiosGroup->addButton(FUi->SendPairsRadio, SendPairsIndex);

    FTestTime.SetEnabled(false);
    FTestTime.SetInterval(50);

    QObject::connect(ConnectButton(), &QPushButton::clicked, this, [this] {
        // A copy: the handler swaps itself for the other one.
        const runtime::TNotifyEvent Handler = FConnectButtonClick;
        RunGuarded(Handler);
    });
    for (QLineEdit* Edit : {OutPortEdit(), InPortEdit()})
        Edit->installEventFilter(this);
    SetConnectButtonClick([this] { ConnectClick(); });
    MainForm = this;
    FormCreate();
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
    if (InCom == FInCom.get())
        InCom = nullptr;
    if (OutCom == FOutCom.get())
        OutCom = nullptr;
}

QLineEdit* TMainForm::OutPortEdit() const { return FUi->OutPortEdit; }
QLineEdit* TMainForm::InPortEdit() const { return FUi->InPortEdit; }
QPushButton* TMainForm::ConnectButton() const { return FUi->ConnectButton; }
QListView* TMainForm::MainList() const { return FUi->MainList; }
QLabel* TMainForm::LatestLabel() const { return FUi->LatestLabel; }
QGroupBox* TMainForm::TestRadios() const { return FUi->TestRadios; }

int TMainForm::TestRadiosItemIndex() const { return FTestRadiosGroup->checkedId(); }

void TMainForm::SetTestRadiosItemIndex(int Index)
{
    if (QAbstractButton* Button = FTestRadiosGroup->button(Index))
        Button->setChecked(true);
}

void TMainForm::FormCreate()
{
    FInCom = std::make_unique<TCom>();
    FInCom->SetOnLine([this](const std::string& Line) { InComLine(Line); });
    FOutCom = std::make_unique<TCom>();
    InCom = FInCom.get();
    OutCom = FOutCom.get();
}

void TMainForm::RunGuarded(const runtime::TNotifyEvent& Handler)
{
    runtime::RunHandler(Handler, [this](const std::string& Message) {
        if (FRunObserver != nullptr)
            FRunObserver->ErrorReported(runtime::ReportText(Message));
        else
            runtime::HandleException(runtime::EError(Message));
    });
}

std::vector<QString> TMainForm::LogSince(std::size_t Row) const
{
    std::vector<QString> Lines;
    for (; Row < FLog->Count(); ++Row)
        Lines.push_back(FLog->Shown(Row));
    return Lines;
}

void TMainForm::AppendLine(const std::string& Line) { FLog->Add(Line); }

void TMainForm::AppendStamped(const std::string& Text)
{
    const std::string Stamp = LogStamp();
    FLog->Add(Stamp + Text, Stamp.size());
}

void TMainForm::SetLatestLabelCaption(const std::string& Caption)
{
    FLatestCaption = Caption;
    if (FLatestLabelPaint->isActive())
        return;
    const auto Since = std::chrono::steady_clock::now() - FLatestLabelPainted;
    const auto Lag = std::chrono::milliseconds(LatestLabelPaintLag);
    if (Since >= Lag) {
        PaintLatestLabel();
        return;
    }
    FLatestLabelPaint->start(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(Lag - Since).count()));
}

void TMainForm::PaintLatestLabel()
{
    FLatestLabelPaint->stop();
    FLatestLabelPainted = std::chrono::steady_clock::now();
    const QString Text = ByteText(FLatestCaption);
    if (LatestLabel()->text() != Text)
        LatestLabel()->setText(Text);
}

QString TMainForm::SelectedLogText() const
{
    std::vector<std::pair<std::size_t, std::size_t>> Ranges;
    for (const QItemSelectionRange& Range : MainList()->selectionModel()->selection())
        Ranges.emplace_back(static_cast<std::size_t>(Range.top()), static_cast<std::size_t>(Range.bottom()));
    return FLog->ShownText(std::move(Ranges));
}

void TMainForm::CopyLogSelection() { QApplication::clipboard()->setText(SelectedLogText()); }

void TMainForm::SetConnectButtonClick(runtime::TNotifyEvent Handler)
{
    FConnectButtonClick = std::move(Handler);
}

void TMainForm::StartRun(runtime::TNotifyEvent TestTick)
{
    ReplyArrived = true;
    LatestSent.clear();
    LatestReceived.clear();
    FTestTime.SetOnTimer([this, Tick = std::move(TestTick)] { RunGuarded(Tick); });
    FTestTime.SetInterval(1);
    FTestTime.SetEnabled(true);
    ConnectButton()->setText(QStringLiteral("Disconnect"));
    SetConnectButtonClick([this] { DisconnectClick(); });
    AppendStamped("Connected, testing...");
    if (FRunObserver != nullptr)
        FRunObserver->Started();
}

// A port of the pair that did open is closed again silently; one that did not
// is named with the number as parsed, not the low 8 bits that were tried.
void TMainForm::ReportConnectFailure(bool Opened, TCom& Com, int Port)
{
    if (Opened)
        Com.Close();
    else
        AppendLine("Failed to connect to COM" + std::to_string(Port) + ".");
}

void TMainForm::ConnectClick()
{
    const std::size_t From = FLog->Count();
    // The ports that would not open, as parsed, in the order they are named.
    std::vector<std::int32_t> Failed;
    const auto Refused = [this, From, &Failed] {
        AppendLine("Please check the settings and try again.");
        if (FRunObserver != nullptr)
            FRunObserver->Refused(LogSince(From), Failed);
    };
    switch (TestRadiosItemIndex()) {
    case EchoTestIndex: {
        const std::int32_t In = runtime::StrToInt(InPortEdit()->text().toStdString());
        const std::int32_t Out = runtime::StrToInt(OutPortEdit()->text().toStdString());
        const bool InOpened = InCom->Open(PortNumber(In));
        const bool OutOpened = OutCom->Open(PortNumber(Out));
        if (InOpened && OutOpened) {
            InCom->SetBaud(TestBaud);
            OutCom->SetBaud(TestBaud);
            StartRun([this] { DuplexTestTimeTimer(); });
            return;
        }
        ReportConnectFailure(InOpened, *InCom, In);
        ReportConnectFailure(OutOpened, *OutCom, Out);
        for (const auto& [Opened, Port] : {std::pair{InOpened, In}, std::pair{OutOpened, Out}})
            if (!Opened)
                Failed.push_back(Port);
        Refused();
        return;
    }
    case SendPairsIndex: {
        const std::int32_t Out = runtime::StrToInt(OutPortEdit()->text().toStdString());
        if (OutCom->Open(PortNumber(Out))) {
            OutCom->SetBaud(TestBaud);
            StartRun([this] { PairTestTimeTimer(); });
            return;
        }
        ReportConnectFailure(false, *OutCom, Out);
        Failed.push_back(Out);
        Refused();
        return;
    }
    default: return;
    }
}

void TMainForm::DisconnectClick()
{
    InCom->Close();
    OutCom->Close();
    FTestTime.SetEnabled(false);
    ConnectButton()->setText(QStringLiteral("Connect"));
    SetConnectButtonClick([this] { ConnectClick(); });
    // The run has stopped: the label shows its last caption now.
    PaintLatestLabel();
    AppendStamped("Disconnected.");
    if (FRunObserver != nullptr)
        FRunObserver->Stopped();
}

// A port field's tooltip says where its number leads on this machine, looked
// up as it is about to show, so that a link made a moment ago is seen.
void TMainForm::ShowPortDevice(QLineEdit* Edit)
{
    unsigned Port = 0;
    try {
        Port = PortNumber(runtime::StrToInt(Edit->text().toStdString()));
    } catch (const runtime::EConvertError&) {
        Edit->setToolTip(QStringLiteral("Not a port number"));
        return;
    }
    try {
        Edit->setToolTip(QString::fromStdString(
            portnames::DescribeCom(portnames::TPortInventory(portnames::SystemRoots()), Port)));
    } catch (const std::exception& E) {
        // A folder that changed while it was read: say so rather than stay silent.
        Edit->setToolTip(QStringLiteral("COM%1: the ports could not be read (%2)").arg(Port).arg(E.what()));
    }
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::ToolTip && (Watched == OutPortEdit() || Watched == InPortEdit()))
        ShowPortDevice(static_cast<QLineEdit*>(Watched));
    return QWidget::eventFilter(Watched, Event);
}

void TMainForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // MainList is anchored to all four sides, LatestLabel to left, right and bottom.
    const int W = width();
    const int H = height();
    const QMargins& L = FListMargins;
    MainList()->setGeometry(L.left(), L.top(), W - L.left() - L.right(), H - L.top() - L.bottom());
    const QMargins& B = FLatestLabelMargins;
    const int LabelHeight = LatestLabel()->height();
    LatestLabel()->setGeometry(B.left(), H - B.bottom() - LabelHeight, W - B.left() - B.right(), LabelHeight);
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (FCentred)
        return;
    FCentred = true;
    if (const QScreen* Screen = screen()) {
        QRect Frame = frameGeometry();
        Frame.moveCenter(Screen->availableGeometry().center());
        move(Frame.topLeft());
    }
}
