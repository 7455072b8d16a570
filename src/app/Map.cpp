// The main window: its tool bar, menus and status area, opening and closing drawings (the built-in map
// first), the progress display, the view commands with their keys and wheel, and printing and saving.
#include "app/Map.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>

#include "app/Icons.h"
#include "app/Output.h"
#include "app/fLayers.h"
#include "platform/Exceptions.h"
#include "platform/Printer.h"
#include "platform/SysUtils.h"
#include "render/DXFImage.h"
#include "viewer/ScrollBox.h"
#include "viewer/VDImage.h"

// The drawing the layer list works on: set when a drawing opens, cleared on close, when the
// picture shown is not a drawing, and when the form showing it is destroyed.
TvdDXFImage* CurrentDrawing = nullptr;

namespace {

// The status text once a drawing is shown.
const char* const StatusMapName = "        Norvel.map";

// Key codes of the window system, which the key table is written in.
enum : int {
  // The window system's virtual key codes, so FormKeyDown switches on the same codes the key table
  // uses.
  VK_ESCAPE = 27,
  VK_PRIOR = 33,
  VK_NEXT = 34,
  VK_END = 35,
  VK_HOME = 36,
  VK_LEFT = 37,
  VK_UP = 38,
  VK_RIGHT = 39,
  VK_DOWN = 40,
  VK_MULTIPLY = 106,
  VK_ADD = 107,
  VK_SUBTRACT = 109
};

// Translates a Qt key into the code FormKeyDown expects, or 0 for keys the window does not handle,
// which eventFilter then passes on. Star, plus and minus count only from the keypad.
int VirtualKey(const QKeyEvent& e) {
  const bool keypad = e.modifiers() & Qt::KeypadModifier;
  switch (e.key()) {
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Asterisk:
      return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus:
      return keypad ? VK_ADD : 0;
    case Qt::Key_Minus:
      return keypad ? VK_SUBTRACT : 0;
    default:
      return 0;
  }
}

// The flat look of the popup menus: button-face background, highlighted selection with a frame,
// a 24-pixel icon column.
const char* const FlatMenuStyle =
    "QMenu { background: palette(button); border: 1px solid palette(mid); padding: 1px; }"
    "QMenu::item { padding: 3px 20px 3px 28px; border: 1px solid transparent; }"
    "QMenu::item:selected { background: palette(highlight); color: palette(highlighted-text);"
    " border: 1px solid palette(highlight); }"
    "QMenu::item:disabled { color: palette(mid); }"
    "QMenu::indicator { width: 14px; height: 14px; left: 6px; }"
    "QMenu::separator { height: 1px; background: palette(mid); margin: 2px 4px; }";

// Adds an auto-raised button with its tip and icon that never takes keyboard focus.
QToolButton* AddButton(QToolBar* bar, const char* name, const QString& hint, TIconKind icon) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setIcon(MakeIcon(icon));
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  bar->addWidget(b);
  return b;
}

}  // namespace

