// The map's generator: a seeded random source of its own, geometry helpers, and the tables, symbol blocks
// and each part of the town drawn in turn, down to the paper sheet.
#include "NorvelMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace dwgw;

constexpr double Pi = std::numbers::pi;

// A small generator of our own, so that the map does not depend on a library's distributions.
class TRandom {
 public:
  explicit TRandom(std::uint64_t Seed) : FState(Seed) {}
  // Each call adds a fixed odd constant to the state and mixes the sum with the splitmix64 steps,
  // so a given seed always yields the same sequence and the map comes out the same on every run.
  std::uint64_t Next() {
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits scaled by 2^-53 make a fraction in [0, 1), so the result lies in [A, B).
  double Uniform(double A, double B) { return A + (B - A) * static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Inclusive at both ends: Int(2, 12) takes Next() modulo 11 and returns a value from 2 to 12.
  int Int(int A, int B) { return A + static_cast<int>(Next() % static_cast<std::uint64_t>(B - A + 1)); }
  bool Chance(double P) { return Uniform(0, 1) < P; }

 private:
  std::uint64_t FState;
};

Vec2 operator+(Vec2 A, Vec2 B) {
  return {A.X + B.X, A.Y + B.Y};
}
Vec2 operator-(Vec2 A, Vec2 B) {
  return {A.X - B.X, A.Y - B.Y};
}
Vec2 operator*(Vec2 A, double K) {
  return {A.X * K, A.Y * K};
}
double Length(Vec2 A) {
  return std::hypot(A.X, A.Y);
}
// A zero-length vector has no direction; it yields (1, 0) instead of a division by zero.
Vec2 Unit(Vec2 A) {
  const double l = Length(A);
  return l > 0 ? A * (1 / l) : Vec2{1, 0};
}
// Turns A a quarter turn counter-clockwise, so for an edge of a counter-clockwise outline the
// result points inwards.
Vec2 Left(Vec2 A) {
  return {-A.Y, A.X};
}
Vec3 V3(Vec2 A, double Z = 0) {
  return {A.X, A.Y, Z};
}
// Snaps a coordinate to the millimetre, as a surveyed drawing would have it.
double Mm(double V) {
  // Rounds to three decimals: 1.23456 becomes round(1234.56) / 1000 = 1.235.
  return std::round(V * 1000) / 1000;
}
Vec2 Mm(Vec2 A) {
  return {Mm(A.X), Mm(A.Y)};
}

// A point of a clamped B-spline at parameter T (de Boor's algorithm).
Vec2 SplinePoint(const Spline& S, double T) {
  const std::vector<double>& k = S.Knots;
  const int p = S.Degree;
  const int last = static_cast<int>(S.Control.size()) - 1;
  // Finds the knot span that holds T: the last span whose knot is at most T, capped at the last
  // control point so that T at the end still uses the final span.
  int span = p;
  while (span < last && k[static_cast<std::size_t>(span + 1)] <= T) ++span;
  std::vector<Vec2> d;
  for (int j = 0; j <= p; ++j) {
    const Vec3& c = S.Control[static_cast<std::size_t>(span - p + j)];
    d.push_back({c.X, c.Y});
  }
  // Each round blends neighbouring points by where T lies within their knot interval; after Degree
  // rounds d[p] is the curve point, and an empty interval from repeated knots gives a weight of 0.
  for (int r = 1; r <= p; ++r)
    for (int j = p; j >= r; --j) {
      const double lo = k[static_cast<std::size_t>(span - p + j)];
      const double hi = k[static_cast<std::size_t>(span + 1 + j - r)];
      const double a = hi > lo ? (T - lo) / (hi - lo) : 0;
      d[static_cast<std::size_t>(j)] =
          d[static_cast<std::size_t>(j - 1)] * (1 - a) + d[static_cast<std::size_t>(j)] * a;
    }
  return d[static_cast<std::size_t>(p)];
}

// A text angle that reads from left to right.
double Readable(double Angle) {
  while (Angle > Pi / 2) Angle -= Pi;
  while (Angle < -Pi / 2) Angle += Pi;
  // The result lies within ±π/2: an angle of 2.0 becomes 2.0 − π ≈ −1.14, the same line turned
  // round, so text is never upside down.
  return Angle;
}

// Intersection of the lines P + t U and Q + s V.
Vec2 Intersect(Vec2 P, Vec2 U, Vec2 Q, Vec2 V) {
  // d is the cross product of the two directions; for parallel lines (|d| below 1e-12) there is no
  // single crossing and P is returned.
  const double d = U.X * V.Y - U.Y * V.X;
  if (std::fabs(d) < 1e-12) return P;
  const double t = ((Q.X - P.X) * V.Y - (Q.Y - P.Y) * V.X) / d;
  return P + U * t;
}

// A convex quadrilateral (counter-clockwise) moved inwards by Inset[k] along edge k.
std::vector<Vec2> InsetQuad(const std::vector<Vec2>& Q, const double Inset[4]) {
  // Each edge k is shifted by Inset[k] along its left normal, which points inwards for a
  // counter-clockwise outline.
  std::vector<Vec2> p(4), u(4);
  for (int k = 0; k < 4; ++k) {
    u[k] = Unit(Q[(k + 1) % 4] - Q[k]);
    p[k] = Q[k] + Left(u[k]) * Inset[k];
  }
  std::vector<Vec2> out(4);
  // Corner k of the result is where the shifted previous edge, (k + 3) mod 4, meets shifted edge
  // k.
  for (int k = 0; k < 4; ++k) out[k] = Intersect(p[(k + 3) % 4], u[(k + 3) % 4], p[k], u[k]);
  return out;
}

// A name pool that RowName and ColumnName index modulo its length, so every row and column gets a
// name however many there are.
const char* const StreetNames[] = {
    "ул. Садовая",    "ул. Лесная",     "ул. Речная",    "ул. Школьная",  "ул. Мира",       "ул. Гагарина",
    "ул. Пушкина",    "ул. Чехова",     "ул. Полевая",   "ул. Заводская", "ул. Молодёжная", "ул. Луговая",
    "ул. Озёрная",    "ул. Сиреневая",  "ул. Берёзовая", "ул. Кленовая",  "ул. Рябиновая",  "ул. Вокзальная",
    "ул. Торговая",   "ул. Мельничная", "ул. Гончарная", "ул. Кузнечная", "ул. Ткацкая",    "ул. Северная",
    "ул. Южная",      "ул. Восточная",  "ул. Западная",  "ул. Солнечная", "ул. Звёздная",   "ул. Липовая",
    "ул. Каштановая", "ул. Рыбацкая",   "ул. Почтовая",  "ул. Овражная",  "ул. Вишнёвая",   "ул. Тополиная",
    "ул. Парковая",   "ул. Цветочная",  "ул. Хлебная",   "ул. Соборная",  "ул. Крепостная", "ул. Песчаная",
    "ул. Тихая",      "ул. Ясная",      "ул. Дубовая",
};
const char* const AvenueNames[] = {
    "пр. Норвельский",   "пр. Победы",      "пр. Строителей",      "пр. Космонавтов",
    "пр. Ленинградский", "пр. Октябрьский", "пр. Университетский", "пр. Речной",
    "пр. Металлургов",   "пр. Энтузиастов", "пр. Первомайский",    "пр. Северный",
};
// Each entry is a district's name and its smaller second line; DistrictNames places them in order,
// and its static_assert keeps the count equal to its places.
const char* const Districts[][2] = {
    {"ЦЕНТРАЛЬНЫЙ", "район"},
    {"ЗАРЕЧНЫЙ", "район"},
    {"СТАРЫЙ ГОРОД", "исторический центр"},
    {"ВОКЗАЛЬНЫЙ", "район"},
    {"СОСНОВКА", "микрорайон"},
    {"НАБЕРЕЖНЫЙ", "район"},
    {"ЮЖНЫЙ", "район"},
    {"ПРОМЗОНА", "промышленная зона"},
    {"НОВОСЁЛОВО", "микрорайон"},
};
// Metro takes these in order, one per station insert, and places eight stations.
const char* const Stations[] = {"Площадь Мира", "Речной вокзал", "Университет", "Сосновка",
                                "Заречная",     "Театральная",   "Рынок",       "Стадион"};

// Builds the whole drawing in D; every part draws from the single random source R in the order Run
// calls it, so changing that order or adding a draw changes everything drawn after it.
class TMap {
 public:
  Drawing D;
  TRandom R{20261213};

  // With 22 columns of 240 and 17 rows of 210 the town spans 5280 by 3570 from Origin.
  static constexpr int Columns = 22, Rows = 17;  // street lines across and up the town
  static constexpr double CellX = 240, CellY = 210;
  static constexpr double Width = Columns * CellX, Height = Rows * CellY;
  // The town's south-west corner: the paper sheet, which this reader family shows in model space
  // too, then sits beside the town as its title block instead of over it.
  static constexpr Vec2 Origin{640, 480};

  // Street crossings stored row by row: Node(I, J) is element J * 23 + I, and Run fills all of
  // them before any part of the town is drawn.
  std::vector<Vec2> Nodes;  // (Columns + 1) x (Rows + 1)
  Vec2& Node(int I, int J) { return Nodes[static_cast<std::size_t>(J * (Columns + 1) + I)]; }

  // Layer names in the drawing's code page.
  std::string LBlocks, LBuildings, LStreets, LAvenues, LNames, LNumbers, LWater, LRiver, LParks, LTrees,
      LRail, LBridges, LRelief, LSurvey, LGrid, LDistricts, LTransport, LScale, LFrame;

  void Run();

 private:
  // The river's centre line as two sine waves over x, about 1760 north of the origin; RiverHalf
  // gives its half-width, from 34 to 62.
  static double RiverY(double X) {
    return Origin.Y + 1760 + 230 * std::sin(X / 950 + 0.4) + 80 * std::sin(X / 330 + 2.0);
  }
  static double RiverHalf(double X) { return 48 + 14 * std::sin(X / 520); }
  // The railway's line, 3020 north of the origin with a gentle wave of 60, near the town's
  // northern edge.
  static double RailY(double X) { return Origin.Y + 3020 + 60 * std::sin(X / 700 + 1.0); }
  // Measures only vertically at P's x, so it is true within the river's half-width plus Margin of
  // the centre line above or below P.
  bool NearRiver(Vec2 P, double Margin) const {
    return std::fabs(P.Y - RiverY(P.X)) < RiverHalf(P.X) + Margin;
  }
  bool NearRail(Vec2 P, double Margin) const { return std::fabs(P.Y - RailY(P.X)) < Margin; }
  static Vec2 HillCentre() { return Origin + Vec2{4350, 520}; }
  bool OnHill(Vec2 P) const { return Length(P - HillCentre()) < 560; }
  // Every fourth row and column, counting from 0, is an avenue: drawn wider and named from the
  // avenue pool.
  static bool Avenue(int K) { return K % 4 == 0; }
  // Street names, in UTF-8: rows run east-west, columns north-south.
  static std::string RowName(int J) {
    // Row 8 is an avenue and takes AvenueNames[2]; row 5 takes StreetNames[5].
    return Avenue(J) ? AvenueNames[static_cast<std::size_t>(J / 4) % std::size(AvenueNames)]
                     : StreetNames[static_cast<std::size_t>(J) % std::size(StreetNames)];
  }
  // Columns use shifted indices, 6 into the avenues and 20 into the streets, so a column mostly
  // differs from the row of the same number; column 3 takes StreetNames[23].
  static std::string ColumnName(int I) {
    return Avenue(I) ? AvenueNames[static_cast<std::size_t>(I / 4 + 6) % std::size(AvenueNames)]
                     : StreetNames[static_cast<std::size_t>(I + 20) % std::size(StreetNames)];
  }

  // The default colour 256 means the colour of the layer.
  Props On(const std::string& Layer, std::int32_t Color = 256) {
    Props p;
    p.Layer = Layer;
    p.Color = Color;
    return p;
  }
  void Add(Entity E) { D.Model.push_back(std::move(E)); }
  // Text centred both ways on the snapped point: the insertion and alignment points are the same,
  // with HAlign 1 and VAlign 2, and the value is converted to the drawing's code page.
  void Label(const std::string& Layer, Vec2 At, double Height, double Angle, const std::string& Value,
             std::int32_t Color = 256) {
    Text t;
    t.P = On(Layer, Color);
    t.At = Mm(At);
    t.AlignAt = Mm(At);
    t.Height = Height;
    t.Rotation = Angle;
    t.Value = ToCp1251(Value);
    t.HAlign = 1;
    t.VAlign = 2;
    Add(t);
  }

  void Tables();
  void SymbolBlocks();
  void Grid();
  void River();
  void Streets();
  void CityBlocks();
  void Houses(const std::vector<Vec2>& Block, int I, int J);
  void Park(const std::vector<Vec2>& Block, bool Forest);
  void Stadium(const std::vector<Vec2>& Block);
  void Railway();
  void Roundabouts();
  void Relief();
  void Survey();
  void DistrictNames();
  void Metro();
  void ScaleBar();
  void Sheet();
};

void TMap::Tables() {
  // Adds a layer and returns its converted name, so the L* fields hold exactly the names that
  // entities must use to land on these layers.
  auto layer = [&](const char* Name, std::int32_t Color, const char* LineType = "CONTINUOUS",
                   bool Off = false, bool Frozen = false) {
    Layer l;
    l.Name = ToCp1251(Name);
    l.Color = Color;
    l.LineType = ToCp1251(LineType);
    l.Off = Off;
    l.Frozen = Frozen;
    D.Layers.push_back(l);
    return l.Name;
  };
  // Dash patterns: positive lengths are dashes, negative ones gaps and 0 a dot.
  D.LineTypes.push_back({ToCp1251("ЖЕЛДОР"), ToCp1251("Железная дорога ==  ==  =="), {18, -18}});
  D.LineTypes.push_back({ToCp1251("ПУНКТИР"), ToCp1251("Пунктир ____  ____  ____"), {90, -30}});
  D.LineTypes.push_back({ToCp1251("ГРАНИЦА"), ToCp1251("Граница __ . __ ."), {20, -5, 0, -5}});
  LBlocks = layer("Кварталы", 9);
  LParks = layer("Парки", 81);
  LWater = layer("Вода", 141);
  LBuildings = layer("Здания", 252);
  LStreets = layer("Улицы", 9);
  LAvenues = layer("Проспекты", 41);
  LBridges = layer("Мосты", 8);
  LRiver = layer("Берега", 150);
  LTrees = layer("Деревья", 94);
  LRail = layer("Железная дорога", 250, "ЖЕЛДОР");
  LRelief = layer("Рельеф", 32);
  LTransport = layer("Транспорт", 1);
  LNumbers = layer("Номера домов", 252);
  LNames = layer("Названия улиц", 250);
  LDistricts = layer("Районы", 212);
  // The survey layer starts off and the grid layer frozen, so neither shows until a user turns it
  // on.
  LSurvey = layer("Геодезия", 6, "CONTINUOUS", true);
  LGrid = layer("Сетка", 8, "ПУНКТИР", false, true);
  LScale = layer("Масштаб", 7);
  LFrame = layer("Рамка", 7);
  D.LTScale = 1;
}

// Defines the blocks that later parts insert by name: the house number, the tree, the grove and
// the metro sign; each must exist before an insert refers to it.
void TMap::SymbolBlocks() {
  {
    Block b;
    b.Name = ToCp1251("НОМЕР_ДОМА");
    Attdef a;
    a.T.P = On("0");
    a.T.Height = 3.5;
    a.T.HAlign = 1;
    a.T.VAlign = 2;
    a.T.Value = "1";
    a.Tag = ToCp1251("НОМЕР");
    a.Prompt = ToCp1251("Номер дома");
    b.Entities.push_back(a);
    D.Blocks.push_back(b);
  }
  {
    Block b;
    b.Name = ToCp1251("ДЕРЕВО");
    b.Entities.push_back(Circle{On("0"), {0, 0, 0}, 3.5});
    b.Entities.push_back(Circle{On("0"), {0, 0, 0}, 1.2});
    D.Blocks.push_back(b);
  }
  {
    Block b;
    b.Name = ToCp1251("РОЩА");
    // The grove uses its own seed, so its eight circles are always the same and R is left
    // untouched.
    TRandom r(99);
    for (int k = 0; k < 8; ++k) {
      const Vec3 at{Mm(r.Uniform(-22, 22)), Mm(r.Uniform(-16, 16)), 0};
      b.Entities.push_back(Circle{On("0"), at, Mm(r.Uniform(2.5, 4.5))});
    }
    D.Blocks.push_back(b);
  }
  {
    Block b;
    b.Name = ToCp1251("МЕТРО");
    b.Entities.push_back(Circle{On("0"), {0, 0, 0}, 14});
    b.Entities.push_back(Circle{On("0"), {0, 0, 0}, 11});
    // The letter M as two filled strokes and a vee.
    b.Entities.push_back(Solid{On("0"), {{-7, -6}, {-4.5, -6}, {-7, 7}, {-4.5, 7}}});
    b.Entities.push_back(Solid{On("0"), {{4.5, -6}, {7, -6}, {4.5, 7}, {7, 7}}});
    b.Entities.push_back(Solid{On("0"), {{-7, 7}, {-4.5, 7}, {0, -2}, {1.2, 1}}});
    b.Entities.push_back(Solid{On("0"), {{7, 7}, {4.5, 7}, {0, -2}, {-1.2, 1}}});
    // The station name is an attribute, so each metro insert carries its own name while sharing
    // one drawing of the sign.
    Attdef a;
    a.T.P = On("0");
    a.T.At = {18, -4};
    a.T.Height = 9;
    a.Tag = ToCp1251("СТАНЦИЯ");
    a.Prompt = ToCp1251("Название станции");
    b.Entities.push_back(a);
    D.Blocks.push_back(b);
  }
}

void TMap::Grid() {
  // Grid lines every 500 in the drawing's own coordinates, from 500 up to just past the town: the
  // last vertical line is at 6000, as 6500 exceeds 640 + 5280 + 100.
  for (double x = 500; x <= Origin.X + Width + 100; x += 500) {
    Add(Line{On(LGrid), {x, Origin.Y - 100, 0}, {x, Origin.Y + Height + 100, 0}});
    Label(LGrid, {x + 40, Origin.Y + Height + 60}, 16, 0, std::to_string(static_cast<int>(x)));
  }
  for (double y = 500; y <= Origin.Y + Height + 100; y += 500) {
    Add(Line{On(LGrid), {Origin.X - 100, y, 0}, {Origin.X + Width + 100, y, 0}});
    Label(LGrid, {Origin.X - 60, y + 20}, 16, 0, std::to_string(static_cast<int>(y)));
  }
}

void TMap::River() {
  // The banks as splines through points every 250 m, the water between them a solid hatch with
  // an island left out, and the island itself a pattern hatch of reeds.
  // The water's outline follows the bank splines themselves, sampled along their curves.
  auto bank = [&](double Side) {
    Spline s;
    s.P = On(LRiver);
    // Control points every 250 from 440 to 5940, 23 in all, each at the bank's offset from the
    // centre line.
    for (double x = Origin.X - 200; x <= Origin.X + Width + 200; x += 250)
      s.Control.push_back(V3(Mm(Vec2{x, RiverY(x) + Side * RiverHalf(x)})));
    const int n = static_cast<int>(s.Control.size());
    // With n control points there are n + 4 knots, both ends repeated four times, so the curve
    // starts and ends on its end control points; for n = 23 the knots run from 0 to 20.
    for (int i = 0; i < 4; ++i) s.Knots.push_back(0);
    for (int i = 1; i <= n - 4; ++i) s.Knots.push_back(i);
    for (int i = 0; i < 4; ++i) s.Knots.push_back(n - 3);
    return s;
  };
  const Spline north = bank(1), south = bank(-1);
  // Samples every eighth of a knot step up to the last knot, 160 points for knots ending at 20,
  // then adds the last control point, as the loop stops short of the end.
  auto curve = [](const Spline& S) {
    std::vector<Vec2> points;
    const double end = S.Knots.back();
    for (double t = 0; t < end; t += 0.125) points.push_back(Mm(SplinePoint(S, t)));
    points.push_back(Mm(Vec2{S.Control.back().X, S.Control.back().Y}));
    return points;
  };
  Hatch water;
  water.P = On(LWater);
  HatchPath outline;
  outline.Points = curve(north);
  const std::vector<Vec2> other = curve(south);
  // The south bank goes in reversed, so the two banks join into one closed loop round the water.
  outline.Points.insert(outline.Points.end(), other.rbegin(), other.rend());
  water.Paths.push_back(outline);
  HatchPath island;
  // Marked as inner, the island's outline leaves a hole in the water hatch.
  island.Outer = false;
  const double ix = Origin.X + 2950, iy = RiverY(ix);
  for (int k = 0; k < 24; ++k) {
    const double a = 2 * Pi * k / 24;
    // An ellipse 150 by 22 about the centre line, with a third-harmonic ripple on its shore.
    island.Points.push_back(Mm(Vec2{ix + 150 * std::cos(a), iy + 22 * std::sin(a) + 8 * std::sin(3 * a)}));
  }
  water.Paths.push_back(island);
  Add(water);
  Add(north);
  Add(south);
  Hatch reeds;
  reeds.P = On(LParks, 96);
  reeds.SolidFill = false;
  reeds.Pattern = "GRASS";
  reeds.PatternScale = 6;
  reeds.Lines = {{Pi / 2, {0, 0}, {-6, 0}, {3, -9}}, {Pi / 3, {0, 0}, {-6, 0}, {2.5, -9.5}}};
  reeds.PatternAngle = reeds.Lines.back().Angle;
  // The same island outline is reused, now as the outer boundary of the reed pattern.
  island.Outer = true;
  reeds.Paths.push_back(island);
  Add(reeds);
  // The label follows the slope of the river's larger wave only, the derivative of its first sine
  // term, and Readable keeps it upright.
  for (double x : {Origin.X + 1150, Origin.X + 4700})
    Label(LRiver, {x, RiverY(x) - 4}, 26, Readable(std::atan(230 / 950.0 * std::cos(x / 950.0 + 0.4))),
          "р. Норва", 150);
  Label(LParks, {ix, iy}, 11, 0, "о. Утиный", 96);

  // Alleys of trees along the embankments, each one arrayed insert of a tree.
  for (auto [x, side] :
       {std::pair{Origin.X + 350, 1.0}, std::pair{Origin.X + 1700, -1.0}, std::pair{Origin.X + 2350, 1.0},
        std::pair{Origin.X + 3900, -1.0}, std::pair{Origin.X + 4650, 1.0}}) {
    // A central difference over ±1 approximates the slope of the centre line at x.
    const double slope = (RiverY(x + 1) - RiverY(x - 1)) / 2;
    const Vec2 u = Unit(Vec2{1, slope});
    // The alley starts 12 beyond the bank, on the side given by side: +1 is north, −1 south.
    const Vec2 start = Vec2{x, RiverY(x)} + Left(u) * (side * (RiverHalf(x) + 12));
    Insert alley;
    alley.P = On(LTrees);
    alley.Block = ToCp1251("ДЕРЕВО");
    alley.At = V3(Mm(start));
    alley.Rotation = Mm(std::atan2(u.Y, u.X));
    // Twelve trees 14 apart, in a row along the rotated direction, so the alley follows the
    // river's direction at its start.
    alley.Columns = 12;
    alley.ColumnSpacing = 14;
    Add(alley);
  }
  // A pier: a trace from the south bank into the water.
  {
    const double x = Origin.X + 3350;
    const double slope = (RiverY(x + 1) - RiverY(x - 1)) / 2;
    const Vec2 u = Unit(Vec2{1, slope}), n = Left(u);
    // n points north of an eastward u, so subtracting it lands 4 beyond the south bank, and the
    // pier then reaches 34 north into the water.
    const Vec2 bank = Vec2{x, RiverY(x)} - n * (RiverHalf(x) + 4);
    Solid pier;
    pier.P = On(LBridges, 8);
    pier.Trace = true;
    // Corners go across, then across again further out: the order solids use, where the third and
    // fourth corners are swapped against an outline.
    pier.Corner[0] = Mm(bank - u * 4);
    pier.Corner[1] = Mm(bank + u * 4);
    pier.Corner[2] = Mm(bank - u * 4 + n * 34);
    pier.Corner[3] = Mm(bank + u * 4 + n * 34);
    Add(pier);
    Label(LNames, bank - n * 10, 6, Readable(std::atan2(u.Y, u.X)), "пристань");
  }
}

void TMap::Streets() {
  // Walks Count segments from At(k) to At(k + 1), gathering consecutive ones into runs; a segment
  // over the river ends the current run, except on avenues running across, which carry a bridge
  // instead.
  auto street = [&](int Count, auto&& At, bool Major, bool Across, const std::string& name) {
    std::vector<Vec2> run;
    int labels = 0;
    // Emits the gathered run as one wide polyline with its names and empties it; a run of fewer
    // than two points is simply discarded.
    auto flush = [&] {
      if (run.size() >= 2) {
        LwPolyline p;
        p.P = On(Major ? LAvenues : LStreets);
        const double w = Major ? 24 : 13;
        for (Vec2 v : run) p.Points.push_back({Mm(v.X), Mm(v.Y), 0, w, w});
        // The last corner starts no segment; its zero widths also keep the readers of the DXF
        // twin, which take a vertex width as the pen's, to a thin pen.
        p.Points.back().StartWidth = p.Points.back().EndWidth = 0;
        Add(p);
        // Street names on every third segment of the run, centred on the carriageway.
        for (std::size_t k = 1; k + 1 < run.size(); k += 5) {
          const Vec2 a = run[k], b = run[k + 1];
          if (Length(b - a) < 120) continue;
          const Vec2 mid = (a + b) * 0.5;
          // The reading angle is rounded to whole degrees before use.
          const double angle = std::round(Readable(std::atan2(b.Y - a.Y, b.X - a.X)) * 180 / Pi) * Pi / 180;
          Label(LNames, mid, Major ? 11 : 7.5, angle, name);
          ++labels;
        }
      }
      run.clear();
    };
    for (int k = 0; k < Count; ++k) {
      const Vec2 a = At(k), b = At(k + 1);
      const Vec2 mid = (a + b) * 0.5;
      // A segment crosses when either end or its middle is within 10 of the water, or when its
      // ends lie on opposite sides of the centre line, their offsets having a negative product.
      const bool crossesRiver = NearRiver(a, 10) || NearRiver(b, 10) || NearRiver(mid, 10) ||
                                (a.Y - RiverY(a.X)) * (b.Y - RiverY(b.X)) < 0;
      // Only avenues among the columns, which run north-south, may cross; every other street stops
      // at the water.
      if (crossesRiver && !(Major && Across)) {
        flush();
        continue;
      }
      if (run.empty()) run.push_back(a);
      run.push_back(b);
      if (crossesRiver) {
        // A bridge: the deck as a face a few metres up, the parapets as lines.
        const Vec2 u = Unit(b - a), n = Left(u) * 16;
        Face deck;
        deck.P = On(LBridges, 254);
        // The deck leaves 15% of the segment at each end and is 32 wide, 16 either side of the
        // centre line.
        const Vec2 s = a + u * (Length(b - a) * 0.15), e = b - u * (Length(b - a) * 0.15);
        deck.Corner[0] = V3(Mm(s - n), 6);
        deck.Corner[1] = V3(Mm(e - n), 6);
        deck.Corner[2] = V3(Mm(e + n), 6);
        deck.Corner[3] = V3(Mm(s + n), 6);
        Add(deck);
        Add(Line{On(LBridges), V3(Mm(s - n)), V3(Mm(e - n))});
        Add(Line{On(LBridges), V3(Mm(s + n)), V3(Mm(e + n))});
      }
    }
    flush();
  };
  // Rows run east-west and never bridge the river; columns run north-south and may.
  for (int j = 0; j <= Rows; ++j)
    street(
        Columns, [&](int i) { return Node(i, j); }, Avenue(j), false, RowName(j));
  for (int i = 0; i <= Columns; ++i)
    street(
        Rows, [&](int j) { return Node(i, j); }, Avenue(i), true, ColumnName(i));
}

// Lines each side of the counter-clockwise block B with buildings and collects one register record
// for the block: its name, a count filled in at the end, and a fixed group of values per building.
void TMap::Houses(const std::vector<Vec2>& B, int I, int J) {
  // Perimeter blocks: a few long buildings along each side, facing the street, some numbered;
  // the block's register of buildings goes into an extension record.
  static const char* const materials[] = {"кирпич", "панель", "монолит", "дерево", "блоки"};
  static const char* const heating[] = {"центральное", "автономное", "печное"};
  static const char* const ground[] = {"жилые квартиры", "магазин", "аптека", "кафе"};
  static const char* const cellars[] = {"технический", "кладовые жильцов", "нет"};
  static const char* const yards[] = {"детская площадка, парковка", "сквер, парковка", "парковка", "нет"};
  static const char* const designers[] = {"Норвелгражданпроект", "Ленпроект", "частный", "Гипрогор"};
  static const char* const facades[] = {"штукатурка, окраска", "облицовочный кирпич",
                                        "навесной вентилируемый", "без отделки"};
  static const char* const conditions[] = {"хорошее", "удовлетворительное", "требует ремонта", "аварийное"};
  static const char* const uses[] = {
      "для многоэтажной жилой застройки", "для индивидуального жилищного строительства",
      "для размещения объектов торговли", "для размещения объектов образования"};
  static const char* const roofs[] = {"кровля скатная, железо", "кровля плоская, рулонная",
                                      "кровля скатная, черепица", "кровля скатная, шифер"};
  static const char* const foundations[] = {"фундамент ленточный", "фундамент свайный", "фундамент плитный"};
  static const char* const companies[] = {"УК «Норвел-Центр»", "ТСЖ «Заречье»", "УК «Жилсервис»",
                                          "ЖСК «Строитель»"};
  static const char* const utilities[] = {
      "водопровод, канализация, газ", "водопровод, канализация, электроплиты", "водопровод, выгребная яма"};
  XRecord record;
  char name[32];
  // I = 3 and J = 7 give a name ending in -03-07, unique for each block.
  std::snprintf(name, sizeof name, "КВ-%02d-%02d", I, J);
  record.Name = ToCp1251(name);
  record.Values.push_back({1, ToCp1251(name)});
  // A placeholder at index 1, overwritten with the real count once every side is done.
  record.Values.push_back({70, std::int32_t{0}});  // buildings, set below
  // One street per side, in the order of the sides k: row J along B[0]–B[1], column I + 1, row J +
  // 1, then column I.
  const std::string streets[4] = {RowName(J), ColumnName(I + 1), RowName(J + 1), ColumnName(I)};
  int buildings = 0;
  for (int k = 0; k < 4; ++k) {
    const Vec2 a = B[k], b = B[(k + 1) % 4];
    const Vec2 u = Unit(b - a), n = Left(u);
    const double length = Length(b - a);
    // House numbers on a side are odd and rise by 2; the start depends on the block and side, e.g.
    // I = 2, J = 1, k = 0 gives (14 + 3) % 5 = 2 and so 5.
    int number = 1 + 2 * ((I * 7 + J * 3 + k) % 5);
    double s = 1;
    while (true) {
      // The three draws come before the fit test, so a building that does not fit still consumes
      // them and the loop ends once one would reach within 1 of the side's end.
      const double front = R.Uniform(65, 150), depth = R.Uniform(12, 18), gap = R.Uniform(8, 20);
      if (s + front > length - 1) break;
      const double setback = R.Uniform(0.5, 2.5);
      // Near the corners a building is kept out of the next side's strip.
      const double limit = std::min(s, length - s - front);
      // E.g. s = 1 on a side of 300 with a front of 100 gives limit 1, so the depth becomes
      // min(depth, max(0, 8)) = 8.
      const double d = limit < 17 ? std::min(depth, std::max(limit - 1, 8.0)) : depth;
      // A rectangle with a stepped back wall: six corners.
      const double step = R.Uniform(0.3, 0.7) * front, inset = R.Uniform(0, 4);
      const Vec2 p0 = a + u * s + n * setback, p1 = p0 + u * front;
      // p0 to p2 are the front and one back corner; p3 is the back at step along, p4 the same
      // point moved inset towards the street, and p5 the other back corner at the reduced depth.
      const Vec2 p2 = p1 + n * d, p3 = p0 + u * step + n * d, p4 = p3 + n * -inset, p5 = p0 + n * (d - inset);
      LwPolyline house;
      house.P = On(LBuildings);
      house.Closed = true;
      // Insets of 2.5 or less are drawn as a plain rectangle, leaving out the step.
      if (inset > 2.5)
        for (Vec2 v : {p0, p1, p2, p3, p4, p5}) house.Points.push_back({Mm(v.X), Mm(v.Y), 0});
      else
        for (Vec2 v : {p0, p1, p2, p0 + n * d}) house.Points.push_back({Mm(v.X), Mm(v.Y), 0});
      Add(house);
      ++buildings;
      const Vec2 centre = Mm(p0 + u * (front / 2) + n * (d / 2));
      // About 7% of buildings get a house-number insert with its number as an attribute.
      if (R.Chance(0.07)) {
        const double angle = Readable(std::atan2(u.Y, u.X));
        Insert ins;
        ins.P = On(LNumbers);
        ins.Block = ToCp1251("НОМЕР_ДОМА");
        ins.At = V3(centre);
        ins.Rotation = angle;
        Attrib at;
        at.T.P = On(LNumbers);
        at.T.At = centre;
        at.T.AlignAt = centre;
        at.T.Height = 4;
        at.T.Rotation = angle;
        at.T.HAlign = 1;
        at.T.VAlign = 2;
        at.T.Value = std::to_string(number);
        at.Tag = ToCp1251("НОМЕР");
        ins.Attribs.push_back(at);
        Add(ins);
      }
      const int floors = R.Int(2, 12);
      // The notch of step by inset is taken from the area only when the stepped outline was drawn.
      const double area = front * d - (inset > 2.5 ? step * inset : 0);
      char cadastre[40];
      std::snprintf(cadastre, sizeof cadastre, "47:12:%02d%02d%03d:%d", I, J, k * 100 + buildings,
                    R.Int(10, 999));
      // The elements of a braced list are evaluated in the order written, so the R calls below
      // always draw in that order and the register comes out the same on every run.
      const XValue values[] = {
          {1, ToCp1251(streets[k] + ", " + std::to_string(number))},
          {1, std::string(cadastre)},
          {70, std::int32_t{floors}},
          {70, std::int32_t{R.Int(1890, 2024)}},
          {1, ToCp1251(materials[R.Int(0, 4)])},
          {1, ToCp1251(heating[R.Int(0, 2)])},
          {40, std::round(area * 10) / 10},
          {40, std::round(area * floors * 0.8)},
          {90, static_cast<std::int32_t>(area * floors / 28)},
          {41, centre.X},
          {42, centre.Y},
          {1, ToCp1251(R.Chance(0.15) ? "объект культурного наследия" : "жилой дом")},
          {1, ToCp1251(roofs[R.Int(0, 3)])},
          {1, ToCp1251(foundations[R.Int(0, 2)])},
          {70, std::int32_t{R.Int(1, 8)}},                                    // entrances
          {70, std::int32_t{static_cast<std::int32_t>(area * floors / 65)}},  // flats
          {70, std::int32_t{floors > 5 ? 1 : 0}},                             // lift
          {70, std::int32_t{R.Int(1960, 2024)}},                              // last overhaul
          {1, ToCp1251(companies[R.Int(0, 3)])},
          {1, ToCp1251(std::string("1880") + std::to_string(10 + (I + J) % 40))},  // post code
          {1, ToCp1251(std::string("класс энергоэффективности ") + "ABCDE"[R.Int(0, 4)])},
          {1, ToCp1251(utilities[R.Int(0, 2)])},
          {1, ToCp1251(R.Chance(0.5) ? "перекрытия железобетонные" : "перекрытия деревянные")},
          {1, ToCp1251(std::string("обследование ") + std::to_string(R.Int(2015, 2026)) + ": состояние " +
                       conditions[R.Int(0, 3)])},
          {1, ToCp1251(std::string("земельный участок ") + std::to_string(R.Int(400, 9000)) + " кв. м, " +
                       uses[R.Int(0, 3)])},
          {40, std::round(R.Uniform(0.5, 3.5) * 100) / 100},         // cellar depth
          {40, std::round(floors * R.Uniform(2.8, 3.4) * 10) / 10},  // height
          {1, ToCp1251(std::string("архив: дело № ") + std::to_string(R.Int(1000, 99999)))},
          {1, ToCp1251(std::string("проект: ") + designers[R.Int(0, 3)] + ", серия " +
                       std::to_string(R.Int(1, 9)) + "-" + std::to_string(R.Int(100, 599)))},
          {1, ToCp1251(std::string("фасад: ") + facades[R.Int(0, 3)])},
          {1, ToCp1251(std::string("кадастровая стоимость ") + std::to_string(R.Int(2, 480)) +
                       " млн руб., оценка " + std::to_string(R.Int(2018, 2026)) + " г.")},
          {1, ToCp1251(std::string("благоустройство: ") + yards[R.Int(0, 3)])},
          {1, ToCp1251(std::string("электроснабжение: ") + std::to_string(R.Int(15, 400)) + " кВт, ТП-" +
                       std::to_string(R.Int(1, 120)))},
          {1, ToCp1251(std::string("ближайшая остановка: ") + streets[(k + 1) % 4] + ", " +
                       std::to_string(R.Int(50, 600)) + " м")},
          {1, ToCp1251(std::string("школа № ") + std::to_string(R.Int(1, 32)) + ", поликлиника № " +
                       std::to_string(R.Int(1, 9)) + ", детский сад № " + std::to_string(R.Int(1, 60)))},
          {1, ToCp1251(std::string("ремонт: кровля ") + std::to_string(R.Int(1995, 2025)) + ", фасад " +
                       std::to_string(R.Int(1995, 2025)) + ", инженерные сети " +
                       std::to_string(R.Int(1995, 2025)))},
          {1, ToCp1251(std::string("первый этаж: ") + ground[R.Int(0, 3)] +
                       "; подвал: " + cellars[R.Int(0, 2)])},
      };
      record.Values.insert(record.Values.end(), std::begin(values), std::end(values));
      number += 2;
      s += front + gap;
    }
  }
  // Fills the placeholder added at index 1 with the number of buildings drawn on all four sides.
  record.Values[1].Value = std::int32_t{buildings};
  D.Records.push_back(std::move(record));
}

void TMap::Park(const std::vector<Vec2>& B, bool Forest) {
  // A green solid fill and a pattern over it, both with a pond left out; trees scattered.
  const Vec2 c = (B[0] + B[1] + B[2] + B[3]) * 0.25;
  // Short-circuiting means a forest never calls Chance here, so forests draw one value fewer from
  // R than parks.
  const bool pond = !Forest && R.Chance(0.6);
  const double rx = R.Uniform(25, 45), ry = rx * R.Uniform(0.45, 0.8);
  const double tilt = R.Uniform(0, Pi);
  HatchPath outer;
  for (Vec2 v : B) outer.Points.push_back(Mm(v));
  HatchPath hole;
  hole.Outer = false;
  for (int k = 0; k < 20; ++k) {
    const double a = 2 * Pi * k / 20;
    const Vec2 p{rx * std::cos(a), ry * std::sin(a)};
    // Rotates the ellipse point by tilt and moves it to the block's centre.
    hole.Points.push_back(Mm(
        c + Vec2{p.X * std::cos(tilt) - p.Y * std::sin(tilt), p.X * std::sin(tilt) + p.Y * std::cos(tilt)}));
  }
  Hatch fill;
  fill.P = On(LParks, Forest ? 93 : 256);
  fill.Paths.push_back(outer);
  if (pond) fill.Paths.push_back(hole);
  Add(fill);
  Hatch pattern;
  pattern.P = On(LParks, Forest ? 94 : 83);
  pattern.SolidFill = false;
  pattern.Pattern = Forest ? "NORVEL_FOREST" : "NORVEL_PARK";
  pattern.PatternScale = 1;
  // Plain line families: a park's hatching runs one way, a forest's crosses.
  if (Forest)
    pattern.Lines = {{Pi / 4, {0, 0}, {-7, 7}, {}}, {3 * Pi / 4, {0, 0}, {-7, -7}, {}}};
  else
    pattern.Lines = {{Pi / 3, {0, 0}, {-10, 6}, {}}};
  pattern.PatternAngle = pattern.Lines.back().Angle;
  // The pattern takes the fill's paths, so it leaves out the pond too when there is one.
  pattern.Paths = fill.Paths;
  // Hatching over a forest, and over a park around its pond; plain parks stay a flat green.
  if (Forest || pond) Add(pattern);
  if (pond) {
    Hatch water;
    water.P = On(LWater);
    // The same pond outline, marked outer, becomes the boundary of its water.
    hole.Outer = true;
    water.Paths.push_back(hole);
    Add(water);
    Ellipse shore;
    shore.P = On(LRiver);
    shore.Center = V3(Mm(c));
    shore.MajorAxis = {Mm(rx * std::cos(tilt)), Mm(rx * std::sin(tilt)), 0};
    shore.Ratio = ry / rx;
    Add(shore);
  }
  // Paths across the park.
  LwPolyline walk;
  walk.P = On(LStreets, 254);
  // A path from corner B[0], past the west side of the pond's area, to the opposite corner B[2].
  walk.Points = {
      {Mm(B[0].X), Mm(B[0].Y), 0, 3, 3}, {Mm(c.X - rx - 6), Mm(c.Y), 0.3, 3, 3}, {Mm(B[2].X), Mm(B[2].Y), 0}};
  Add(walk);
  // Groves: a cluster of trees placed a few times.
  const int groves = Forest ? 3 : 2;
  for (int t = 0; t < groves; ++t) {
    const double s = R.Uniform(0.2, 0.8), q = R.Uniform(0.2, 0.8);
    // s and q place the grove within the parallelogram spanned by the block's sides from B[0].
    const Vec2 p = B[0] + (B[1] - B[0]) * s + (B[3] - B[0]) * q;
    // A grove that would fall into the pond is skipped, after its draws have been made.
    if (pond && Length(p - c) < rx + 20) continue;
    Insert grove;
    grove.P = On(LTrees);
    grove.Block = ToCp1251("РОЩА");
    grove.At = V3(Mm(p));
    const double k = Forest ? R.Uniform(1.2, 1.8) : R.Uniform(0.8, 1.2);
    grove.Scale = {Mm(k), Mm(k), 1};
    grove.Rotation = Mm(R.Uniform(0, 2 * Pi));
    Add(grove);
  }
}

void TMap::Stadium(const std::vector<Vec2>& B) {
  const Vec2 c = (B[0] + B[1] + B[2] + B[3]) * 0.25;
  const Vec2 u = Unit(B[1] - B[0]);
  Hatch ground;
  ground.P = On(LParks);
  HatchPath outer;
  for (Vec2 v : B) outer.Points.push_back(Mm(v));
  ground.Paths.push_back(outer);
  Add(ground);
  // Three ellipses whose minor semi-axis is 28 less than the major: 50, 42 and 34; the middle one
  // takes colour 14.
  for (double r : {78.0, 70.0, 62.0}) {
    Ellipse track;
    track.P = On(LBuildings, r == 70.0 ? 14 : 256);
    track.Center = V3(Mm(c));
    track.MajorAxis = {Mm(u.X * r), Mm(u.Y * r), 0};
    track.Ratio = (r - 28) / r;
    Add(track);
  }
  const Vec2 n = Left(u);
  Solid field;
  field.P = On(LParks, 92);
  // A field of 100 by 52 along the block's direction, corners in the order solids use.
  const Vec2 a = c - u * 50 - n * 26, b = c + u * 50 - n * 26, d = c - u * 50 + n * 26,
             e = c + u * 50 + n * 26;
  field.Corner[0] = Mm(a);
  field.Corner[1] = Mm(b);
  field.Corner[2] = Mm(d);
  field.Corner[3] = Mm(e);
  Add(field);
  Add(Line{On(LParks, 7), V3(Mm(c - n * 26)), V3(Mm(c + n * 26))});
  Add(Circle{On(LParks, 7), V3(Mm(c)), 8});
  Label(LNames, c + n * 92, 12, Readable(std::atan2(u.Y, u.X)), "Стадион «Норвел»");
}

void TMap::CityBlocks() {
  for (int j = 0; j < Rows; ++j) {
    for (int i = 0; i < Columns; ++i) {
      const std::vector<Vec2> q{Node(i, j), Node(i + 1, j), Node(i + 1, j + 1), Node(i, j + 1)};
      const Vec2 c = (q[0] + q[1] + q[2] + q[3]) * 0.25;
      bool wet = NearRiver(c, 25);
      // A block is dropped when its centre is within 25 of the water, any corner within 12, or a
      // corner lies across the centre line from the centre.
      for (Vec2 v : q) wet = wet || NearRiver(v, 12) || (v.Y - RiverY(v.X)) * (c.Y - RiverY(c.X)) < 0;
      if (wet) continue;
      // Sides on an avenue are set back 17 and others 11, so blocks clear the wider carriageways.
      const double inset[4] = {Avenue(j) ? 17.0 : 11.0, Avenue(i + 1) ? 17.0 : 11.0,
                               Avenue(j + 1) ? 17.0 : 11.0, Avenue(i) ? 17.0 : 11.0};
      const std::vector<Vec2> b = InsetQuad(q, inset);
      bool rail = false;
      // The same test against the railway on the inset corners: near the line or across it from
      // the centre.
      for (Vec2 v : b) rail = rail || NearRail(v, 14) || (v.Y - RailY(v.X)) * (c.Y - RailY(c.X)) < 0;
      if (rail) continue;
      const bool riverside = NearRiver(c, 260);
      // The stadium's block is fixed at column 9, row 6.
      if (i == 9 && j == 6) {
        Stadium(b);
        continue;
      }
      if (OnHill(c)) {
        Park(b, true);
        continue;
      }
      // Short-circuiting decides which draws happen: a block that is not riverside skips the first
      // Chance, and the fixed park at 11, 10 still consumes the draws before it.
      if ((riverside && R.Chance(0.45)) || R.Chance(0.07) || (i == 11 && j == 10)) {
        Park(b, false);
        continue;
      }
      // East of column 14 and north of the railway, blocks get a paved hatch under their houses.
      if (i >= 15 && c.Y > RailY(c.X)) {  // the industrial zone: paved yards
        Hatch ground;
        ground.P = On(LBlocks);
        HatchPath outer;
        for (Vec2 v : b) outer.Points.push_back(Mm(v));
        ground.Paths.push_back(outer);
        Add(ground);
      }
      Houses(b, i, j);
    }
  }
}

void TMap::Railway() {
  // The line as a 2D polyline drawn in the railway's dashes over a thin continuous rail, with a
  // station and its platforms.
  Polyline track;
  track.P = On(LRail);
  LwPolyline rail;
  rail.P = On(LRail, 250);
  rail.P.LineType = "CONTINUOUS";

  Polyline inner;
  inner.P = On(LRail, 255);
  inner.P.LineType = ToCp1251("ЖЕЛДОР");
  // Points every 60 from 490 to 6070, 94 in all.
  for (double x = Origin.X - 150; x <= Origin.X + Width + 150; x += 60) {
    track.Points.push_back(V3(Mm(Vec2{x, RailY(x)})));
    rail.Points.push_back({Mm(x), Mm(RailY(x)), 0, 7, 7});
  }
  rail.Points.back().StartWidth = rail.Points.back().EndWidth = 0;
  // The dashes over it need fewer corners: the line bends gently.
  for (std::size_t k = 0; k < track.Points.size(); k += 3) inner.Points.push_back(track.Points[k]);
  // The last point is added only when the stride missed it; with 94 points the last index 93 is a
  // multiple of 3, so nothing is added.
  if ((track.Points.size() - 1) % 3 != 0) inner.Points.push_back(track.Points.back());
  Add(rail);
  Add(inner);
  track.P.Color = 256;
  (void)track;
  const double sx = Origin.X + 2600;
  const Vec2 s{sx, RailY(sx)};
  // The direction of the line at the station, from the slope of RailY at sx.
  const Vec2 u = Unit(Vec2{1, 60 / 700.0 * std::cos(sx / 700 + 1.0)}), n = Left(u);
  for (double side : {-1.0, 1.0}) {
    Solid platform;
    platform.P = On(LRail, 253);
    // Two platforms 220 long, from 9 to 16 off the line on each side.
    const Vec2 a = s - u * 110 + n * (side * 9), b = s + u * 110 + n * (side * 9);
    const Vec2 c = a + n * (side * 7), d = b + n * (side * 7);
    platform.Corner[0] = Mm(a);
    platform.Corner[1] = Mm(b);
    platform.Corner[2] = Mm(c);
    platform.Corner[3] = Mm(d);
    Add(platform);
  }
  LwPolyline station;
  station.P = On(LBuildings, 14);
  station.Closed = true;
  // The station building lies 22 to 48 south of the line, 90 long.
  for (Vec2 v : {s - u * 45 - n * 22, s + u * 45 - n * 22, s + u * 45 - n * 48, s - u * 45 - n * 48})
    station.Points.push_back({Mm(v.X), Mm(v.Y), 0});
  Add(station);
  Label(LNames, s - n * 35, 10, Readable(std::atan2(u.Y, u.X)), "Вокзал Норвел");
}

void TMap::Roundabouts() {
  for (auto [i, j] :
       {std::pair{4, 4}, std::pair{12, 12}, std::pair{16, 4}, std::pair{8, 12}, std::pair{20, 16}}) {
    const Vec2 c = Node(i, j);
    // Centres within 60 of the water get no roundabout.
    if (NearRiver(c, 60)) continue;
    Circle island;
    island.P = On(LParks, 96);
    island.Center = V3(Mm(c));
    island.Radius = 20;
    Add(island);
    Hatch grass;
    grass.P = On(LParks);
    HatchPath disc;
    for (int k = 0; k < 16; ++k)
      disc.Points.push_back(Mm(c + Vec2{19.5 * std::cos(2 * Pi * k / 16), 19.5 * std::sin(2 * Pi * k / 16)}));
    grass.Paths.push_back(disc);
    Add(grass);
    // The carriageway ring and its outer kerb, broken where the four roads come in.
    // The carriageway round the island: a wide polyline on many corners (its last corner back
    // at the first, so that every segment is widened).
    LwPolyline ring;
    ring.P = On(LAvenues);
    // 33 corners for 32 segments, the last back at the first so the ring closes and every segment
    // carries its width.
    for (int k = 0; k <= 32; ++k) {
      const Vec2 p = Mm(c + Vec2{33 * std::cos(2 * Pi * k / 32), 33 * std::sin(2 * Pi * k / 32)});
      ring.Points.push_back({p.X, p.Y, 0, 24, 24});
    }
    ring.Points.back().StartWidth = ring.Points.back().EndWidth = 0;
    Add(ring);
    Add(Circle{On(LAvenues, 8), V3(Mm(c)), 21});
    std::vector<double> roads;
    for (auto [di, dj] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{0, -1}}) {
      // Clamping keeps neighbour indices on the grid when a centre lies on the town's edge.
      const Vec2 o = Node(std::clamp(i + di, 0, Columns), std::clamp(j + dj, 0, Rows)) - c;
      roads.push_back(std::atan2(o.Y, o.X));
    }
    std::sort(roads.begin(), roads.end());
    for (std::size_t k = 0; k < roads.size(); ++k) {
      // Each kerb arc runs from one road's angle to the next, leaving 0.42 rad clear on both
      // sides; the last wraps round by adding 2π to the first road's angle.
      const double a = roads[k] + 0.42, b = (k + 1 < roads.size() ? roads[k + 1] : roads[0] + 2 * Pi) - 0.42;
      // fmod after adding 2π brings both angles into [0, 2π).
      Add(Arc{On(LBridges), V3(Mm(c)), 47, std::fmod(a + 2 * Pi, 2 * Pi), std::fmod(b + 2 * Pi, 2 * Pi)});
    }
  }
}

void TMap::Relief() {
  // Contour lines of the hill every 5 m: the index contours (every 20 m) as 3D polylines at their
  // heights, the others as light-weight polylines at their elevation.
  const Vec2 c = HillCentre();
  for (int k = 0; k < 9; ++k) {
    // Nine rings, radius 520 down to 80 in steps of 55, heights 120 to 160 in steps of 5; k = 0, 4
    // and 8, heights 120, 140 and 160, are the index contours.
    const double r = 520 - k * 55, z = 120 + 5 * k;
    const bool index = k % 4 == 0;
    const int corners = index ? 32 : 48;
    std::vector<Vec3> ring;
    for (int s = 0; s < corners; ++s) {
      const double a = 2 * Pi * s / corners;
      // Two sine terms vary the radius by up to 18%, shifted with k so that neighbouring rings
      // differ.
      const double wobble = 1 + 0.12 * std::sin(3 * a + k) + 0.06 * std::sin(7 * a + 2 * k);
      // The y offset is scaled by 0.8, making the hill longer east-west than north-south.
      ring.push_back({Mm(c.X + r * wobble * std::cos(a)), Mm(c.Y + 0.8 * r * wobble * std::sin(a)), z});
    }
    if (index) {
      Polyline contour;
      contour.P = On(LRelief, 30);
      contour.Is3D = true;
      contour.Closed = true;
      contour.Points = ring;
      Add(contour);
      Label(LRelief, c + Vec2{r * 1.08, 0}, 9, Pi / 2, std::to_string(static_cast<int>(z)), 30);
    } else {
      LwPolyline contour;
      contour.P = On(LRelief);
      contour.Closed = true;
      contour.Elevation = z;
      for (const Vec3& v : ring) contour.Points.push_back({v.X, v.Y, 0});
      Add(contour);
    }
  }
  // The summit's surface as a polygon mesh of 7 by 7 heights.
  Mesh summit;
  summit.P = On(LRelief, 33);
  summit.M = 7;
  summit.N = 7;
  for (int a = 0; a < 7; ++a)
    for (int b = 0; b < 7; ++b) {
      // Points 30 apart across and 24 up, heights from a paraboloid below 165: the corner (90, 72)
      // is at 165 − 13284 / 900 = 150.24.
      const double dx = (a - 3) * 30.0, dy = (b - 3) * 24.0;
      summit.Points.push_back({Mm(c.X + dx), Mm(c.Y + dy), Mm(165 - (dx * dx + dy * dy) / 900)});
    }
  Add(summit);
  Add(Point{On(LRelief), V3(c, 165)});
  Label(LRelief, c + Vec2{0, 14}, 9, 0, "г. Лысая 165,0", 30);
}

void TMap::Survey() {
  for (int j = 0; j <= Rows; j += 1) {
    for (int i = 0; i <= Columns; i += 1) {
      // Only crossings where i + 2j is a multiple of 9 get a survey point.
      if ((i + 2 * j) % 9 != 0) continue;
      const Vec2 p = Node(i, j) + Vec2{R.Uniform(-6, 6), R.Uniform(-6, 6)};
      // A point near the river is skipped, but its two draws have already been made.
      if (NearRiver(p, 5)) continue;
      const double z = 100 + 0.01 * p.Y + 6 * std::sin(p.X / 700);
      Add(Point{On(LSurvey), V3(Mm(p), Mm(z))});
      char buf[32];
      // The label shows the height to two decimals.
      std::snprintf(buf, sizeof buf, "%.2f", z);
      Label(LSurvey, p + Vec2{14, 6}, 5, 0, buf);
    }
  }
}

void TMap::DistrictNames() {
  const Vec2 places[] = {{2500, 1250}, {2300, 2500}, {1100, 1150}, {2800, 3350}, {4350, 520},
                         {3900, 1450}, {1500, 400},  {4700, 3350}, {900, 2500}};
  static_assert(std::size(places) == std::size(Districts));
  for (std::size_t k = 0; k < std::size(places); ++k) {
    MText m;
    m.P = On(LDistricts);
    m.At = V3(Origin + places[k]);
    m.Height = 42;
    m.Width = 600;
    m.Attachment = 5;
    // Formatting codes of the multiline text: the name wider, then a new paragraph with the second
    // line at 0.45 of the height and in colour 212.
    m.Value =
        ToCp1251(std::string("{\\W1.3;") + Districts[k][0] + "}\\P{\\H0.45x;\\C212;" + Districts[k][1] + "}");
    Add(m);
  }
}

void TMap::Metro() {
  int k = 0;
  for (auto [i, j] : {std::pair{8, 8}, std::pair{12, 4}, std::pair{16, 8}, std::pair{4, 12},
                      std::pair{12, 16}, std::pair{20, 12}, std::pair{4, 4}, std::pair{8, 16}}) {
    // Each station sits 30 east and 30 north of its crossing; the eight pairs use the eight names
    // in order.
    const Vec2 c = Node(i, j) + Vec2{30, 30};
    Insert ins;
    ins.P = On(LTransport);
    ins.Block = ToCp1251("МЕТРО");
    ins.At = V3(Mm(c));
    Attrib a;
    a.T.P = On(LTransport, 250);
    a.T.At = Mm(c + Vec2{18, -4});
    a.T.Height = 9;
    a.T.Value = ToCp1251(Stations[k++]);
    a.Tag = ToCp1251("СТАНЦИЯ");
    ins.Attribs.push_back(a);
    Add(ins);
  }
}

void TMap::ScaleBar() {
  // A 1 km scale bar: the dimension with its block of graphics, over a chequered bar.
  const double y = 300, x0 = 700, x1 = 1700;
  // The dimension's graphics live in an anonymous block that the dimension refers to by name, so
  // the name must match d.Block below.
  Block b;
  b.Name = "*D1";
  b.Anonymous = true;
  const Props p = On(LScale, 0);
  b.Entities.push_back(Line{p, {x0, y, 0}, {x1, y, 0}});
  b.Entities.push_back(Line{p, {x0, y - 40, 0}, {x0, y + 10, 0}});
  b.Entities.push_back(Line{p, {x1, y - 40, 0}, {x1, y + 10, 0}});
  // A solid whose last two corners coincide is drawn as a triangle, here the arrowheads at both
  // ends.
  b.Entities.push_back(Solid{p, {{x0, y}, {x0 + 30, y + 6}, {x0 + 30, y - 6}, {x0 + 30, y - 6}}});
  b.Entities.push_back(Solid{p, {{x1, y}, {x1 - 30, y + 6}, {x1 - 30, y - 6}, {x1 - 30, y - 6}}});
  Text t;
  t.P = p;
  t.At = {(x0 + x1) / 2, y + 12};
  t.AlignAt = t.At;
  t.HAlign = 1;
  t.Height = 24;
  t.Value = ToCp1251("1000 м");
  b.Entities.push_back(t);
  b.Entities.push_back(Point{p, {x0, y - 40, 0}});
  b.Entities.push_back(Point{p, {x1, y - 40, 0}});
  D.Blocks.push_back(b);
  Dimension d;
  d.P = On(LScale);
  d.Block = "*D1";
  d.Ext1 = {x0, y - 40, 0};
  d.Ext2 = {x1, y - 40, 0};
  d.DefPoint = {x1, y, 0};
  d.TextMid = {(x0 + x1) / 2, y + 24};
  d.Measurement = x1 - x0;
  // The <> in the text stands for the measured value, 1000.
  d.UserText = ToCp1251("<> м");
  Add(d);
  // Ten pieces of 100 under the line, alternating colours 254 and 7.
  for (int k = 0; k < 10; ++k) {
    Solid s;
    s.P = On(LScale, k % 2 ? 7 : 254);
    const double a = x0 + 100 * k, c = a + 100;
    s.Corner[0] = {a, y - 60};
    s.Corner[1] = {c, y - 60};
    s.Corner[2] = {a, y - 45};
    s.Corner[3] = {c, y - 45};
    Add(s);
  }
  Label(LScale, {x0 + 500, y - 100}, 22, 0, "Масштаб 1:15 000");
}

// Draws the paper space: a frame in sheet units, a viewport onto the town and the title block.
void TMap::Sheet() {
  // An A3 sheet: border, the viewport onto the town, and the title block with a north arrow.
  auto paper = [&](Entity E) { D.Paper.push_back(std::move(E)); };
  const Props frame = On(LFrame);
  LwPolyline border;
  border.P = frame;
  border.Closed = true;
  border.Width = 0.7;
  border.Points = {{20, 10, 0}, {410, 10, 0}, {410, 287, 0}, {20, 287, 0}};
  paper(border);
  Viewport v;
  v.P = frame;
  v.Center = {215, 168, 0};
  v.Width = 380;
  v.Height = 228;
  // The viewport is centred on the town and shows its height plus 500, so the whole town fits.
  v.ViewCenter = Origin + Vec2{Width / 2, Height / 2};
  v.ViewHeight = Height + 500;
  paper(v);
  LwPolyline title;
  title.P = frame;
  title.Closed = true;
  title.Points = {{230, 12, 0}, {408, 12, 0}, {408, 50, 0}, {230, 50, 0}};
  paper(title);
  paper(Line{frame, {230, 36, 0}, {408, 36, 0}});
  paper(Line{frame, {230, 24, 0}, {408, 24, 0}});
  paper(Line{frame, {330, 12, 0}, {330, 36, 0}});
  auto text = [&](Vec2 At, double H, const char* Value) {
    Text t;
    t.P = frame;
    t.At = At;
    t.Height = H;
    t.Value = ToCp1251(Value);
    paper(t);
  };
  text({235, 40}, 6, "КАРТА ГОРОДА НОРВЕЛ");
  text({235, 28}, 3.5, "Масштаб 1:15 000");
  text({335, 28}, 3.5, "Лист 1 из 1");
  text({235, 16}, 3, "Система координат местная, высоты Балтийские");
  text({335, 16}, 3, "Составлено 2026");
  // North arrow.
  paper(Solid{frame, {{30, 30}, {36, 30}, {36, 50}, {36, 50}}});
  paper(Solid{frame, {{36, 30}, {42, 30}, {36, 50}, {36, 50}}});
  paper(Line{frame, {42, 30, 0}, {36, 50, 0}});
  paper(Line{frame, {30, 30, 0}, {36, 50, 0}});
  text({34, 52}, 4, "С");
  MText note;
  note.P = frame;
  note.At = {235, 49, 0};
  note.Height = 2.2;
  note.Width = 90;
  note.Value = ToCp1251(
      "{\\C1;Условные знаки:}\\Pулицы и проспекты, кварталы, здания с номерами,\\Pпарки и леса, река Норва, "
      "железная дорога");
  (void)note;
}

// Tables and blocks come first so that entities can refer to their layers and blocks; the order of
// the later calls fixes how R's draws are shared out.
void TMap::Run() {
  Tables();
  SymbolBlocks();
  D.RecordsName = ToCp1251("NORVEL_РЕЕСТР_ЗДАНИЙ");
  // The crossings use a separate source of their own, so their positions do not depend on R.
  TRandom jitter(7);
  Nodes.resize(static_cast<std::size_t>((Columns + 1) * (Rows + 1)));
  for (int j = 0; j <= Rows; ++j)
    for (int i = 0; i <= Columns; ++i) {
      // Smooth sine warps plus up to 12 of jitter move each crossing off the regular grid.
      const double warpX = 35 * std::sin(j * 0.45 + i * 0.15), warpY = 28 * std::sin(i * 0.37 + 0.5);
      Node(i, j) = Vec2{Origin.X + i * CellX + warpX + jitter.Uniform(-12, 12),
                        Origin.Y + j * CellY + warpY + jitter.Uniform(-12, 12)};
    }
  Grid();
  CityBlocks();
  River();
  Streets();
  Railway();
  Roundabouts();
  Relief();
  Survey();
  Metro();
  DistrictNames();
  ScaleBar();
  Sheet();
  // The extents run from the drawing's origin to 200 beyond the town's far corner.
  D.ExtMin = {0, 0, 0};
  D.ExtMax = {Origin.X + Width + 200, Origin.Y + Height + 200, 0};
}

}  // namespace

// Builds the map once and moves the finished drawing out of the generator.
dwgw::Drawing NorvelMap() {
  TMap map;
  map.Run();
  return std::move(map.D);
}
