/*
 * Draws every picture the generator produces using QPainter and QImage. It makes placeholder and
 * sample covers for the six cover slots, material and reflection textures chosen by file name, a
 * floor-shadow picture from a model, the toolbar icons and the banner. All text goes through
 * font(), which reads the family names loadFonts stores, so loadFonts has to succeed before any
 * picture with text is drawn. Patterned pictures take their noise from a seeded xorshift
 * generator, so the same call gives the same pixels on every run. savePng writes any of these
 * images as PNG and treats a null image, which materialTexture returns for an unknown name, as a
 * failure.
 */
#include "pictures.h"

#include <QFile>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "boxgen/floor_shadow.h"
#include "boxgen/styles.h"

namespace boxgen {

namespace {

constexpr double kPi = std::numbers::pi;

// Family names of the regular and bold DejaVu fonts; loadFonts sets them and fontFamily reads
// them, so they are unset until a load succeeds.
QString gRegular, gBold;

// A small deterministic generator, so pictures are the same on every run.
struct Random {
  uint32_t state;
  // A zero seed becomes 1 because xorshift maps a zero state to zero forever, so every later
  // number would be 0.
  explicit Random(uint32_t seed) : state(seed ? seed : 1) {}
  // One xorshift step with shifts 13, 17 and 5. Each call advances state, so a value depends on
  // how many draws came before it.
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Keeps the low 24 bits and divides by 2^24, giving a value from 0 up to but not including 1, in
  // steps of 1/16777216; for example, low bits of 0x800000 give 0.5.
  double unit() { return (next() & 0xFFFFFF) / double(0x1000000); }
};

// Builds a font from the loaded family with an integer pixel size, rounded to nearest and never
// below 1: a request of 22 * 0.5 gives 11 px and 0.3 gives 1 px. Hinting is turned off, so
// outlines are not snapped to the pixel grid.
QFont font(bool bold, double pixelSize) {
  QFont f(fontFamily(bold));
  f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// A square image of one colour, used for materials that need no pattern.
QImage solid(int size, QColor colour) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Rounds to nearest, then clamps to 0..255: 255.6 gives 255 and -3 gives 0.
int clampByte(double v) {
  return std::clamp(int(std::lround(v)), 0, 255);
}

}  // namespace

// Cover file names by slot number. The name, colour and tag tables in stockCover and sampleCover
// use the same slot order, with slot 2 the left side, the spine.
const char* const kSlotFiles[6] = {"front.png", "back.png", "left.png",
                                   "right.png", "top.png",  "bottom.png"};

// Installs a message handler that drops Qt messages starting with the XDG_RUNTIME_DIR notice and
// passes every other message on.
void quietQtNotices() {
  // Static so that the capture-less lambda, which Qt takes as a plain function pointer, can reach
  // the handler that was installed before it.
  static QtMessageHandler previous = nullptr;
  previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) return;
        // Other messages are forwarded only when a previous handler was returned; otherwise they
        // are dropped as well.
        if (previous) previous(type, context, message);
      });
}

bool loadFonts(std::string* error) {
  const char* dirs[] = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/",
                        "/usr/share/fonts/TTF/"};
  for (const char* dir : dirs) {
    QString regular = QString(dir) + "DejaVuSans.ttf", bold = QString(dir) + "DejaVuSans-Bold.ttf";
    if (!QFile::exists(regular) || !QFile::exists(bold)) continue;
    int r = QFontDatabase::addApplicationFont(regular);
    int b = QFontDatabase::addApplicationFont(bold);
    if (r < 0 || b < 0) continue;
    gRegular = QFontDatabase::applicationFontFamilies(r).value(0);
    gBold = QFontDatabase::applicationFontFamilies(b).value(0);
    return true;
  }
  if (error) *error = "DejaVu fonts not found (install fonts-dejavu-core)";
  return false;
}

