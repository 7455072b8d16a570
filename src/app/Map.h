#pragma once
// The main window: the tool bar, the view of the map in its scroll box, the status area and the
// progress bar; it opens the map that travels inside the program, and runs the view commands.
#include <QMainWindow>
#include <QString>
#include <functional>
#include <string>

#include "platform/Graphic.h"

class QLabel;
class QMenu;
class QActionGroup;
class QAction;
class QFrame;
class QProgressBar;
class QToolBar;
class QToolButton;
class TvdDXFImage;
class TvdImage;
class TvdScrollBox;

// The drawing the view shows, or none.
extern TvdDXFImage* CurrentDrawing;

class TFormKX : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFormKX(QWidget* parent = nullptr);
  ~TFormKX() override;

  // Shows an error to the user; a message box unless replaced (tests collect them instead).
  static inline std::function<void(QWidget*, const QString&)> ErrorReporter;

  // Where Open reads the map from: the embedded resource unless a test says otherwise.
  static constexpr const char* EmbeddedMap = ":/DWGFILE";
  void SetMapSource(const QString& source) { FMapSource = source; }
  // The file named on the command line, opened once after the embedded map.
  void SetArgumentFile(const std::string& fileName) { FArgumentFile = fileName; }

  // Commands.
  void TlBtnOpenClick();
  void TlBtnCloseClick();
  void TlBtnExitClick();
  void TlBtnPrintClick();
  void TlBtnSaveClick();
  void TlBtnLayerClick();
  void TlBtnZIncClick();
  void TlBtnZdecClick();
  void TlBtnZRealClick();
  void TlBtnZprevClick();
  void NSc10Click(QAction* item);
  void PopMnuColorPopup();
  void NColGrayClick();
  void NColBlackClick();
  void NColNormalClick();
  void PInfoDblClick();
  // Key codes and shift states as the window system gives them (see the key table).
  void FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);
  // Wheel towards the user (down) or away (up), at a position in screen coordinates.
  bool FormMouseWheel(bool Down, QPoint ScreenPos);

  void OpenDrawingFile(const std::string& fileName);
  // Empty when no picture is shown; the graphic's natural size otherwise.
  QString InfoText() const;

  // The widgets, for the commands and for tests.
  TvdImage* vdPaintBox = nullptr;
  TvdScrollBox* ScrollBox = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolButton* TlBtnOpen = nullptr;
  QToolButton* TlBtnClose = nullptr;
  QToolButton* TlBtnPrint = nullptr;
  QToolButton* TlBtnSave = nullptr;
  QToolButton* TlBtnZInc = nullptr;
  QToolButton* TlBtnZdec = nullptr;
  QToolButton* TlBtnZReal = nullptr;
  QToolButton* TlBtnZprev = nullptr;
  QToolButton* TlBtnLayer = nullptr;
  QToolButton* TlBtnScal = nullptr;
  QToolButton* TlBtnColor = nullptr;
  QToolButton* TlBtnExit = nullptr;
  QFrame* PKXM = nullptr;
  QFrame* PKXB = nullptr;
  QLabel* PnlSt = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* PInfo = nullptr;
  QProgressBar* ProgressBarKX = nullptr;
  QMenu* PopMnuColor = nullptr;
  QMenu* PopMnuScale = nullptr;
  QAction* NColGray = nullptr;
  QAction* NColBlack = nullptr;
  QAction* NColNormal = nullptr;
  QActionGroup* ScaleGroup = nullptr;
  QAction* NSc[7] = {};
  bool Loading() const { return FLoading; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWidgets();
  void BuildMenus();
  void FormCreate();
  void FormShow();
  void vdPaintBoxProgress(TProgressStage Stage, int PercentDone, const std::string& Msg);
  void vdPaintBoxScaling();
  void ScrollBoxResize();
  void EnableViewButtons();
  void DisableButtons();
  void SetColorMode(int Mode);
  // Runs a command; an error it raises is shown in a message box, as the platform's default
  // error report does.
  template <typename F>
  void Guarded(F&& command);
  void ShowError(const QString& message);

  QString FMapSource = EmbeddedMap;
  std::string FArgumentFile;
  std::string FOpenPictFileName;  // the command-line file, as the open dialog would hold it
  std::string FOpenPictFilter;
  bool FShown = false;
  bool FLoading = false;
  bool FCloseRequested = false;
  int FWheelDelta = 0;
};
