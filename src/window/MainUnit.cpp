#include "MainUnit.h"

#include "ByteText.h"
#include "LogModel.h"
#include "base/ErrorReport.h"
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
      FController(std::make_unique<TFormController>(static_cast<TFormView&>(*this)))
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

    QObject::connect(ConnectButton(), &QPushButton::clicked, this,
                     [this] { RunGuarded([this] { FController->ConnectButtonClick(); }); });
    for (QLineEdit* Edit : {OutPortEdit(), InPortEdit()})
        Edit->installEventFilter(this);
    MainForm = this;
    FormCreate();
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
    // The controller and its run go first, while the window they report to is whole.
    FController.reset();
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

void TMainForm::FormCreate() { FController->FormCreate(); }
void TMainForm::ConnectClick() { FController->ConnectClick(); }
void TMainForm::DisconnectClick() { FController->DisconnectClick(); }

void TMainForm::RunGuarded(const base::TNotifyEvent& Handler) { base::RunHandler(Handler); }

std::string TMainForm::PortText(TPortField Field) const
{
    return (Field == TPortField::In ? InPortEdit() : OutPortEdit())->text().toStdString();
}

void TMainForm::SetConnectButtonCaption(const char* Caption)
{
    ConnectButton()->setText(QString::fromUtf8(Caption));
}

void TMainForm::AddLogLine(const TLogLine& Line) { FLog->Add(Line.Text, Line.StampBytes); }

void TMainForm::PaintLatestLabel(const std::string& Caption)
{
    const QString Text = ByteText(Caption);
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

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Looked up as the tip is about to show, so that a link made a moment ago is seen.
    if (Event->type() == QEvent::ToolTip && (Watched == OutPortEdit() || Watched == InPortEdit()))
        static_cast<QLineEdit*>(Watched)->setToolTip(QString::fromStdString(
            FController->PortTip(Watched == InPortEdit() ? TPortField::In : TPortField::Out)));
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