QString fontFamily(bool bold) {
  return bold ? gBold : gRegular;
}

// A null image and a failed write give the same message, so a null texture from materialTexture
// shows up here as an error.
bool savePng(const QImage& image, const std::string& path, std::string* error) {
  if (image.isNull() || !image.save(QString::fromStdString(path), "PNG")) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

// --- Stock covers -----------------------------------------------------------------------------

QImage stockCover(int slot, int size) {
  // Labels indexed by slot; slot must be 0 to 5, the size of these tables.
  static const char* const names[6] = {"FRONT", "BACK", "SPINE / LEFT", "RIGHT", "TOP", "BOTTOM"};
  // Muted, distinct tints so each slot is recognisable at a glance.
  static const QColor tints[6] = {QColor(206, 214, 226), QColor(214, 222, 206),
                                  QColor(228, 214, 200), QColor(222, 206, 222),
                                  QColor(204, 222, 222), QColor(226, 222, 200)};
  QImage image(size, size, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Layout coordinates are written for a 512-pixel picture and scaled by s. A 256-pixel cover
  // halves every length: the frame pen becomes 5 px and the name 48 px.
  const double s = size / 512.0;
  QColor tint = tints[slot];
  p.fillRect(image.rect(), tint);
  // A fine placeholder grid.
  p.setPen(QPen(tint.darker(108), 1.0 * s));
  // Fifteen lines each way split the picture into sixteenths. One x serves as both a column and a
  // row position because the picture is square.
  for (int k = 1; k < 16; ++k) {
    double x = k * size / 16.0;
    p.drawLine(QPointF(x, 0), QPointF(x, size));
    p.drawLine(QPointF(0, x), QPointF(size, x));
  }
  // Frame.
  p.setPen(QPen(tint.darker(160), 10 * s));
  p.setBrush(Qt::NoBrush);
  // The rectangle is inset by half the pen width, so the outer edge of the 10 * s stroke meets the
  // picture's border exactly.
  p.drawRect(QRectF(5 * s, 5 * s, size - 10 * s, size - 10 * s));
  // An arrow and "TOP" mark the picture's upper edge; a corner tab marks its top-left.
  QColor ink = tint.darker(260);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  QPolygonF arrow;
  // A triangle with its tip at the top centre, x = 256 * s, pointing up.
  arrow << QPointF(256 * s, 40 * s) << QPointF(286 * s, 80 * s) << QPointF(226 * s, 80 * s);
  p.drawPolygon(arrow);
  QPolygonF tab;
  tab << QPointF(10 * s, 10 * s) << QPointF(70 * s, 10 * s) << QPointF(10 * s, 70 * s);
  p.drawPolygon(tab);
  p.setPen(ink);
  p.setFont(font(true, 22 * s));
  p.drawText(QRectF(0, 84 * s, size, 30 * s), Qt::AlignHCenter | Qt::AlignTop, "TOP");
  // The slot's name, as large as fits.
  double px = slot == 2 ? 64 : 96;
  p.setFont(font(true, px * s));
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, names[slot]);
  p.setFont(font(false, 24 * s));
  p.drawText(QRectF(0, 330 * s, size, 40 * s), Qt::AlignHCenter | Qt::AlignTop,
             "cover picture placeholder");
  p.setFont(font(false, 20 * s));
  p.drawText(QRectF(0, 440 * s, size, 40 * s), Qt::AlignHCenter | Qt::AlignTop,
             "Choose a picture on the Cover Art page");
  p.end();
  return image;
}

// --- Sample covers ----------------------------------------------------------------------------

QImage sampleCover(int slot, int size) {
  // Big title per slot; tops and bottoms give each slot's vertical gradient, drawn top to bottom.
  static const char* const titles[6] = {"AURORA", "AURORA", "AURORA", "NORTH", "AURORA", "BASE"};
  static const QColor tops[6] = {QColor(20, 30, 90),  QColor(40, 20, 70),  QColor(230, 90, 40),
                                 QColor(20, 110, 90), QColor(200, 40, 80), QColor(60, 60, 60)};
  static const QColor bottoms[6] = {QColor(240, 120, 40), QColor(20, 130, 160),
                                    QColor(120, 20, 80),  QColor(200, 220, 60),
                                    QColor(250, 200, 60), QColor(150, 150, 150)};
  QImage image(size, size, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size / 512.0;
  QLinearGradient g(0, 0, 0, size);
  g.setColorAt(0, tops[slot]);
  g.setColorAt(1, bottoms[slot]);
  p.fillRect(image.rect(), g);
  // The seed is 1234 plus 77 per slot (slot 2 uses 1388), so each slot gets its own repeatable
  // scatter. The mountains below draw from the same sequence after the 42 numbers the circles use.
  Random rnd(1234 + slot * 77);
  // Soft light circles.
  for (int k = 0; k < 14; ++k) {
    // Centres fall anywhere in the picture; radii run from 20 to 110 at 512 scale.
    double x = rnd.unit() * size, y = rnd.unit() * size, r = (20 + rnd.unit() * 90) * s;
    QRadialGradient rg(QPointF(x, y), r);
    rg.setColorAt(0, QColor(255, 255, 255, 90));
    rg.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(rg);
    p.drawEllipse(QPointF(x, y), r, r);
  }
  // Mountains.
  QPainterPath hills;
  hills.moveTo(0, size);
  for (int k = 0; k <= 16; ++k) {
    double x = k * size / 16.0;
    // Seventeen points across the width. Each height lies between 0.55 and 0.84 of the picture
    // from the top: a sine that shifts with slot, plus a small random drop.
    double y = size * (0.72 - 0.12 * std::sin(k * 0.9 + slot) - 0.05 * rnd.unit());
    hills.lineTo(x, y);
  }
  // Closing along the bottom edge fills everything below the ridge with the translucent dark
  // colour.
  hills.lineTo(size, size);
  hills.closeSubpath();
  p.setBrush(QColor(10, 10, 30, 170));
  p.drawPath(hills);
  // Title and a slot tag that reads correctly only when the picture is unmirrored.
  p.setPen(QColor(255, 255, 255));
  p.setFont(font(true, (slot == 2 ? 70 : 84) * s));
  p.drawText(QRectF(0, 60 * s, size, 120 * s), Qt::AlignHCenter | Qt::AlignVCenter, titles[slot]);
  static const char* const tags[6] = {"front", "back", "spine", "right", "top", "bottom"};
  p.setFont(font(false, 30 * s));
  p.drawText(QRectF(24 * s, size - 64 * s, size - 48 * s, 48 * s), Qt::AlignLeft | Qt::AlignVCenter,
             QString("sample ") + tags[slot]);
  p.end();
  return image;
}

// --- Material textures ------------------------------------------------------------------------

namespace {

// Paper edges of a closed book: cream with soft lines that run with the pages. The lines are a
// few texels apart, so they stay calm when the texture is drawn small without mipmaps.
QImage pagesTexture() {
  // 64 texels square. gap holds one random value per row, but only the first row of each group of
  // four is read, so each group of four rows shares one depth.
  const int n = 64;
  QImage image(n, n, QImage::Format_RGB32);
  Random rnd(99);
  std::vector<double> gap(n);
  for (int y = 0; y < n; ++y) gap[y] = rnd.unit();
  for (int y = 0; y < n; ++y) {
    // A soft dip every four rows, its depth varying from page to page.
    double phase = std::cos(2 * kPi * y / 4.0);
    // phase is 1, 0, -1, 0 as y % 4 runs from 0 to 3, so the darkest row is each multiple of four.
    // With gap 0.5, row 0 gets 0.94 - 0.05 * 1 * 1.0 = 0.89 and row 2 stays at 0.94. Dip depths
    // run from 0.91 to 0.87 as gap goes from 0 to 1.
    double shade = 0.94 - 0.05 * (0.5 + 0.5 * phase) * (0.6 + 0.8 * gap[y / 4 * 4]);
    for (int x = 0; x < n; ++x) {
      // A ripple of at most 1 percent along each row; the base colour 255, 250, 238 is scaled by
      // the result.
      double f = shade * (0.99 + 0.01 * std::sin(x * 0.4 + y));
      image.setPixel(x, y, qRgb(clampByte(255 * f), clampByte(250 * f), clampByte(238 * f)));
    }
  }
  return image;
}

// A sphere map: `shade` gives the colour for a reflection direction (x right, y up, z towards
// the viewer) over the disc of the picture.
template <typename F>
QImage sphereMap(int n, F shade) {
  QImage image(n, n, QImage::Format_RGB32);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Texel centres map to u and v from -1 to 1, with v pointing up. Corners outside the unit
      // disc are clamped onto the rim, where z is 0.
      double u = (x + 0.5) / n * 2 - 1, v = 1 - (y + 0.5) / n * 2;
      double r2 = u * u + v * v;
      if (r2 > 1) r2 = 1;
      double z = std::sqrt(1 - r2);
      // Reflection vector of a sphere map texel.
      double rx = 2 * z * u, ry = 2 * z * v, rz = 2 * z * z - 1;
      double rgb[3];
      // shade writes three channels on a 0 to 255 scale and may go past either end; clampByte
      // bounds them.
      shade(rx, ry, rz, rgb);
      image.setPixel(x, y, qRgb(clampByte(rgb[0]), clampByte(rgb[1]), clampByte(rgb[2])));
    }
  }
  return image;
}

// A studio: bright sky and soft boxes above, a pale floor, a dark band between.
void studio(double rx, double ry, double rz, double out[3], double bright, double dark) {
  // sky brightens from 0.75 * bright at the horizon to bright straight up. floor rises from dark
  // to 35 percent of the way to bright straight down.
  double sky = bright * (0.75 + 0.25 * std::max(0.0, ry));
  double floor = dark + (bright - dark) * 0.35 * std::max(0.0, -ry);
  // t blends floor into sky over ry from -0.08 to 0.08, so at ry = 0 base is midway between dark
  // and 0.75 * bright.
  double t = std::clamp((ry + 0.08) / 0.16, 0.0, 1.0);
  double base = floor + (sky - floor) * t;
  // Two soft boxes up left and up right.
  auto lamp = [&](double lx, double ly, double lz, double width) {
    double l = std::sqrt(lx * lx + ly * ly + lz * lz);
    double c = (rx * lx + ry * ly + rz * lz) / l;
    // The cosine between the reflection and the lamp direction, raised to the power width. Higher
    // widths give tighter lamps: a cosine of 0.9 gives about 0.015 at width 40.
    return std::pow(std::max(0.0, c), width);
  };
  double glow = 110 * lamp(-0.5, 0.7, -0.5, 40) + 60 * lamp(0.7, 0.5, -0.3, 30);
  // The glow is added equally to all channels; blue then gets 6 more for a slight blue tint.
  out[0] = out[1] = out[2] = base + glow;
  out[2] += 6;
}

}  // namespace

