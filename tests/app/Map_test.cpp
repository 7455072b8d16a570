// The main window over the built-in map: button states, opening files, zoom presets and colour modes,
// keys and wheel, saving, and memory held across reopenings.
#include "app/Map.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <fstream>

#include "app/Output.h"
#include "platform/Graphic.h"
#include "platform/SlabPool.h"
#include "render/DXFImage.h"
#include "support/WidgetMain.h"
#include "viewer/ScrollBox.h"
#include "viewer/VDImage.h"

namespace {

const QString StatusMapName = QStringLiteral("        Norvel.map");

// The main window over a map, with its temporary folder of its own and its error boxes collected.
struct Window {
  QTemporaryDir Temp;
  QStringList Errors;
  std::unique_ptr<TFormKX> Form;

  explicit Window(const QString& map = QStringLiteral(NORVEL_MAP_FILE), const std::string& argument = {}) {
    setenv("TMPDIR", Temp.path().toLocal8Bit().constData(), 1);
    // Each Window points the static reporter at its own Errors, so a second Window made while the
    // first lives takes the errors over until its destructor clears the reporter.
    TFormKX::ErrorReporter = [this](QWidget*, const QString& m) { Errors << m; };
    Form = std::make_unique<TFormKX>();
    Form->SetMapSource(map);
    Form->SetArgumentFile(argument);
    Form->resize(800, 600);
    Form->show();
    // Settle must run before any test looks at the form: the map and any argument file load only
    // once the start-up commands have run.
    Settle();
  }
  ~Window() {
    // The form is destroyed before the reporter and TMPDIR are cleared, so anything it reports or
    // writes while closing still lands in this Window.
    Form.reset();
    TFormKX::ErrorReporter = nullptr;
    unsetenv("TMPDIR");
  }
  // Lets the start-up commands run to their end.
  void Settle() {
    // Fifty 5 ms waits (about a quarter of a second) let queued start-up work begin before the
    // wait for Loading to turn false.
    for (int i = 0; i < 50; ++i) QTest::qWait(5);
    // qWaitFor gives up after its default timeout; the expectation then fails instead of hanging
    // the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->Loading(); }));
  }
  TFormKX& F() { return *Form; }
  // Hidden is included so that dot-files the form leaves in the temporary folder count too.
  QStringList TempFiles() const { return QDir(Temp.path()).entryList(QDir::Files | QDir::Hidden); }
};

// Print, Save, zoom in/out/1:1, Previous, Layers, Colour, Scale.
struct Buttons {
  // The fields follow the order of the brace lists passed to ExpectButtons; Zoom stands for all
  // three zoom buttons at once.
  bool Print, Save, Zoom, Previous, Layers, Colour, Scale;
};

void ExpectButtons(TFormKX& f, Buttons b, const char* state) {
  SCOPED_TRACE(state);
  // Open and Exit are enabled in every state, and Close is never visible.
  EXPECT_TRUE(f.TlBtnOpen->isEnabled());
  EXPECT_TRUE(f.TlBtnExit->isEnabled());
  EXPECT_FALSE(f.TlBtnClose->isVisible());
  EXPECT_EQ(f.TlBtnPrint->isEnabled(), b.Print);
  EXPECT_EQ(f.TlBtnSave->isEnabled(), b.Save);
  EXPECT_EQ(f.TlBtnZInc->isEnabled(), b.Zoom);
  EXPECT_EQ(f.TlBtnZdec->isEnabled(), b.Zoom);
  EXPECT_EQ(f.TlBtnZReal->isEnabled(), b.Zoom);
  EXPECT_EQ(f.TlBtnZprev->isEnabled(), b.Previous);
  EXPECT_EQ(f.TlBtnLayer->isEnabled(), b.Layers);
  EXPECT_EQ(f.TlBtnColor->isEnabled(), b.Colour);
  EXPECT_EQ(f.TlBtnScal->isEnabled(), b.Scale);
}

// The file is always named picture.bmp, so a second call for the same folder overwrites the first.
std::string WriteBitmap(const QTemporaryDir& dir, int w, int h) {
  const std::string file = dir.filePath("picture.bmp").toStdString();
  TBitmap(w, h).SaveToFile(file);
  return file;
}

TEST(MapWindowTest, StartsWithTheMapFittedAndNoTemporaryFileLeft) {
  Window w;
  TFormKX& f = w.F();
  ASSERT_TRUE(w.Errors.isEmpty()) << w.Errors.join("\n").toStdString();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Карта г.Норвел"));
  ASSERT_NE(f.vdPaintBox->Graphic(), nullptr);
  EXPECT_NE(dynamic_cast<TvdDXFImage*>(f.vdPaintBox->Graphic()), nullptr);
  EXPECT_EQ(CurrentDrawing, f.vdPaintBox->Graphic());
  EXPECT_EQ(f.PnlSt->text(), StatusMapName);
  const TGraphic& g = *f.vdPaintBox->Graphic();
  // PInfo shows the height first: a 300 × 200 bitmap reads "200x300", as the bitmap case below
  // checks.
  EXPECT_EQ(f.PInfo->text(), QString("%1x%2").arg(g.Height()).arg(g.Width()));
  EXPECT_EQ(f.ProgressBarKX->value(), 0);
  ExpectButtons(f, {true, true, true, false, true, true, true}, "after the map");
  // Fitted: one side fills the view, the other is centred.
  EXPECT_EQ(f.vdPaintBox->Align(), alClient);
  const int cw = f.ScrollBox->ClientWidth(), ch = f.ScrollBox->ClientHeight();
  const TRect b = f.vdPaintBox->BoundsRect();
  // Fitting keeps the aspect, so one side fills the client area from 0 and the other is centred.
  // For example, with cw 780, ch 560 and a control of 780 × 400, Left is (780 − 780) / 2 = 0 and
  // Top is (560 − 400) / 2 = 80.
  EXPECT_TRUE((b.Right - b.Left == cw && b.Left == 0) || (b.Bottom - b.Top == ch && b.Top == 0));
  EXPECT_EQ(b.Left, (cw - (b.Right - b.Left)) / 2);
  EXPECT_EQ(b.Top, (ch - (b.Bottom - b.Top)) / 2);
  // Loading the map may use temporary files, but none may remain once it has settled.
  EXPECT_TRUE(w.TempFiles().isEmpty()) << w.TempFiles().join(",").toStdString();
}

TEST(MapWindowTest, ButtonStatesFollowWhatIsShown) {
  Window w;
  TFormKX& f = w.F();
  f.TlBtnZIncClick();
  ExpectButtons(f, {true, true, true, true, true, true, true}, "after zooming");
  f.TlBtnCloseClick();
  ExpectButtons(f, {false, false, false, false, false, false, false}, "after Close");
  EXPECT_EQ(CurrentDrawing, nullptr);
  EXPECT_EQ(f.PnlSt->text(), QString());
  EXPECT_TRUE(f.vdPaintBox->IsEmpty());

  QTemporaryDir pictures;
  f.OpenDrawingFile(WriteBitmap(pictures, 300, 200));
  // A plain bitmap can be printed and zoomed, but Save, Layers and Colour stay off, and
  // CurrentDrawing stays null because only a drawing sets it.
  ExpectButtons(f, {true, false, true, false, false, false, true}, "after a bitmap");
  EXPECT_EQ(f.PInfo->text(), QStringLiteral("200x300"));
  EXPECT_EQ(CurrentDrawing, nullptr);

  // Open brings the map back from the program, zoom history and colours afresh.
  f.TlBtnOpenClick();
  // Open reloads the built-in map even after a bitmap was shown, with Previous off again because
  // the zoom history starts empty.
  ExpectButtons(f, {true, true, true, false, true, true, true}, "after Open");
  EXPECT_EQ(f.vdPaintBox->HistoryDepth(), 0);
  EXPECT_TRUE(w.TempFiles().isEmpty());
}

TEST(MapWindowTest, ArgumentFileOpensOnceAfterTheMap) {
  QTemporaryDir dir;
  const std::string bitmap = WriteBitmap(dir, 320, 240);
  Window w(QStringLiteral(NORVEL_MAP_FILE), bitmap);
  TFormKX& f = w.F();
  ASSERT_NE(dynamic_cast<TBitmap*>(f.vdPaintBox->Graphic()), nullptr);
  ExpectButtons(f, {true, false, true, false, false, false, true}, "after the argument bitmap");
  // Activating the window again keeps what the user did.
  f.TlBtnZIncClick();
  const TRect zoomed = f.vdPaintBox->BoundsRect();
  f.activateWindow();
  // The activation event is sent straight to the form and then settled; the bounds must stay the
  // zoomed ones, so activating does not load the argument file again.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&f, &activate);
  w.Settle();
  EXPECT_EQ(f.vdPaintBox->BoundsRect(), zoomed);

  // A file that cannot be read is reported once; the map stays.
  Window bad(QStringLiteral(NORVEL_MAP_FILE), dir.filePath("missing.dxf").toStdString());
  EXPECT_EQ(bad.Errors.size(), 1);
  EXPECT_NE(dynamic_cast<TvdDXFImage*>(bad.F().vdPaintBox->Graphic()), nullptr);
  EXPECT_EQ(bad.F().PnlSt->text(), StatusMapName);
}

TEST(MapWindowTest, FailedLoadLeavesNoTemporaryFile) {
  QTemporaryDir dir;
  const QString garbage = dir.filePath("broken.bin");
  // The content is text that holds no drawing, so loading it fails, and the failure must leave no
  // temporary file and no loading state behind.
  std::ofstream(garbage.toStdString()) << "AC1015 but nothing a drawing needs";
  Window w(garbage);
  TFormKX& f = w.F();
  EXPECT_EQ(w.Errors.size(), 1);
  EXPECT_TRUE(f.vdPaintBox->IsEmpty());
  ExpectButtons(f, {false, false, false, false, false, false, false}, "after a failed load");
  EXPECT_EQ(f.ProgressBarKX->value(), 0);
  EXPECT_EQ(f.PInfo->text(), QString());
  EXPECT_TRUE(w.TempFiles().isEmpty()) << w.TempFiles().join(",").toStdString();
  EXPECT_FALSE(f.Loading());
  // Esc closes the program also with nothing loaded.
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_FALSE(f.isVisible());
}

TEST(MapWindowTest, PresetsAndTheirMarks) {
  Window w;
  TFormKX& f = w.F();
  ASSERT_NE(f.vdPaintBox->Graphic(), nullptr);
  const TGraphic& g = *f.vdPaintBox->Graphic();
  // The object name is checked first so that a reordered preset list fails here and not in the
  // size checks below.
  QAction* p100 = f.NSc[3];
  ASSERT_EQ(p100->objectName(), QStringLiteral("NSc100"));
  p100->trigger();
  EXPECT_EQ(f.vdPaintBox->Width(), g.Width());
  EXPECT_EQ(f.vdPaintBox->Height(), g.Height());
  EXPECT_TRUE(p100->isChecked());
  EXPECT_FALSE(f.TlBtnZReal->isEnabled());
  // Presets do not push onto the zoom history, so Previous stays off; 1:1 turns off only while the
  // 100% preset is current.
  EXPECT_FALSE(f.TlBtnZprev->isEnabled());  // presets do not enable Previous
  f.NSc[4]->trigger();
  // The next preset doubles the natural width, but the control never grows past MaxSide (32767).
  EXPECT_EQ(f.vdPaintBox->Width(), std::min(2 * g.Width(), TvdImage::MaxSide));
  EXPECT_TRUE(f.NSc[4]->isChecked());
  EXPECT_FALSE(p100->isChecked());
  EXPECT_TRUE(f.TlBtnZReal->isEnabled());
  // Any other zoom clears the marks.
  f.FormMouseWheel(false, f.ScrollBox->viewport()->mapToGlobal(QPoint(10, 10)));
  for (QAction* a : f.NSc) EXPECT_FALSE(a->isChecked());
  // Double-clicking the size panel fits the picture again.
  f.NSc[0]->trigger();
  // The double-click is built and sent by hand to PInfo; it must bring back client alignment and
  // clear the mark of the fit preset triggered just before.
  QMouseEvent dblClick(QEvent::MouseButtonDblClick, QPointF(5, 5), f.PInfo->mapToGlobal(QPointF(5, 5)),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.PInfo, &dblClick);
  EXPECT_EQ(f.vdPaintBox->Align(), alClient);
  EXPECT_FALSE(f.NSc[0]->isChecked());
  EXPECT_TRUE(f.vdPaintBox->Width() == f.ScrollBox->ClientWidth() ||
              f.vdPaintBox->Height() == f.ScrollBox->ClientHeight());
}

TEST(MapWindowTest, ColourModesAndTheirMarks) {
  Window w;
  TFormKX& f = w.F();
  auto* drawing = dynamic_cast<TvdDXFImage*>(f.vdPaintBox->Graphic());
  ASSERT_NE(drawing, nullptr);
  struct Case {
    // Each case holds the handler to call, the colour mode it must set and the action that must
    // then be the only one marked.
    void (TFormKX::*Click)();
    int Mode;
    QAction* TFormKX::*Marked;
  } cases[] = {{&TFormKX::NColBlackClick, 1, &TFormKX::NColBlack},
               {&TFormKX::NColGrayClick, 2, &TFormKX::NColGray},
               {&TFormKX::NColNormalClick, 0, &TFormKX::NColNormal}};
  for (const Case& c : cases) {
    (f.*c.Click)();
    EXPECT_EQ(drawing->FColorMode, c.Mode);
    // The popup handler sets the marks, so it runs before the marks are read.
    f.PopMnuColorPopup();
    for (QAction* a : {f.NColGray, f.NColBlack, f.NColNormal}) EXPECT_EQ(a->isChecked(), a == f.*c.Marked);
  }
  // Opening the map anew starts in the drawing's own colours.
  f.NColBlackClick();
  // Black is set first so that a reset of the mode by Open can be seen.
  f.TlBtnOpenClick();
  EXPECT_EQ(dynamic_cast<TvdDXFImage*>(f.vdPaintBox->Graphic())->FColorMode, 0);
}

TEST(MapWindowTest, KeysScrollAndZoom) {
  Window w;
  TFormKX& f = w.F();
  // Three zoom-ins make the control larger than the view both ways, so both scroll bars have room;
  // the largest positions are the control's size less the client size.
  for (int i = 0; i < 3; ++i) f.TlBtnZIncClick();
  TvdScrollBox& box = *f.ScrollBox;
  ASSERT_GT(f.vdPaintBox->Width(), box.ClientWidth());
  ASSERT_GT(f.vdPaintBox->Height(), box.ClientHeight());
  const int maxH = f.vdPaintBox->Width() - box.ClientWidth();
  const int maxV = f.vdPaintBox->Height() - box.ClientHeight();
  auto press = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&f, k, m); };
  auto at = [&](int h, int v) {
    EXPECT_EQ(box.HorzPosition(), h);
    EXPECT_EQ(box.VertPosition(), v);
    // The control moves opposite to the scroll bars: a horizontal position of h puts its left edge
    // at −h.
    EXPECT_EQ(f.vdPaintBox->Left(), -h);
    EXPECT_EQ(f.vdPaintBox->Top(), -v);
  };
  // Ctrl+Home and Ctrl+End reach both ends at once; Home and End without Ctrl move only
  // horizontally; Ctrl+PageUp moves only vertically, to the top.
  press(Qt::Key_Home, Qt::ControlModifier);
  at(0, 0);
  press(Qt::Key_End, Qt::ControlModifier);
  at(maxH, maxV);
  press(Qt::Key_Home);
  at(0, maxV);
  press(Qt::Key_PageUp, Qt::ControlModifier);
  at(0, 0);
  press(Qt::Key_End);
  at(maxH, 0);
  press(Qt::Key_Left);
  EXPECT_LT(box.HorzPosition(), maxH);
  // The step of a plain Left is measured first; Ctrl+Left must then move one page (the client
  // width) further.
  const int line = maxH - box.HorzPosition();
  press(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(maxH - box.HorzPosition(), line + box.ClientWidth());  // a page
  // Other modifiers do nothing.
  const TRect before = f.vdPaintBox->BoundsRect();
  press(Qt::Key_Down, Qt::ShiftModifier);
  press(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(f.vdPaintBox->BoundsRect(), before);
  // The keypad zooms.
  f.TlBtnCloseClick();
  f.TlBtnOpenClick();
  const int width = f.vdPaintBox->Width();
  // The keypad modifier is part of the key: keypad plus doubles the width and pushes onto the
  // history.
  press(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(f.vdPaintBox->Width(), 2 * width);
  EXPECT_TRUE(f.TlBtnZprev->isEnabled());
  press(Qt::Key_Minus, Qt::KeypadModifier);
  // Halving the doubled control keeps the picture's aspect: a side may round one pixel off.
  EXPECT_NEAR(f.vdPaintBox->Width(), width, 1);
  press(Qt::Key_Asterisk, Qt::KeypadModifier);
  // Keypad asterisk shows the picture at its natural width; Previous then returns to the fitted
  // width.
  EXPECT_EQ(f.vdPaintBox->Width(), f.vdPaintBox->Graphic()->Width());
  f.TlBtnZprevClick();
  EXPECT_NEAR(f.vdPaintBox->Width(), width, 1);
}

TEST(MapWindowTest, WheelZoomsAboutTheMouse) {
  Window w;
  TFormKX& f = w.F();
  f.TlBtnZIncClick();
  f.TlBtnZIncClick();
  QWidget* viewport = f.ScrollBox->viewport();
  // The mouse stands a third of the way across and a quarter of the way down, off centre, so a
  // zoom about the centre would fail the check.
  const QPoint mouse(viewport->width() / 3, viewport->height() / 4);
  // The point under the mouse as a share of the control's size; zooming about the mouse must leave
  // it unchanged.
  auto fraction = [&] {
    return QPointF(double(mouse.x() - f.vdPaintBox->Left()) / f.vdPaintBox->Width(),
                   double(mouse.y() - f.vdPaintBox->Top()) / f.vdPaintBox->Height());
  };
  const QPointF under = fraction();
  const int width = f.vdPaintBox->Width();
  const int depth = f.vdPaintBox->HistoryDepth();
  // An angle delta of 120 is one wheel notch and must zoom by 1.2 while adding one history entry.
  QWheelEvent up(QPointF(mouse), viewport->mapToGlobal(QPointF(mouse)), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &up);
  EXPECT_NEAR(f.vdPaintBox->Width(), width * 1.2, 1);
  EXPECT_EQ(f.vdPaintBox->HistoryDepth(), depth + 1);
  // The allowed error is one pixel of the zoomed control.
  EXPECT_NEAR(fraction().x(), under.x(), 1.0 / f.vdPaintBox->Width());
  EXPECT_NEAR(fraction().y(), under.y(), 1.0 / f.vdPaintBox->Height());
  // Half notches add up to one step.
  QWheelEvent half(QPointF(mouse), viewport->mapToGlobal(QPointF(mouse)), QPoint(), QPoint(0, -60),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  const int zoomed = f.vdPaintBox->Width();
  // Each −60 event is half a notch: the first changes nothing and the second completes one step,
  // which scales the width by 0.8.
  QApplication::sendEvent(viewport, &half);
  EXPECT_EQ(f.vdPaintBox->Width(), zoomed);
  QApplication::sendEvent(viewport, &half);
  EXPECT_NEAR(f.vdPaintBox->Width(), zoomed * 0.8, 1);
}

// Reads at most n bytes. A shorter file gives fewer bytes and a missing file gives an empty
// string, which the save cases below compare with an empty Magic.
std::string Head(const std::string& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(MapWindowTest, SavesTheWholePictureAtTheControlsSize) {
  Window w;
  TFormKX& f = w.F();
  QTemporaryDir out;
  const std::string bmp = out.filePath("fitted.bmp").toStdString();
  SaveShownPicture(*f.vdPaintBox, bmp, 1);
  TBitmap fitted;
  fitted.LoadFromFile(bmp);
  EXPECT_EQ(fitted.Width(), f.vdPaintBox->Width());
  EXPECT_EQ(fitted.Height(), f.vdPaintBox->Height());
  f.TlBtnZIncClick();
  f.TlBtnZIncClick();
  const std::string zoomed = out.filePath("zoomed.bmp").toStdString();
  SaveShownPicture(*f.vdPaintBox, zoomed, 1);
  TBitmap big;
  big.LoadFromFile(zoomed);
  // The control keeps the picture's aspect, so a zoomed side may round one pixel off.
  EXPECT_NEAR(big.Width(), std::min(4 * fitted.Width(), TvdImage::MaxSide), 1);

  // The content follows the filter, not the extension; a .wmf name is always a Windows metafile.
  struct Case {
    const char* Name;
    int Filter;
    std::string Magic;  // empty: nothing is written
  } cases[] = {{"a.bmp", 2, "\xFF\xD8\xFF"},
               {"b.jpg", 3, std::string("\x01\x00\x00\x00", 4)},
               {"c.emf", 4, ""},
               {"d.WMF", 1, "\xD7\xCD\xC6\x9A"}};
  // The view is fitted again, so the saves below use the fitted control size that the header
  // checks compare against.
  f.PInfoDblClick();
  for (const Case& c : cases) {
    const std::string file = out.filePath(c.Name).toStdString();
    SaveShownPicture(*f.vdPaintBox, file, c.Filter);
    EXPECT_EQ(Head(file, c.Magic.size()), c.Magic) << c.Name;
    // A file must exist exactly when the case expects magic bytes.
    EXPECT_EQ(QFile::exists(QString::fromStdString(file)), !c.Magic.empty()) << c.Name;
  }
  // The placeable header's box is the control's size at 96 units an inch.
  const std::string wmf = Head(out.filePath("d.WMF").toStdString(), 16);
  ASSERT_EQ(wmf.size(), 16u);
  // Reads an unsigned 16-bit word, least significant byte first.
  auto word = [&](int at) { return int(std::uint8_t(wmf[at])) | int(std::uint8_t(wmf[at + 1])) << 8; };
  // The box's right minus left (words 10 and 6) and bottom minus top (words 12 and 8) must equal
  // the control's size.
  EXPECT_EQ(word(10) - word(6), f.vdPaintBox->Width());
  EXPECT_EQ(word(12) - word(8), f.vdPaintBox->Height());
}

}  // namespace

// Closing a drawing gives its memory back: the map opened and shown ten times over holds no more
// than it did the second time (the first fills the caches of fonts and patterns).
TEST(MapWindowTest, ReopeningTheMapTenTimesHoldsNoMoreMemory) {
  Window w;
  TFormKX& f = w.F();
  // Held counts heap bytes in use, plus blocks mapped outside the heap, plus the slab pool's
  // bytes.
  const auto Held = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd + slabs::SlabBytes();
  };
  std::size_t Second = 0;
  for (int i = 1; i <= 10; ++i) {
    f.OpenDrawingFile(NORVEL_MAP_FILE);
    f.vdPaintBox->repaint();
    w.Settle();
    ASSERT_NE(dynamic_cast<TvdDXFImage*>(f.vdPaintBox->Graphic()), nullptr);
    // The second pass is the baseline, because the first fills the font and pattern caches.
    if (i == 2) Second = Held();
  }
  // A slab being cut from and the allocator's own bookkeeping may differ by a little.
  EXPECT_LE(Held(), Second + (std::size_t{256} << 10)) << "second " << Second;
  EXPECT_TRUE(w.Errors.isEmpty()) << w.Errors.join(",").toStdString();
}

NORVEL_WIDGET_TEST_MAIN()