// Runs a command and reports any std::exception it throws as an error message, so none leaves the
// Qt slot.
template <typename F>
void TFormKX::Guarded(F&& command) {
  try {
    command();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

// When ErrorReporter is set it receives every error and no message box appears.
void TFormKX::ShowError(const QString& message) {
  if (ErrorReporter) {
    ErrorReporter(this, message);
    return;
  }
  QMessageBox::critical(this, QStringLiteral("NorvelMap"), message);
}

// BuildWidgets must come before BuildMenus, which hangs the scale and colour menus on buttons
// BuildWidgets creates.
TFormKX::TFormKX(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FormKX");
  RegisterDrawingFormats();
  setWindowTitle(QStringLiteral("Карта г.Норвел"));
  setWindowIcon(MakeIcon(TIconKind::Map));
  BuildWidgets();
  BuildMenus();
  resize(586, 440);
  // Centres the 586 × 440 window on the primary screen's free area; with no screen it keeps its
  // default place.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(586 / 2, 440 / 2));
  }
  // An application-wide filter: eventFilter sees the key presses and wheel turns of every widget
  // and keeps those of this window.
  qApp->installEventFilter(this);
  // Every button that needs a picture starts disabled, until a load enables them.
  DisableButtons();
  FormCreate();
}

// The filter is removed first, and CurrentDrawing is cleared only if it still points at this
// form's graphic.
TFormKX::~TFormKX() {
  qApp->removeEventFilter(this);
  if (vdPaintBox && CurrentDrawing == vdPaintBox->Graphic()) CurrentDrawing = nullptr;
}

void TFormKX::BuildWidgets() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(20, 20));
  ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  TlBtnOpen = AddButton(ToolBar1, "TlBtnOpen", QStringLiteral("Открыть..."), TIconKind::Open);
  TlBtnClose = new QToolButton(this);  // used by Open only, never shown
  TlBtnClose->setObjectName("TlBtnClose");
  TlBtnClose->setToolTip(QStringLiteral("Закрыть"));
  TlBtnClose->setIcon(MakeIcon(TIconKind::Close));
  TlBtnClose->setVisible(false);
  TlBtnPrint = AddButton(ToolBar1, "TlBtnPrint", QStringLiteral("Печать"), TIconKind::Print);
  TlBtnSave = AddButton(ToolBar1, "TlBtnSave", QStringLiteral("Сохранить как..."), TIconKind::Save);
  ToolBar1->addSeparator();
  TlBtnZInc = AddButton(ToolBar1, "TlBtnZInc", QStringLiteral("Увеличить"), TIconKind::ZoomIn);
  TlBtnZdec = AddButton(ToolBar1, "TlBtnZdec", QStringLiteral("Уменьшить"), TIconKind::ZoomOut);
  TlBtnZReal = AddButton(ToolBar1, "TlBtnZReal", QStringLiteral("1:1"), TIconKind::ZoomReal);
  TlBtnZReal->setText(QStringLiteral("1:1"));
  TlBtnZprev = AddButton(ToolBar1, "TlBtnZprev", QStringLiteral("Предыдущий"), TIconKind::ZoomPrevious);
  TlBtnLayer = AddButton(ToolBar1, "TlBtnLayer", QStringLiteral("Список слоев"), TIconKind::Layers);
  TlBtnScal = AddButton(ToolBar1, "TlBtnScal", QStringLiteral("Масштабирование %"), TIconKind::Scale);
  TlBtnColor = AddButton(ToolBar1, "TlBtnColor", QStringLiteral("Цвет линий"), TIconKind::Color);
  ToolBar1->addSeparator();
  TlBtnExit = AddButton(ToolBar1, "TlBtnExit", QStringLiteral("Выйти"), TIconKind::Exit);

  // The scale and colour buttons are wired in BuildMenus, where their click opens a menu.
  connect(TlBtnOpen, &QToolButton::clicked, this, [this] { TlBtnOpenClick(); });
  connect(TlBtnClose, &QToolButton::clicked, this, [this] { TlBtnCloseClick(); });
  connect(TlBtnPrint, &QToolButton::clicked, this, [this] { TlBtnPrintClick(); });
  connect(TlBtnSave, &QToolButton::clicked, this, [this] { TlBtnSaveClick(); });
  connect(TlBtnZInc, &QToolButton::clicked, this, [this] { TlBtnZIncClick(); });
  connect(TlBtnZdec, &QToolButton::clicked, this, [this] { TlBtnZdecClick(); });
  connect(TlBtnZReal, &QToolButton::clicked, this, [this] { TlBtnZRealClick(); });
  connect(TlBtnZprev, &QToolButton::clicked, this, [this] { TlBtnZprevClick(); });
  connect(TlBtnLayer, &QToolButton::clicked, this, [this] { TlBtnLayerClick(); });
  connect(TlBtnExit, &QToolButton::clicked, this, [this] { TlBtnExitClick(); });

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  PKXM = new QFrame(central);
  PKXM->setObjectName("PKXM");
  PKXM->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PKXM->setLineWidth(1);
  auto* frameLayout = new QVBoxLayout(PKXM);
  frameLayout->setContentsMargins(1, 1, 1, 1);
  ScrollBox = new TvdScrollBox(PKXM);
  ScrollBox->setObjectName("ScrollBox");
  ScrollBox->setFocusPolicy(Qt::NoFocus);
  frameLayout->addWidget(ScrollBox);
  // The paint box lives in the scroll box's viewport; its size of 105 × 105 lasts until a picture
  // sets its bounds.
  vdPaintBox = new TvdImage(ScrollBox->viewport());
  vdPaintBox->setObjectName("vdPaintBox");
  vdPaintBox->setGeometry(0, 0, 105, 105);
  vdPaintBox->SetCenter(true);
  // Only the stage, percentage and message reach the progress handler.
  vdPaintBox->OnProgress = [this](TGraphic&, TProgressStage stage, int percent, bool, const TRect&,
                                  const std::string& msg) { vdPaintBoxProgress(stage, percent, msg); };
  vdPaintBox->OnScaling = [this](TvdImage&) { vdPaintBoxScaling(); };
  ScrollBox->OnResize = [this](TvdScrollBox&) { ScrollBoxResize(); };
  column->addWidget(PKXM, 1);

  PKXB = new QFrame(central);
  PKXB->setObjectName("PKXB");
  auto* status = new QHBoxLayout(PKXB);
  status->setContentsMargins(0, 1, 0, 1);
  status->setSpacing(2);
  PnlSt = new QLabel(PKXB);
  PnlSt->setObjectName("PnlSt");
  PnlSt->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PnlSt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  PnlSt->setMinimumHeight(22);
  // The decoration sits in the room the status text leaves with its leading spaces.
  Image1 = new QLabel(PnlSt);
  Image1->setObjectName("Image1");
  Image1->setPixmap(MakeIcon(TIconKind::Map).pixmap(QSize(16, 16), devicePixelRatio()));
  Image1->setFixedSize(20, 20);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->move(1, 1);
  status->addWidget(PnlSt, 1);
  PInfo = new QLabel(PKXB);
  PInfo->setObjectName("PInfo");
  PInfo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PInfo->setMinimumWidth(81);  // wider when a large picture's size needs it
  PInfo->setAlignment(Qt::AlignCenter);
  // The form watches the size label's own events to catch a double click on it.
  PInfo->installEventFilter(this);
  status->addWidget(PInfo);
  ProgressBarKX = new QProgressBar(PKXB);
  ProgressBarKX->setObjectName("ProgressBarKX");
  ProgressBarKX->setRange(0, 100);
  ProgressBarKX->setValue(0);
  ProgressBarKX->setTextVisible(false);
  ProgressBarKX->setFixedWidth(210);
  status->addWidget(ProgressBarKX);
  column->addWidget(PKXB);

  setCentralWidget(central);
}