// Returns the texture for a material file name by plain comparisons. Any other name gives a null
// image, which savePng refuses.
QImage materialTexture(const std::string& name) {
  if (name == "pages.png") return pagesTexture();
  if (name == "paper.png") return solid(32, QColor(242, 238, 228));
  if (name == "white.png") return solid(32, QColor(246, 246, 244));
  if (name == "cardboard.png") return solid(32, QColor(168, 160, 146));
  if (name == "panel_back.png") return solid(32, QColor(200, 202, 206));
  if (name == "plastic.png") return solid(32, QColor(34, 35, 38));
  if (name == "label.png") {
    QImage image = solid(64, QColor(240, 238, 230));
    QPainter p(&image);
    p.setPen(QPen(QColor(170, 170, 176), 1));
    // Four grey rules at y 20, 30, 40 and 50 across the 64-texel label.
    for (int y = 20; y < 60; y += 10) p.drawLine(6, y, 58, y);
    p.end();
    return image;
  }
  if (name == "sheen.png") {
    // Signed detail: grey 128 changes nothing; lighter diagonal bands are the sleeve's sheen.
    const int n = 256;
    QImage image(n, n, QImage::Format_RGB32);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // d runs from 0 at the top left to about 1.59 at the bottom right, so both bands cross the
        // upper-left part.
        double d = (x + y * 0.6) / n;  // along a diagonal
        // Two Gaussian bands: one at d = 0.38, 0.07 wide, adding up to 34, and a narrower one at
        // 0.55, 0.03 wide, adding up to 18. The pixel at x 97, y 0 has d of about 0.379 and comes
        // out as grey 162.
        double band = std::exp(-std::pow((d - 0.38) / 0.07, 2)) * 34 +
                      std::exp(-std::pow((d - 0.55) / 0.03, 2)) * 18;
        int g = clampByte(128 + band);
        image.setPixel(x, y, qRgb(g, g, g));
      }
    }
    return image;
  }
  if (name == "env_black.png") {
    return sphereMap(
        256, [](double rx, double ry, double rz, double* out) { studio(rx, ry, rz, out, 70, 14); });
  }
  if (name == "env_clear.png") {
    return sphereMap(256, [](double rx, double ry, double rz, double* out) {
      studio(rx, ry, rz, out, 200, 120);
      // Blue is lifted by 14 in all here, 6 inside studio and 8 added.
      out[2] += 8;
    });
  }
  if (name == "env_silver.png") {
    return sphereMap(256, [](double rx, double ry, double rz, double* out) {
      studio(rx, ry, rz, out, 225, 90);
    });
  }
  if (name == "env_disc.png") {
    // Silver with the rainbow of the data tracks: hue follows the reflection's direction.
    return sphereMap(256, [](double rx, double ry, double rz, double* out) {
      studio(rx, ry, rz, out, 215, 120);
      // Fine bands of colour, so that the small spread of reflections over a flat disc
      // sweeps through several hues.
      double a = std::atan2(ry, rx) * 4 + rz * 16 + rx * 9;
      // The colour is strongest, 0.38, where rz is 0, and weakest, 0.152, where rz is plus or
      // minus 1.
      double strength = 0.38 * (1 - 0.6 * std::fabs(rz));
      for (int c = 0; c < 3; ++c) {
        // The three channels use cosines 120 degrees apart, so the tint cycles through the colour
        // wheel as a grows.
        double hue = 0.5 + 0.5 * std::cos(a - c * 2 * kPi / 3);
        // Each channel is scaled between 1 - 0.55 * strength and 1 + 0.45 * strength; at strength
        // 0.38 that is 0.791 to 1.171.
        out[c] = out[c] * (1 - strength) + out[c] * strength * (0.45 + 1.0 * hue);
      }
    });
  }
  return {};
}

