// The layer list dialog on a small three-layer drawing: marks, toggles applied at once, Escape, OK and
// double click, a layer the file switched off, and where the dialog reopens.
#include "app/fLayers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <functional>
#include <sstream>

#include "database/DXFConv.h"
#include "platform/Graphic.h"
#include "render/DXFImage.h"

namespace {

// Three layers: "0", "Roads" in red, and "Water" in blue that the file switched off; a line on each.
std::string LayeredDrawing() {
  std::ostringstream s;
  auto layer = [&](const char* name, int color) {
    s << "0\nLAYER\n2\n" << name << "\n70\n0\n62\n" << color << "\n6\nCONTINUOUS\n";
  };
  auto line = [&](const char* layerName, int y) {
    s << "0\nLINE\n8\n" << layerName << "\n10\n0\n20\n" << y << "\n11\n100\n21\n" << y << "\n";
  };
  s << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n3\n";
  layer("0", 7);
  layer("Roads", 1);
  layer("Water", -5);
  s << "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  line("0", 0);
  line("Roads", 20);
  line("Water", 10);  // inside the extents of the layers that are on
  s << "0\nENDSEC\n0\nEOF\n";
  return s.str();
}

struct Fixture {
  QTemporaryDir Dir;
  TvdDXFImage Graphic;
  QWidget View;
  int Repaints = 0;

  Fixture() {
    RegisterDrawingFormats();
    const std::string file = Dir.filePath("layers.dxf").toStdString();
    std::ofstream(file) << LayeredDrawing();
    Graphic.LoadFromFile(file);
  }
  TvdDXFLayer* Layer(int i) { return static_cast<TvdDXFLayer*>(Graphic.Converter()->LayerAt(i)); }
  std::vector<int> Flags() {
    std::vector<int> f;
    for (int i = 0; i < Graphic.Converter()->SectionCount(4); ++i) f.push_back(Layer(i)->FFlags);
    return f;
  }
  // Pixels of a colour in a picture of the drawing.
  int Pixels(TColor color) {
    auto bitmap = DrawToBitmap(Graphic, 200, 100);
    int n = 0;
    for (int y = 0; y < bitmap->Height(); ++y)
      for (int x = 0; x < bitmap->Width(); ++x) n += bitmap->GetPixel(x, y) == color;
    return n;
  }
  // Opens the dialog, lets Act work on it once it shows, and returns ShowLayerList's result.
  bool Run(const std::function<void(TfmLayers&)>& Act) {
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TfmLayers*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      Act(*dialog);
    });
    return ShowLayerList(&Graphic, &View);
  }
};

void Check(TfmLayers& d, int item, bool on) {
  d.clbLayers->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

constexpr TColor Red = 0x0000FF;
constexpr TColor Blue = 0xFF0000;

TEST(LayerListTest, ListsLayersWithTheirMarks) {
  Fixture f;
  ASSERT_EQ(f.Graphic.Converter()->SectionCount(4), 3);
  std::vector<std::pair<std::string, bool>> shown;
  f.Run([&](TfmLayers& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Список слоев"));
    EXPECT_EQ(d.clbLayers->currentRow(), 0);
    for (int i = 0; i < d.clbLayers->count(); ++i)
      shown.emplace_back(d.clbLayers->item(i)->text().toStdString(),
                         d.clbLayers->item(i)->checkState() == Qt::Checked);
    d.done(QDialog::Accepted);
  });
  const std::vector<std::pair<std::string, bool>> expected{{"0", true}, {"Roads", true}, {"Water", false}};
  EXPECT_EQ(shown, expected);
}

TEST(LayerListTest, TogglesApplyAtOnceAndEscapeRestores) {
  Fixture f;
  const std::vector<int> before = f.Flags();
  ASSERT_GT(f.Pixels(Red), 0);
  int redWhileOpen = -1;
  const bool ok = f.Run([&](TfmLayers& d) {
    Check(d, 1, false);
    EXPECT_EQ(f.Layer(1)->FFlags & 1, 1);
    redWhileOpen = f.Pixels(Red);
    Key(&d, Qt::Key_Escape);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(redWhileOpen, 0);
  EXPECT_EQ(f.Flags(), before);
  EXPECT_GT(f.Pixels(Red), 0);
}

TEST(LayerListTest, OkKeepsTheToggledStateForTheNextOpening) {
  Fixture f;
  EXPECT_TRUE(f.Run([&](TfmLayers& d) {
    Check(d, 0, false);
    Check(d, 1, false);
    Key(d.clbLayers, Qt::Key_Return);
  }));
  EXPECT_EQ(f.Flags()[0] & 1, 1);
  EXPECT_EQ(f.Flags()[1] & 1, 1);
  std::vector<bool> marks;
  f.Run([&](TfmLayers& d) {
    for (int i = 0; i < d.clbLayers->count(); ++i)
      marks.push_back(d.clbLayers->item(i)->checkState() == Qt::Checked);
    d.done(QDialog::Accepted);
  });
  EXPECT_EQ(marks, (std::vector<bool>{false, false, false}));
}

TEST(LayerListTest, DoubleClickClearsOnlyTheMarks) {
  Fixture f;
  const std::vector<int> before = f.Flags();
  f.Run([&](TfmLayers& d) {
    d.clbLayersDblClick();
    for (int i = 0; i < d.clbLayers->count(); ++i)
      EXPECT_EQ(d.clbLayers->item(i)->checkState(), Qt::Unchecked);
    d.done(QDialog::Accepted);
  });
  EXPECT_EQ(f.Flags(), before);
  // A toggle after it applies every mark: only the layer just marked stays shown.
  f.Run([&](TfmLayers& d) {
    d.clbLayersDblClick();
    Check(d, 1, true);
    d.done(QDialog::Accepted);
  });
  EXPECT_EQ(f.Flags()[0] & 1, 1);
  EXPECT_EQ(f.Flags()[1] & 1, 0);
  EXPECT_EQ(f.Flags()[2] & 1, 1);
}

// A layer switched off in the file shows its entities, in its own colour, once the user turns it on.
TEST(LayerListTest, LayerOffInTheFileCanBeShown) {
  Fixture f;
  EXPECT_EQ(f.Pixels(Blue), 0);
  f.Run([&](TfmLayers& d) {
    Check(d, 2, true);
    EXPECT_GT(f.Pixels(Blue), 0);
    Check(d, 2, false);
    EXPECT_EQ(f.Pixels(Blue), 0);
    Check(d, 2, true);
    d.done(QDialog::Accepted);
  });
  EXPECT_GT(f.Pixels(Blue), 0);
}

TEST(LayerListTest, ReopensWhereItWasClosed) {
  Fixture f;
  f.Run([&](TfmLayers& d) {
    EXPECT_GE(d.width(), 200);
    EXPECT_GE(d.height(), 200);
    d.setGeometry(120, 90, 260, 340);
    d.done(QDialog::Rejected);
  });
  QRect reopened;
  f.Run([&](TfmLayers& d) {
    reopened = d.geometry();
    d.done(QDialog::Rejected);
  });
  EXPECT_EQ(reopened, QRect(120, 90, 260, 340));
  EXPECT_EQ(LayerListBounds, QRect(120, 90, 260, 340));
  EXPECT_FALSE(ShowLayerList(nullptr, &f.View));
}

}  // namespace