void TFormKX::BuildMenus() {
  PopMnuColor = new QMenu(this);
  PopMnuColor->setObjectName("PopMnuColor");
  PopMnuColor->setStyleSheet(FlatMenuStyle);
  NColGray = PopMnuColor->addAction(QStringLiteral("Серый"));
  NColGray->setObjectName("NColGray");
  NColBlack = PopMnuColor->addAction(QStringLiteral("Черный"));
  NColBlack->setObjectName("NColBlack");
  NColNormal = PopMnuColor->addAction(QStringLiteral("По умолчанию"));
  NColNormal->setObjectName("NColNormal");
  for (QAction* a : {NColGray, NColBlack, NColNormal}) a->setCheckable(true);
  connect(PopMnuColor, &QMenu::aboutToShow, this, [this] { PopMnuColorPopup(); });
  connect(NColGray, &QAction::triggered, this, [this] { NColGrayClick(); });
  connect(NColBlack, &QAction::triggered, this, [this] { NColBlackClick(); });
  connect(NColNormal, &QAction::triggered, this, [this] { NColNormalClick(); });

  PopMnuScale = new QMenu(this);
  PopMnuScale->setObjectName("PopMnuScale");
  PopMnuScale->setStyleSheet(FlatMenuStyle);
  ScaleGroup = new QActionGroup(this);
  // Radio items, but none is marked once any other zoom happens.
  ScaleGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  // Zoom percentages; the fourth, 100, is the one NSc10Click checks through NSc[3] to decide
  // whether 1:1 stays enabled.
  const int tags[7] = {10, 25, 50, 100, 200, 400, 800};
  for (int i = 0; i < 7; ++i) {
    QAction* a = PopMnuScale->addAction(QString::number(tags[i]) + "%");
    a->setObjectName(QString("NSc%1").arg(tags[i]));
    // The action carries its percentage, which NSc10Click divides by 100 into the zoom factor.
    a->setData(tags[i]);
    a->setCheckable(true);
    ScaleGroup->addAction(a);
    NSc[i] = a;
    // Every item goes to one handler, which reads the percentage from the action passed in.
    connect(a, &QAction::triggered, this, [this, a] { NSc10Click(a); });
  }

  // The arrow opens the menu; so does the button itself, which has no command of its own.
  for (auto [button, menu] : {std::pair{TlBtnScal, PopMnuScale}, std::pair{TlBtnColor, PopMnuColor}}) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    // Clicking the body of the button also opens the menu.
    connect(button, &QToolButton::clicked, button, &QToolButton::showMenu);
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up, opening and closing

void TFormKX::FormCreate() {
  // The file filter of the picture formats, read after the constructor has registered the drawing
  // formats.
  FOpenPictFilter = TPicture::GraphicFilter();
}

void TFormKX::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // FShown limits this to the first show; later shows do not load anything again.
  if (FShown) return;
  FShown = true;
  // Once the window is on screen: the map, then the file named on the command line.
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

// Opens the built-in map, then the file named on the command line, if any, in its place.
void TFormKX::FormShow() {
  TlBtnOpenClick();
  if (!FArgumentFile.empty()) {
    const std::string file = FArgumentFile;
    FArgumentFile.clear();  // opened once, also when it fails
    Guarded([&] { OpenDrawingFile(file); });
    FOpenPictFileName = file;
  }
}

void TFormKX::TlBtnOpenClick() {
  // Ignored while a load runs, since it would close and replace the picture being loaded.
  if (FLoading) return;
  Guarded([&] {
    TlBtnCloseClick();
    // FMapSource names a resource; its bytes are copied to a temporary file because
    // OpenDrawingFile opens by file name.
    QFile resource(FMapSource);
    if (!resource.open(QIODevice::ReadOnly))
      throw EFOpenError("Cannot open the embedded map \"" + FMapSource.toStdString() + "\"");
    // A private copy that no other user can plant or read, gone whatever happens.
    struct TTempCopy {
      // The destructor deletes the copy when the lambda ends, both after a load and when anything
      // throws.
      std::string Name = CreateTempFile("~", ".dwg");
      ~TTempCopy() { DeleteFile(Name); }
    } copy;
    QFile out(QString::fromStdString(copy.Name));
    // A short write, where the bytes written differ from the resource's size, or a failed flush
    // throws, so a partial map is never loaded.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(resource.readAll()) != resource.size() || !out.flush())
      throw EFCreateError("Cannot write the temporary file \"" + copy.Name + "\"");
    // Closed before the load so the whole copy is on disk when the reader opens it.
    out.close();
    OpenDrawingFile(copy.Name);
  });
}

void TFormKX::OpenDrawingFile(const std::string& fileName) {
  // A second open during a load is dropped, not queued.
  if (FLoading) return;
  // While the load runs, nothing may replace or free the picture; the buttons come back as the
  // outcome says.
  FLoading = true;
  // Records the enabled state of each tool bar button and disables all but exit for the time of
  // the load.
  QList<QToolButton*> buttons = ToolBar1->findChildren<QToolButton*>();
  QList<bool> enabled;
  for (QToolButton* b : buttons) {
    enabled << b->isEnabled();
    if (b != TlBtnExit) b->setEnabled(false);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Runs on every way out of this method. After a throw, the buttons get their recorded states
  // back; after success they keep what the code below set, and save is enabled only for a drawing.
  // Either way the progress bar resets, the cursor comes back, the size text updates, FLoading
  // clears, and a close asked for during the load is carried out.
  struct TFinally {
    TFormKX& F;
    QList<QToolButton*>& Buttons;
    QList<bool>& Enabled;
    bool Done = false;
    ~TFinally() {
      if (!Done)
        for (int i = 0; i < Buttons.size(); ++i) Buttons[i]->setEnabled(Enabled[i]);
      F.ProgressBarKX->setValue(0);
      QApplication::restoreOverrideCursor();
      if (Done) F.TlBtnSave->setEnabled(dynamic_cast<TvdDXFImage*>(F.vdPaintBox->Graphic()) != nullptr);
      F.PInfo->setText(F.InfoText());
      F.FLoading = false;
      // A zero timer defers close() to the event loop, out of this destructor and after FLoading
      // is false, so closeEvent accepts it.
      if (F.FCloseRequested) QTimer::singleShot(0, &F, [&f = F] { f.close(); });
    }
  } finally{*this, buttons, enabled};

  // When this throws, none of the steps below run and TFinally restores the earlier buttons.
  vdPaintBox->LoadPicture(fileName);
  // The buttons as the table says for the picture now shown.
  TlBtnOpen->setEnabled(true);
  TlBtnClose->setEnabled(true);
  TlBtnScal->setEnabled(true);
  PnlSt->setText(StatusMapName);
  EnableViewButtons();
  // A freshly loaded picture has no previous view to go back to.
  TlBtnZprev->setEnabled(false);
  // Clears the scale marks and enables 1:1; alClient then fits the picture to the view.
  vdPaintBoxScaling();
  vdPaintBox->SetAlign(alClient);
  auto* drawing = dynamic_cast<TvdDXFImage*>(vdPaintBox->Graphic());
  // A picture that is not a drawing has no layers or colours; the previous drawing is gone.
  CurrentDrawing = drawing;
  TlBtnPrint->setEnabled(true);
  TlBtnLayer->setEnabled(drawing != nullptr);
  TlBtnColor->setEnabled(drawing != nullptr);
  finally.Done = true;
}

// Height first, then width, e.g. a graphic 300 high and 400 wide reads 300x400; empty when nothing
// is shown.
QString TFormKX::InfoText() const {
  const TGraphic* g = vdPaintBox->Graphic();
  if (!g) return QString();
  return QString("%1x%2").arg(g->Height()).arg(g->Width());
}

void TFormKX::TlBtnCloseClick() {
  if (FLoading) return;
  // Frees the shown graphic; CurrentDrawing may point at it, so it is cleared at once.
  vdPaintBox->Picture().SetGraphic(nullptr);
  CurrentDrawing = nullptr;
  PnlSt->setText(QString());
  DisableButtons();
  // Alignment off, view history gone and size zero, after which the scroll box's ranges are
  // recomputed for the empty view.
  vdPaintBox->SetAlign(alNone);
  vdPaintBox->ClearHistory();
  vdPaintBox->SetBounds(0, 0, 0, 0);
  vdPaintBox->setGeometry(0, 0, 0, 0);
  ScrollBox->UpdateRanges();
  PInfo->setText(QString());
}

void TFormKX::TlBtnExitClick() {
  close();
}

void TFormKX::closeEvent(QCloseEvent* event) {
  // A load in progress finishes first; the window closes right after it.
  if (FLoading) {
    FCloseRequested = true;
    // The window stays; OpenDrawingFile's cleanup calls close() again once the load is over.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TFormKX::EnableViewButtons() {
  // The buttons every shown picture has; previous view, layers and colour depend on the picture
  // and are set by the caller.
  for (QToolButton* b : {TlBtnPrint, TlBtnSave, TlBtnZInc, TlBtnZdec, TlBtnZReal}) b->setEnabled(true);
}

void TFormKX::DisableButtons() {
  // Every button that needs a picture; open and exit keep their state.
  for (QToolButton* b : {TlBtnClose, TlBtnPrint, TlBtnSave, TlBtnZInc, TlBtnZdec, TlBtnZReal, TlBtnZprev,
                         TlBtnLayer, TlBtnColor, TlBtnScal})
    b->setEnabled(false);
}

// At the start the message goes to the status text and repaint draws it at once, while the load
// keeps the event loop from running.
void TFormKX::vdPaintBoxProgress(TProgressStage Stage, int PercentDone, const std::string& Msg) {
  if (Stage == psStarting) {
    PnlSt->setText(QString::fromUtf8(Msg));
    PnlSt->repaint();
  }
  ProgressBarKX->setValue(PercentDone);
  // At the end the bar clears and the status shows FOpenPictFileName's file name in capitals, e.g.
  // map.dwg becomes MAP.DWG.
  if (Stage == psEnding) {
    ProgressBarKX->setValue(0);
    PnlSt->setText(QFileInfo(QString::fromStdString(FOpenPictFileName)).fileName().toUpper());
  }
}

// Handler for every scaling of the view: fitting turns off, no scale item stays marked and 1:1
// becomes available.
void TFormKX::vdPaintBoxScaling() {
  vdPaintBox->SetAlign(alNone);
  for (QAction* a : NSc) a->setChecked(false);
  TlBtnZReal->setEnabled(true);
}

// With a picture shown, sets the paint box to its own current position and size again each time
// the scroll box resizes.
void TFormKX::ScrollBoxResize() {
  if (!vdPaintBox->IsEmpty())
    vdPaintBox->SetBounds(vdPaintBox->Left(), vdPaintBox->Top(), vdPaintBox->Width(), vdPaintBox->Height());
}

// A double click on the size text fits a shown picture to the view again.
void TFormKX::PInfoDblClick() {
  if (vdPaintBox->IsEmpty()) return;
  vdPaintBoxScaling();
  vdPaintBox->SetAlign(alClient);
}

// ---------------------------------------------------------------------------------------------
// View commands

void TFormKX::TlBtnZIncClick() {
  // Zooms by 2 about the view centre, and by 0.5 for zoom out; either makes the previous view
  // available.
  vdPaintBox->ZoomAt(false, vdPaintBox->GetCenter(), 2);
  TlBtnZprev->setEnabled(true);
}

void TFormKX::TlBtnZdecClick() {
  vdPaintBox->ZoomAt(false, vdPaintBox->GetCenter(), 0.5);
  TlBtnZprev->setEnabled(true);
}

// true with factor 1 sets the 1:1 scale; the scale menu uses the same form with its own factor.
void TFormKX::TlBtnZRealClick() {
  vdPaintBox->ZoomAt(true, vdPaintBox->GetCenter(), 1);
  TlBtnZprev->setEnabled(true);
}

void TFormKX::TlBtnZprevClick() {
  vdPaintBox->ZoomPrevious();
}

// e.g. the 25% item zooms to a factor of 0.25 and is marked; 1:1 stays enabled unless the marked
// item is 100%.
void TFormKX::NSc10Click(QAction* item) {
  vdPaintBox->ZoomAt(true, vdPaintBox->GetCenter(), item->data().toInt() / 100.0);
  item->setChecked(true);
  TlBtnZReal->setEnabled(!NSc[3]->isChecked());
}

void TFormKX::PopMnuColorPopup() {
  const auto* drawing = dynamic_cast<const TvdDXFImage*>(vdPaintBox->Graphic());
  if (!drawing) return;
  // On opening the menu, marks the item of the current mode (0 default, 1 black, 2 grey); any
  // other value leaves the marks as they were.
  switch (drawing->FColorMode) {
    case 0:
      NColNormal->setChecked(true);
      NColBlack->setChecked(false);
      NColGray->setChecked(false);
      break;
    case 1:
      NColNormal->setChecked(false);
      NColBlack->setChecked(true);
      NColGray->setChecked(false);
      break;
    case 2:
      NColNormal->setChecked(false);
      NColBlack->setChecked(false);
      NColGray->setChecked(true);
      break;
    default:
      break;
  }
}

// Nothing happens when no picture is shown or the picture is not a drawing.
void TFormKX::SetColorMode(int Mode) {
  if (vdPaintBox->IsEmpty()) return;
  if (auto* drawing = dynamic_cast<TvdDXFImage*>(vdPaintBox->Graphic()))
    drawing->SetColorMode(static_cast<std::uint8_t>(Mode));
}

void TFormKX::NColGrayClick() {
  SetColorMode(2);
}
void TFormKX::NColBlackClick() {
  SetColorMode(1);
}
void TFormKX::NColNormalClick() {
  SetColorMode(0);
}

void TFormKX::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  // CancelTracking runs for every key that reaches here, escape included, and escape closes even
  // with no picture.
  vdPaintBox->CancelTracking();
  if (Key == VK_ESCAPE) {
    close();
    return;
  }
  // Only control and the keypad flag may be held: shift, alt or any pressed mouse button makes the
  // key do nothing.
  const Qt::KeyboardModifiers others = Modifiers & ~(Qt::ControlModifier | Qt::KeypadModifier);
  if (vdPaintBox->IsEmpty() || others != Qt::NoModifier || Buttons != Qt::NoButton) return;
  const bool ctrl = Modifiers & Qt::ControlModifier;
  auto scroll = [this](Qt::Orientation o, int code) { ScrollBox->ScrollMessage(o, code); };
  using B = TvdScrollBox;
  // With control, page keys jump to the top or bottom and arrows scroll a page; home and end go to
  // the left or right edge, and with control also to the top or bottom.
  switch (Key) {
    case VK_PRIOR:
      scroll(Qt::Vertical, ctrl ? B::SB_TOP : B::SB_PAGEUP);
      break;
    case VK_NEXT:
      scroll(Qt::Vertical, ctrl ? B::SB_BOTTOM : B::SB_PAGEDOWN);
      break;
    case VK_END:
      scroll(Qt::Horizontal, B::SB_BOTTOM);
      if (ctrl) scroll(Qt::Vertical, B::SB_BOTTOM);
      break;
    case VK_HOME:
      scroll(Qt::Horizontal, B::SB_TOP);
      if (ctrl) scroll(Qt::Vertical, B::SB_TOP);
      break;
    case VK_LEFT:
      scroll(Qt::Horizontal, ctrl ? B::SB_PAGEUP : B::SB_LINEUP);
      break;
    case VK_UP:
      scroll(Qt::Vertical, ctrl ? B::SB_PAGEUP : B::SB_LINEUP);
      break;
    case VK_RIGHT:
      scroll(Qt::Horizontal, ctrl ? B::SB_PAGEDOWN : B::SB_LINEDOWN);
      break;
    case VK_DOWN:
      scroll(Qt::Vertical, ctrl ? B::SB_PAGEDOWN : B::SB_LINEDOWN);
      break;
    case VK_MULTIPLY:
      TlBtnZRealClick();
      break;
    case VK_ADD:
      TlBtnZIncClick();
      break;
    case VK_SUBTRACT:
      TlBtnZdecClick();
      break;
    default:
      break;
  }
}

// Zooms about the cursor by 1.2 for a notch away from the user and 0.8 for one towards; returns
// false when nothing is shown.
bool TFormKX::FormMouseWheel(bool Down, QPoint ScreenPos) {
  if (vdPaintBox->IsEmpty()) return false;
  // ZoomAt takes the point in viewport coordinates.
  const QPoint p = ScrollBox->viewport()->mapFromGlobal(ScreenPos);
  vdPaintBox->ZoomAt(false, TPoint{p.x(), p.y()}, Down ? 0.8 : 1.2);
  return true;
}

bool TFormKX::eventFilter(QObject* watched, QEvent* event) {
  // The double click on the size text is consumed here.
  if (watched == PInfo && event->type() == QEvent::MouseButtonDblClick) {
    PInfoDblClick();
    return true;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::Wheel) return false;
  // The window sees its keys and the wheel before its controls do; dialogs keep their own.
  auto* widget = qobject_cast<QWidget*>(watched);
  // Events of objects that are not widgets, or of other windows, pass untouched.
  if (!widget || widget->window() != this) return false;
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int vk = VirtualKey(*key);
    // Keys without a code reach their widget as usual.
    if (vk == 0) return false;
    FormKeyDown(vk, key->modifiers(), QGuiApplication::mouseButtons());
    return true;
  }
  auto* wheel = static_cast<QWheelEvent*>(event);
  // One zoom step per notch; touchpads send many small steps that add up to one.
  FWheelDelta += wheel->angleDelta().y();
  // With nothing shown the sum is dropped, so no stored part of a notch zooms a picture opened
  // later, and the event goes on to its widget.
  if (vdPaintBox->IsEmpty()) {
    FWheelDelta = 0;
    return false;
  }
  const QPoint pos = wheel->globalPosition().toPoint();
  while (FWheelDelta >= 120) {
    FWheelDelta -= 120;
    FormMouseWheel(false, pos);
  }
  while (FWheelDelta <= -120) {
    FWheelDelta += 120;
    FormMouseWheel(true, pos);
  }
  // Consumed even when less than a notch has gathered, so the wheel never scrolls the view.
  return true;
}

// ---------------------------------------------------------------------------------------------
// Output commands

void TFormKX::TlBtnPrintClick() {
  TGraphic* g = vdPaintBox->Graphic();
  // Printing reads the graphic, so it is refused while a load may replace it.
  if (!g || FLoading) return;
  Guarded([&] {
    TPrinter printer;
    PreparePrinter(printer, *g);
    QPrintDialog dialog(&printer.QtPrinter(), this);
    dialog.setObjectName("PrintDialog");
    // Cancelling the dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    PrintFitted(printer, *g);
  });
}

void TFormKX::TlBtnSaveClick() {
  if (vdPaintBox->IsEmpty() || FLoading) return;
  Guarded([&] { SavePicture(this, *vdPaintBox); });
}

void TFormKX::TlBtnLayerClick() {
  // The layer list needs a drawing; CurrentDrawing is null for any other picture.
  if (!CurrentDrawing || FLoading) return;
  Guarded([&] { ShowLayerList(CurrentDrawing, vdPaintBox); });
}