// --- Shadows ----------------------------------------------------------------------------------

QImage shadowPicture(const Model& model, int n) {
  // grey must hold at least n * n bytes, read row by row. The size_t cast does the index
  // arithmetic in size_t.
  const std::vector<uint8_t> grey = floorShadow(model, n);
  QImage image(n, n, QImage::Format_RGB32);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int g = grey[size_t(y) * n + x];
      image.setPixel(x, y, qRgb(g, g, g));
    }
  }
  return image;
}

// --- The program's own images -----------------------------------------------------------------

QImage toolbarIcon(int index) {
  // Drawn at 4x and scaled down smoothly for clean edges at 24 x 24.
  const int big = 96;
  // ARGB32 filled transparent, so everything outside the drawn shapes stays see-through after
  // scaling.
  QImage image(big, big, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPen outline(QColor(40, 48, 64), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // Cases 0 to 5 draw new, open, save, reload, render and help, the order of the toolbar table in
  // the manual. Any other index returns a blank transparent icon.
  switch (index) {
    case 0: {  // new: a blank page with a folded corner
      QPainterPath page;
      page.moveTo(18, 6);
      page.lineTo(60, 6);
      page.lineTo(80, 26);
      page.lineTo(80, 90);
      page.lineTo(18, 90);
      page.closeSubpath();
      p.setPen(outline);
      p.setBrush(QColor(252, 252, 250));
      p.drawPath(page);
      QPainterPath fold;
      fold.moveTo(60, 6);
      fold.lineTo(60, 26);
      fold.lineTo(80, 26);
      p.setBrush(QColor(210, 216, 226));
      p.drawPath(fold);
      // A small yellow spark: something new.
      QPainterPath spark;
      const QPointF c(30, 72);
      for (int k = 0; k < 8; ++k) {
        // Eight points 45 degrees apart alternate between radius 20 and 7, giving a four-pointed
        // star. sin is negated because image y grows downward.
        double a = k * kPi / 4, r = k % 2 ? 7 : 20;
        QPointF q = c + QPointF(r * std::cos(a), -r * std::sin(a));
        if (k == 0)
          spark.moveTo(q);
        else
          spark.lineTo(q);
      }
      spark.closeSubpath();
      p.setPen(QPen(QColor(150, 100, 0), 2.5));
      p.setBrush(QColor(255, 204, 40));
      p.drawPath(spark);
      break;
    }
    case 1: {  // open: an open folder
      p.setPen(outline);
      p.setBrush(QColor(226, 176, 60));
      QPainterPath back;
      back.moveTo(6, 82);
      back.lineTo(6, 18);
      back.lineTo(34, 18);
      back.lineTo(42, 28);
      back.lineTo(80, 28);
      back.lineTo(80, 82);
      back.closeSubpath();
      p.drawPath(back);
      p.setBrush(QColor(250, 214, 110));
      QPainterPath front;
      front.moveTo(6, 82);
      front.lineTo(20, 42);
      front.lineTo(92, 42);
      front.lineTo(80, 82);
      front.closeSubpath();
      p.drawPath(front);
      break;
    }
    case 2: {  // save: a diskette
      p.setPen(outline);
      p.setBrush(QColor(60, 100, 170));
      QPainterPath body;
      body.moveTo(8, 8);
      body.lineTo(76, 8);
      body.lineTo(88, 20);
      body.lineTo(88, 88);
      body.lineTo(8, 88);
      body.closeSubpath();
      p.drawPath(body);
      p.setBrush(QColor(230, 234, 240));
      p.drawRect(QRectF(24, 8, 44, 28));
      p.setBrush(QColor(60, 100, 170));
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(52, 13, 10, 18));
      p.setPen(outline);
      p.setBrush(QColor(250, 250, 250));
      p.drawRect(QRectF(20, 52, 56, 36));
      break;
    }
    case 3: {  // reload: two circling arrows
      QPen arc(QColor(40, 140, 80), 10, Qt::SolidLine, Qt::FlatCap);
      p.setPen(arc);
      QRectF r(18, 18, 60, 60);
      // Qt arc angles are in sixteenths of a degree. The arcs run from 30 to 180 and from 210 to
      // 360 degrees, leaving two 30-degree gaps.
      p.drawArc(r, 30 * 16, 150 * 16);
      p.drawArc(r, 210 * 16, 150 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 140, 80));
      auto head = [&](double angle) {
        double a = angle * kPi / 180;
        // tip lies on the arcs' circle, radius 30 around the centre 48, 48, at the given angle.
        QPointF tip(48 + 30 * std::cos(a), 48 - 30 * std::sin(a));
        // Arrow head pointing along the arc (counter-clockwise).
        QPointF tangent(-std::sin(a), -std::cos(a));
        // Points outward along the radius; the head's base spans 14 on either side of the circle.
        QPointF normal(std::cos(a), -std::sin(a));
        QPolygonF tri;
        tri << tip + tangent * 16 << tip + normal * 14 << tip - normal * 14;
        p.drawPolygon(tri);
      };
      // The heads sit at the counter-clockwise ends of the two arcs, 180 and 360 degrees.
      head(180);
      head(0);
      break;
    }
    case 4: {  // render: a camera
      p.setPen(outline);
      p.setBrush(QColor(70, 76, 90));
      p.drawRoundedRect(QRectF(6, 28, 84, 56), 8, 8);
      p.drawRect(QRectF(30, 16, 30, 14));
      p.setBrush(QColor(160, 200, 240));
      p.drawEllipse(QPointF(48, 56), 20, 20);
      p.setBrush(QColor(230, 240, 255));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(42, 50), 6, 6);
      p.setBrush(QColor(250, 200, 60));
      p.drawRect(QRectF(72, 34, 10, 7));
      break;
    }
    case 5: {  // help: a question mark in a blue disc
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 110, 200));
      p.drawEllipse(QPointF(48, 48), 44, 44);
      p.setPen(QColor(255, 255, 255));
      // Needs loadFonts to have run, like every other text in these pictures.
      p.setFont(font(true, 70));
      p.drawText(QRectF(0, 0, big, big), Qt::AlignCenter, "?");
      break;
    }
    default:
      break;
  }
  p.end();
  // Scales the 96-pixel drawing down to 24. The conversion makes the result ARGB32 whatever format
  // the smooth scale produced.
  return image.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32);
}

