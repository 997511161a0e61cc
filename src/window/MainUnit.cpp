#include "MainUnit.h"

#include "ByteText.h"
#include "LogModel.h"
#include "base/ErrorReport.h"
#include "base/Exceptions.h"
#include "base/IntText.h"
#include "portnames/InventoryText.h"
#include "portnames/PortChoice.h"
#include "portnames/PortText.h"
#include "ui_MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QScreen>

TMainForm* MainForm = nullptr;

namespace {

// Where Inner sits from the right and bottom edges of a Width x Height area.
QMargins EdgeMargins(const QRect& Inner, int Width, int Height)
{
    return {Inner.left(), Inner.top(), Width - Inner.left() - Inner.width(),
            Height - Inner.top() - Inner.height()};
}

} // namespace

TMainForm::TMainForm(QWidget* Parent)
    : QWidget(Parent), FUi(std::make_unique<Ui::TMainForm>()), FLog(new TLogModel(this)),
      FTestRadiosGroup(new QButtonGroup(this)),
      FLatestLabelPace(LatestLabelPaintLag, [this] { PaintLatestLabel(); })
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
    FTestRadiosGroup->addButton(FUi->EchoTestRadio, EchoTestIndex);
    FTestRadiosGroup->addButton(FUi->SendPairsRadio, SendPairsIndex);

    QObject::connect(ConnectButton(), &QPushButton::clicked, this, [this] {
        // A copy: the handler swaps itself for the other one.
        const base::TNotifyEvent Handler = FConnectButtonClick;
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
    // The run's ports and timers go first, while the window they report to is whole.
    FRun.reset();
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
    // The run makes the two port objects, which live as long as the window.
    FRun = std::make_unique<TTestRun>();
    FRun->SetObserver(this);
}

void TMainForm::RunGuarded(const base::TNotifyEvent& Handler) { base::RunHandler(Handler); }

void TMainForm::Logged(const TLogLine& Line) { FLog->Add(Line.Text, Line.StampBytes); }

void TMainForm::LatestChanged(const std::string& Caption) { SetLatestLabelCaption(Caption); }

void TMainForm::ErrorReported(const std::string& Message) { base::HandleException(base::EError(Message)); }

void TMainForm::Refused(const std::vector<TPortRefusal>& Ports)
{
    for (const TPortRefusal& R : Ports)
        (R.Side == TPortRefusal::TSide::In ? FInLastConnect : FOutLastConnect) = RefusalNote(R);
}

void TMainForm::Opened(const std::vector<TPortOpened>& Ports)
{
    for (const TPortOpened& P : Ports) {
        std::string& Note = P.Side == TPortRefusal::TSide::In ? FInLastConnect : FOutLastConnect;
        const auto Add = [&Note](const std::string& Text) {
            Note += (Note.empty() ? "" : "\n") + std::string("The last Connect: ") + Text;
        };
        for (const serial::TStaleLock& L : P.Why.TakenOver)
            Add(portnames::TakeoverText(P.Port, L));
        if (!P.Why.Openers.empty())
            Add(portnames::SharedText(P.Port, P.Why.Openers));
    }
}

void TMainForm::SetLatestLabelCaption(const std::string& Caption)
{
    FLatestCaption = Caption;
    FLatestLabelPace.Changed();
}

void TMainForm::PaintLatestLabel()
{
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

void TMainForm::SetConnectButtonClick(base::TNotifyEvent Handler)
{
    FConnectButtonClick = std::move(Handler);
}

void TMainForm::ConnectClick()
{
    const auto Request = ConnectRequest(
        TestRadiosItemIndex(), [this] { return InPortEdit()->text().toStdString(); },
        [this] { return OutPortEdit()->text().toStdString(); });
    if (!Request)
        return;
    FOutLastConnect.clear();
    FInLastConnect.clear();
    FRun->Connect(Request->Test, Request->Out, Request->In);
}

void TMainForm::Started()
{
    ConnectButton()->setText(QStringLiteral("Disconnect"));
    SetConnectButtonClick([this] { DisconnectClick(); });
}

void TMainForm::DisconnectClick()
{
    ConnectButton()->setText(QStringLiteral("Connect"));
    SetConnectButtonClick([this] { ConnectClick(); });
    // The run has stopped: the label shows its last caption now.
    FLatestLabelPace.PaintNow();
    FRun->Disconnect();
}

// A port field's tooltip says where its number leads on this machine, looked
// up as it is about to show, so that a link made a moment ago is seen.
void TMainForm::ShowPortDevice(QLineEdit* Edit)
{
    unsigned Port = 0;
    try {
        Port = portnames::PortNumber(base::StrToInt(Edit->text().toStdString()));
    } catch (const base::EConvertError&) {
        Edit->setToolTip(QStringLiteral("Not a port number"));
        return;
    }
    // What the last Connect found at this field's port: why it would not open, or the stale locks it
    // replaced.
    const std::string& Found = Edit == OutPortEdit() ? FOutLastConnect : FInLastConnect;
    const std::string LastConnect = Found.empty() ? std::string() : "\n" + Found;
    try {
        Edit->setToolTip(QString::fromStdString(
            portnames::DescribeCom(portnames::TPortInventory(portnames::SystemRoots()), Port) + LastConnect));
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