QImage banner() {
  // The logo on a white ground: a small box mark, then the maker's and the product's name.
  QImage image(385, 34, QImage::Format_RGB888);
  image.fill(QColor(255, 255, 255));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QPolygonF top, front, side;
  // Three quads that share edges form a small box: top, front and right side, each in its own
  // shade.
  top << QPointF(6, 9) << QPointF(17, 4) << QPointF(30, 8) << QPointF(19, 13);
  front << QPointF(6, 9) << QPointF(19, 13) << QPointF(19, 30) << QPointF(6, 25);
  side << QPointF(19, 13) << QPointF(30, 8) << QPointF(30, 25) << QPointF(19, 30);
  p.setPen(QPen(QColor(28, 40, 66), 1.2));
  p.setBrush(QColor(236, 170, 50));
  p.drawPolygon(top);
  p.setBrush(QColor(52, 92, 150));
  p.drawPolygon(front);
  p.setBrush(QColor(34, 60, 104));
  p.drawPolygon(side);
  QFont maker = font(false, 16), product = font(true, 21);
  p.setPen(QColor(110, 120, 138));
  p.setFont(maker);
  p.drawText(QRectF(38, 0, 140, 34), Qt::AlignVCenter | Qt::AlignLeft, "Tallowmere");
  // The product name starts after the maker name plus one space, measured in the maker's font, so
  // the two stay one space apart.
  double x = 38 + QFontMetricsF(maker).horizontalAdvance("Tallowmere ");
  p.setPen(QColor(28, 40, 66));
  p.setFont(product);
  p.drawText(QRectF(x, 0, 200, 34), Qt::AlignVCenter | Qt::AlignLeft, "Kestrum");
  p.setPen(QColor(130, 140, 156));
  p.setFont(font(false, 11));
  // Right-aligned in a rect 379 wide, which leaves a 6-pixel margin at the right edge.
  p.drawText(QRectF(0, 0, 379, 34), Qt::AlignVCenter | Qt::AlignRight, "3D packaging shots");
  p.end();
  return image;
}

}  // namespace boxgen
