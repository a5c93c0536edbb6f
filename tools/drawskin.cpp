// Draws every bitmap of the program: the panel's skin, the icon, the hand
// cursor, the note sign of the Set Tempo dialog, the tip heading and the
// about picture, in English and, where they carry words, in Korean.
//
// Usage: drawskin <res folder>   (scripts/draw-artwork.sh runs it)
//
// The panel is drawn whole, as vector art, in every state an element can be
// in; each sprite is then cut out of the panel drawn in its state, so every
// sprite matches the background it is copied onto to the pixel. One light
// from the top left lights every bevel.
//
// Every picture is drawn at 1×, and at 2× and 3× (in subfolders 2x and 3x)
// for screens the desktop scales: the same drawing at that many pixels per
// unit, so that the panel is as sharp as the text around it.

#include "PanelLayout.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace panel_layout;

enum class Language { English, Korean };

struct PanelState {
    bool beatLamp = false;
    bool measureLamp = false;
    bool muted = false;
    bool metronome = true;
    bool nextPressed = false;
    bool downPressed = false;
    bool upPressed = false;
    bool startPressed = false;
};

// Colours
const QColor kBodyTop(0x4a, 0x4e, 0x55);
const QColor kBodyBottom(0x2b, 0x2e, 0x33);
const QColor kPrint(0xdd, 0xe1, 0xe6);      // printed captions
const QColor kPrintDim(0x9a, 0xa0, 0xa8);
const QColor kDisplay(0xd4, 0xde, 0xbc);    // the display window's plain colour
const QColor kInk(0x1e, 0x2a, 0x1c);        // display glyphs
const QColor kInkFaint(0xa9, 0xb5, 0x95);   // unlit ruler dots
const QColor kAccent(0xe0, 0x7a, 0x22);     // START/STOP cap

QString g_latin = QStringLiteral("Liberation Sans");
QString g_korean = QStringLiteral("NanumGothic");

// Pixels per unit of the pictures being drawn.
int g_scale = 1;

// A picture of `width` x `height` units, and a painter on it that draws in units.
QImage Canvas(int width, int height, QImage::Format format)
{
    return QImage(width * g_scale, height * g_scale, format);
}

void Begin(QPainter& p, QImage& image)
{
    p.begin(&image);
    p.scale(g_scale, g_scale);
}

// A rectangle of units in the picture's pixels.
QRect Pixels(const QRect& units)
{
    return QRect(units.topLeft() * g_scale, units.size() * g_scale);
}

QFont CaptionFont(Language language, double pixelSize, bool bold = true)
{
    QFont font(language == Language::Korean ? g_korean : g_latin);
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (language == Language::English)
        font.setLetterSpacing(QFont::PercentageSpacing, 108);
    return font;
}

void Caption(QPainter& p, const QRectF& box, const QString& text, Language language, double size,
             Qt::Alignment align = Qt::AlignCenter, const QColor& colour = kPrint)
{
    p.save();
    p.setFont(CaptionFont(language, size));
    // An engraved look: a dark line under the light print.
    p.setPen(QColor(0, 0, 0, 140));
    p.drawText(box.translated(0, 1), align, text);
    p.setPen(colour);
    p.drawText(box, align, text);
    p.restore();
}

void Bevel(QPainter& p, const QRectF& r, double radius, bool raised)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(raised ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 120), 1));
    p.drawPath(path.translated(-0.5, -0.5));
    p.setPen(QPen(raised ? QColor(0, 0, 0, 120) : QColor(255, 255, 255, 50), 1));
    p.drawPath(path.translated(0.5, 0.5));
    p.restore();
}

// --- Display glyphs: slanted seven-segment digits ---------------------------

// Segments a..g of each digit.
const char* const kSegments[10] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg",
                                   "abcdfg"};

void SevenSegment(QPainter& p, const QRectF& cell, int digit, double thickness)
{
    const double slant = cell.height() * 0.08;
    const double w = cell.width() - slant - thickness * 0.6;
    const double h = cell.height() - thickness;
    const double x0 = cell.left() + thickness * 0.3;
    const double y0 = cell.top() + thickness * 0.5;
    const double gap = thickness * 0.18;
    // The slanted position of (x, y) in the unslanted cell.
    auto at = [&](double x, double y) { return QPointF(x0 + x + slant * (1 - y / h), y0 + y); };
    auto segment = [&](QPointF a, QPointF b) {
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        const QPointF u = d / length;
        const QPointF n(-u.y(), u.x());
        const double t = thickness / 2;
        QPolygonF poly;
        poly << a + u * gap << a + u * (gap + t) + n * t << b - u * (gap + t) + n * t << b - u * gap
             << b - u * (gap + t) - n * t << a + u * (gap + t) - n * t;
        p.drawPolygon(poly);
    };
    const double half = h / 2;
    for (const char* s = kSegments[digit]; *s != '\0'; ++s) {
        switch (*s) {
        case 'a': segment(at(0, 0), at(w, 0)); break;
        case 'b': segment(at(w, 0), at(w, half)); break;
        case 'c': segment(at(w, half), at(w, h)); break;
        case 'd': segment(at(0, h), at(w, h)); break;
        case 'e': segment(at(0, half), at(0, h)); break;
        case 'f': segment(at(0, 0), at(0, half)); break;
        case 'g': segment(at(0, half), at(w, half)); break;
        }
    }
}

void Slash(QPainter& p, const QRectF& cell, double thickness)
{
    p.save();
    p.setPen(QPen(kInk, thickness, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cell.right() - thickness, cell.top() + thickness * 0.7),
               QPointF(cell.left() + thickness, cell.bottom() - thickness * 0.7));
    p.restore();
}

// --- The panel ----------------------------------------------------------------

const QRectF kDisplayWindow(135, 80, 153, 64); // x 135..287, y 80..143

void Body(QPainter& p)
{
    QLinearGradient body(0, 0, 0, kHeight);
    body.setColorAt(0, kBodyTop);
    body.setColorAt(1, kBodyBottom);
    p.fillRect(QRect(0, 0, kWidth, kHeight), body);
    // A faint brushed grain.
    for (int y = 0; y < kHeight; y += 2)
        p.fillRect(QRect(0, y, kWidth, 1), QColor(255, 255, 255, (y * 37 % 11) + 2));
    // The case's rim, lit from the top left.
    p.setPen(QColor(255, 255, 255, 70));
    p.drawLine(0, 0, 308, 0);
    p.drawLine(0, 0, 0, 207);
    p.setPen(QColor(0, 0, 0, 150));
    p.drawLine(0, 207, 308, 207);
    p.drawLine(308, 0, 308, 207);
    // A thin groove between the upper and the lower half.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawLine(8, 152, 300, 152);
    p.setPen(QColor(255, 255, 255, 35));
    p.drawLine(8, 153, 300, 153);
}

void Title(QPainter& p, Language language)
{
    // A small metronome emblem, then the maker and the product.
    p.save();
    QPainterPath emblem;
    emblem.moveTo(16, 44);
    emblem.lineTo(22, 12);
    emblem.lineTo(28, 12);
    emblem.lineTo(34, 44);
    emblem.closeSubpath();
    QLinearGradient metal(16, 12, 34, 44);
    metal.setColorAt(0, QColor(0xf2, 0xb0, 0x6a));
    metal.setColorAt(1, QColor(0xa8, 0x52, 0x12));
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(metal);
    p.drawPath(emblem);
    p.setPen(QPen(QColor(0x2b, 0x2e, 0x33), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(25, 40), QPointF(30, 17));
    p.setBrush(QColor(0x2b, 0x2e, 0x33));
    p.drawEllipse(QPointF(28.6, 23), 2.2, 2.2);
    p.restore();

    Caption(p, QRectF(42, 12, 170, 14), QStringLiteral("VELTRANO"), Language::English, 11, Qt::AlignLeft | Qt::AlignVCenter,
            kAccent.lighter(115));
    Caption(p, QRectF(42, 26, 180, 20),
            language == Language::Korean ? QStringLiteral("메트로놈") : QStringLiteral("METRONOME"), language,
            language == Language::Korean ? 16 : 17, Qt::AlignLeft | Qt::AlignVCenter);
}

void LampSockets(QPainter& p)
{
    // A recessed strip holding both lamps: beat lamp cell (228, 37) 34 x 26,
    // measure lamp cell (262, 37) 36 x 26.
    const QRectF strip(228, 37, 70, 26);
    p.fillRect(strip, QColor(0x1c, 0x1e, 0x22));
    Bevel(p, strip, 3, false);
}

void Lamp(QPainter& p, QPointF centre, bool lit)
{
    p.save();
    p.setPen(Qt::NoPen);
    // The bezel.
    QRadialGradient bezel(centre - QPointF(2, 2), 9);
    bezel.setColorAt(0, QColor(0x8a, 0x8f, 0x96));
    bezel.setColorAt(1, QColor(0x30, 0x33, 0x38));
    p.setBrush(bezel);
    p.drawEllipse(centre, 8, 8);
    if (lit) {
        QRadialGradient glow(centre, 12);
        glow.setColorAt(0, QColor(255, 80, 60, 200));
        glow.setColorAt(1, QColor(255, 40, 20, 0));
        p.setBrush(glow);
        p.drawEllipse(centre, 12, 12);
    }
    QRadialGradient lens(centre - QPointF(1.8, 1.8), 7);
    if (lit) {
        lens.setColorAt(0, QColor(0xff, 0xe0, 0xd0));
        lens.setColorAt(0.35, QColor(0xff, 0x4a, 0x32));
        lens.setColorAt(1, QColor(0xc0, 0x14, 0x10));
    } else {
        lens.setColorAt(0, QColor(0x8a, 0x3a, 0x36));
        lens.setColorAt(0.4, QColor(0x52, 0x16, 0x14));
        lens.setColorAt(1, QColor(0x2a, 0x08, 0x08));
    }
    p.setBrush(lens);
    p.drawEllipse(centre, 6, 6);
    // The specular highlight, upper left.
    p.setBrush(QColor(255, 255, 255, lit ? 200 : 90));
    p.drawEllipse(centre - QPointF(2.2, 2.2), 1.6, 1.2);
    p.restore();
}

void Lamps(QPainter& p, const PanelState& s)
{
    // Lit red LED at the right of the beat cell and at the left of the measure
    // cell; they sit side by side at the middle of the strip.
    Lamp(p, QPointF(250, 50), s.beatLamp);
    Lamp(p, QPointF(276, 50), s.measureLamp);
}

void LampCaptions(QPainter& p, Language language)
{
    const bool ko = language == Language::Korean;
    // Each lamp's name right above it.
    Caption(p, QRectF(236, 23, 28, 12), ko ? QStringLiteral("박자") : QStringLiteral("BEAT"), language, ko ? 9 : 7,
            Qt::AlignHCenter | Qt::AlignBottom, kPrintDim);
    Caption(p, QRectF(262, 23, 28, 12), ko ? QStringLiteral("마디") : QStringLiteral("BAR"), language, ko ? 9 : 7,
            Qt::AlignHCenter | Qt::AlignBottom, kPrintDim);
}

void DisplayWindow(QPainter& p, Language language)
{
    // The bezel around the window, then the window in one plain colour.
    QRectF bezel = kDisplayWindow.adjusted(-4, -4, 4, 4);
    QLinearGradient frame(bezel.topLeft(), bezel.bottomRight());
    frame.setColorAt(0, QColor(0x1a, 0x1c, 0x1f));
    frame.setColorAt(1, QColor(0x3c, 0x40, 0x46));
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRoundedRect(bezel, 4, 4);
    Bevel(p, bezel, 4, false);
    p.fillRect(kDisplayWindow, kDisplay);
    // Captions in the window's upper corners, well above the glyph rows.
    const bool ko = language == Language::Korean;
    p.save();
    p.setFont(CaptionFont(language, ko ? 10 : 9));
    p.setPen(kInk);
    p.drawText(QRectF(148, 84, 60, 12), Qt::AlignLeft | Qt::AlignVCenter, ko ? QStringLiteral("박자") : QStringLiteral("BEAT"));
    p.drawText(QRectF(220, 84, 61, 12), Qt::AlignRight | Qt::AlignVCenter,
               ko ? QStringLiteral("템포") : QStringLiteral("TEMPO"));
    p.restore();
}

void SignatureGlyph(QPainter& p, QPointF at, int index)
{
    const QRectF cell(at, QSizeF(12, 19));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    if (index == 10)
        Slash(p, cell, 2.0);
    else
        SevenSegment(p, cell.adjusted(0.5, 0.5, -0.5, -0.5), index, 2.2);
    p.restore();
}

void TempoGlyph(QPainter& p, QPointF at, int digit)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    SevenSegment(p, QRectF(at, QSizeF(14, 26)).adjusted(0.5, 0.5, -0.5, -0.5), digit, 2.8);
    p.restore();
}

void RulerDot(QPainter& p, QPointF at, int kind) // 0 start mark, 1 unlit, 2 lit
{
    p.save();
    p.setPen(Qt::NoPen);
    const QRectF cell(at, QSizeF(5, 7));
    if (kind == 0) {
        p.setBrush(kInkFaint.darker(130));
        QPainterPath half;
        half.moveTo(cell.left() + 2.5, cell.top() + 1);
        half.arcTo(QRectF(cell.left() - 0.5, cell.top() + 1, 6, 5), 90, 180);
        p.drawPath(half);
    } else {
        p.setBrush(kind == 2 ? kInk : kInkFaint);
        p.drawEllipse(QPointF(cell.left() + 2.5, cell.top() + 3.5), 2.2, 2.2);
    }
    p.restore();
}

void ProgressBar(QPainter& p, int filled)
{
    // 32 segments of 4 pixels: 3 lit, 1 gap.
    for (int i = 0; i < 32; ++i)
        p.fillRect(QRectF(148 + i * 4, 134.5, 3, 5), i < filled ? kInk : kInkFaint);
}

void Lever(QPainter& p, bool metronome, Language language)
{
    // The slot the lever moves in, left; the two printed positions right.
    const QRectF slot(29, 80, 9, 62);
    p.fillRect(slot, QColor(0x15, 0x16, 0x19));
    Bevel(p, slot, 3, false);
    const double knobY = metronome ? 96 : 124;
    // The lever's shaft and knob.
    p.save();
    p.setPen(Qt::NoPen);
    QLinearGradient shaft(30, 0, 37, 0);
    shaft.setColorAt(0, QColor(0xc8, 0xcc, 0xd2));
    shaft.setColorAt(1, QColor(0x70, 0x75, 0x7c));
    p.setBrush(shaft);
    p.drawRect(QRectF(31, knobY - 3, 5, 6));
    QRectF knob(24.5, knobY - 8, 18, 16);
    QLinearGradient cap(knob.topLeft(), knob.bottomLeft());
    cap.setColorAt(0, QColor(0xf0, 0xf2, 0xf5));
    cap.setColorAt(0.5, QColor(0xb8, 0xbd, 0xc4));
    cap.setColorAt(1, QColor(0x6a, 0x6f, 0x77));
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(knob.translated(1, 1.5), 4, 4);
    p.setBrush(cap);
    p.drawRoundedRect(knob, 4, 4);
    p.setPen(QPen(QColor(0, 0, 0, 70), 1));
    for (int i = -1; i <= 1; ++i)
        p.drawLine(QPointF(28, knobY + i * 3 + 0.5), QPointF(39, knobY + i * 3 + 0.5));
    p.restore();
    Q_UNUSED(language);
}

void LeverCaptions(QPainter& p, Language language, bool metronome)
{
    const bool ko = language == Language::Korean;
    // METRONOME at 54..117 x 85..98, TAP at 54..76 x 107..119 (the hit areas).
    Caption(p, QRectF(54, 85, 70, 13), ko ? QStringLiteral("메트로놈") : QStringLiteral("METRONOME"), language,
            ko ? 11 : 9, Qt::AlignLeft | Qt::AlignVCenter, metronome ? kPrint : kPrintDim);
    Caption(p, QRectF(54, 107, 40, 12), ko ? QStringLiteral("탭") : QStringLiteral("TAP"), language, ko ? 11 : 9,
            Qt::AlignLeft | Qt::AlignVCenter, metronome ? kPrintDim : kPrint);
    // Tick marks from the slot to each caption.
    p.setPen(QPen(kPrintDim, 1));
    p.drawLine(QPointF(44, 91.5), QPointF(51, 91.5));
    p.drawLine(QPointF(44, 113.5), QPointF(51, 113.5));
}

void MuteBox(QPainter& p, bool muted, Language language)
{
    // Box at 27..39 x 172..184; its caption at 44..67 x 174..183.
    const QRectF box(27, 172, 12, 12);
    p.save();
    p.setPen(QPen(QColor(0x10, 0x11, 0x13), 1));
    QLinearGradient face(box.topLeft(), box.bottomRight());
    if (muted) {
        face.setColorAt(0, QColor(0xff, 0xf1, 0x7a));
        face.setColorAt(1, QColor(0xe8, 0xb8, 0x10));
    } else {
        face.setColorAt(0, QColor(0xff, 0xff, 0xff));
        face.setColorAt(1, QColor(0xc9, 0xcd, 0xd2));
    }
    p.setBrush(face);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    if (muted) {
        p.setPen(QPen(QColor(0x5a, 0x40, 0x00), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(30, 175), QPointF(36, 181));
        p.drawLine(QPointF(36, 175), QPointF(30, 181));
    }
    p.restore();
    // The caption starts right of the box's sprite (x 21..45), which is the
    // same in every language.
    Caption(p, QRectF(47, 172, 40, 13), language == Language::Korean ? QStringLiteral("무음") : QStringLiteral("MUTE"),
            language, language == Language::Korean ? 10 : 8, Qt::AlignLeft | Qt::AlignVCenter);
}

// A round push button whose cap is centred at `centre`.
void RoundButton(QPainter& p, QPointF centre, double radius, bool pressed)
{
    p.save();
    p.setPen(Qt::NoPen);
    // The collar in the panel.
    QRadialGradient collar(centre + QPointF(1, 1), radius + 3);
    collar.setColorAt(0.7, QColor(0x12, 0x13, 0x15));
    collar.setColorAt(1, QColor(0x3a, 0x3d, 0x42));
    p.setBrush(collar);
    p.drawEllipse(centre, radius + 2.5, radius + 2.5);
    const QPointF capCentre = pressed ? centre + QPointF(0.6, 0.8) : centre;
    if (!pressed) {
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(capCentre + QPointF(1, 1.6), radius, radius);
    }
    QRadialGradient cap(capCentre - QPointF(radius * 0.35, radius * 0.4), radius * 1.5);
    if (pressed) {
        // Greyed and sunk: unmistakably down.
        cap.setColorAt(0, QColor(0x8c, 0x90, 0x96));
        cap.setColorAt(1, QColor(0x4a, 0x4d, 0x52));
    } else {
        cap.setColorAt(0, QColor(0xfb, 0xfc, 0xfd));
        cap.setColorAt(0.55, QColor(0xc4, 0xc9, 0xd0));
        cap.setColorAt(1, QColor(0x76, 0x7b, 0x83));
    }
    p.setBrush(cap);
    p.drawEllipse(capCentre, radius, radius);
    p.restore();
}

void Arrow(QPainter& p, QPointF centre, bool up, const QColor& colour)
{
    QPolygonF arrow;
    const double s = 3.4;
    if (up)
        arrow << centre + QPointF(0, -s) << centre + QPointF(s, s * 0.7) << centre + QPointF(-s, s * 0.7);
    else
        arrow << centre + QPointF(0, s) << centre + QPointF(s, -s * 0.7) << centre + QPointF(-s, -s * 0.7);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(arrow);
    p.restore();
}

void Buttons(QPainter& p, const PanelState& s)
{
    // Caps: next 135..151 x 166..181, down 181..197, up 207..223.
    RoundButton(p, QPointF(143, 173.5), 7.5, s.nextPressed);
    RoundButton(p, QPointF(189, 173.5), 7.5, s.downPressed);
    RoundButton(p, QPointF(215, 173.5), 7.5, s.upPressed);
    Arrow(p, QPointF(189 + (s.downPressed ? 0.6 : 0), 173.8 + (s.downPressed ? 0.8 : 0)), false,
          s.downPressed ? QColor(0x3a, 0x3d, 0x42) : QColor(0x4a, 0x4e, 0x55));
    Arrow(p, QPointF(215 + (s.upPressed ? 0.6 : 0), 173.2 + (s.upPressed ? 0.8 : 0)), true,
          s.upPressed ? QColor(0x3a, 0x3d, 0x42) : QColor(0x4a, 0x4e, 0x55));

    // START/STOP-TAP: a square cap at 256..291 x 162..194.
    p.save();
    const QRectF well(254, 160, 39, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x13, 0x15));
    p.drawRoundedRect(well, 5, 5);
    Bevel(p, well, 5, false);
    QRectF cap(256.5, 162, 34, 31);
    if (s.startPressed)
        cap.translate(0.6, 1.0);
    else {
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawRoundedRect(cap.translated(1, 1.8), 4, 4);
    }
    QLinearGradient face(cap.topLeft(), cap.bottomLeft());
    if (s.startPressed) {
        face.setColorAt(0, QColor(0x96, 0x8a, 0x80));
        face.setColorAt(1, QColor(0x5c, 0x52, 0x4a));
    } else {
        face.setColorAt(0, kAccent.lighter(140));
        face.setColorAt(0.5, kAccent);
        face.setColorAt(1, kAccent.darker(150));
    }
    p.setBrush(face);
    p.drawRoundedRect(cap, 4, 4);
    p.setPen(QPen(QColor(255, 255, 255, s.startPressed ? 40 : 110), 1));
    p.drawLine(cap.topLeft() + QPointF(4, 1), cap.topRight() + QPointF(-4, 1));
    p.restore();
}

void ButtonCaptions(QPainter& p, Language language)
{
    const bool ko = language == Language::Korean;
    // BEAT SELECT under the next button (its middle is in the next button's
    // sprites).
    Caption(p, QRectF(110, 184, 68, 11), ko ? QStringLiteral("박자 선택") : QStringLiteral("BEAT SELECT"), language,
            ko ? 9 : 7.5, Qt::AlignCenter);
    // START/STOP and TAP to the left of the square button.
    Caption(p, QRectF(228, 166, 24, 10), ko ? QStringLiteral("시작") : QStringLiteral("START"), language,
            ko ? 8 : 6.5, Qt::AlignRight | Qt::AlignVCenter);
    Caption(p, QRectF(228, 175, 24, 10), ko ? QStringLiteral("정지") : QStringLiteral("STOP"), language,
            ko ? 8 : 6.5, Qt::AlignRight | Qt::AlignVCenter);
    Caption(p, QRectF(228, 184, 24, 10), ko ? QStringLiteral("탭") : QStringLiteral("TAP"), language, ko ? 8 : 6.5,
            Qt::AlignRight | Qt::AlignVCenter, kAccent.lighter(120));
}

QImage Panel(const PanelState& s, Language language, const std::function<void(QPainter&)>& display = {})
{
    QImage image = Canvas(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p;
    Begin(p, image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Body(p);
    Title(p, language);
    LampSockets(p);
    Lamps(p, s);
    LampCaptions(p, language);
    DisplayWindow(p, language);
    if (display)
        display(p);
    Lever(p, s.metronome, language);
    LeverCaptions(p, language, true);
    MuteBox(p, s.muted, language);
    Buttons(p, s);
    ButtonCaptions(p, language);
    p.end();
    return image;
}

// --- Writing -------------------------------------------------------------------

QString g_out;
int g_written = 0;

void Save(const QImage& image, const QString& relative)
{
    const QString path = g_out + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "drawskin: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    ++g_written;
}

// "folder/name.png", or "folder/2x/name.png" at 2×.
QString Scaled(const QString& folder, const QString& name)
{
    return g_scale == 1 ? QStringLiteral("%1/%2.png").arg(folder, name)
                        : QStringLiteral("%1/%2x/%3.png").arg(folder).arg(g_scale).arg(name);
}

void SaveBitmap(const QImage& image, Language language, int id)
{
    Save(image, Scaled(QStringLiteral("%1/bitmaps").arg(language == Language::Korean ? "ko" : "en"), QString::number(id)));
}

void Skin()
{
    const PanelState normal;
    for (Language language : {Language::English, Language::Korean}) {
        const QImage background = Panel(normal, language);
        SaveBitmap(background, language, kBackground);
        PanelState next = normal;
        next.nextPressed = true;
        SaveBitmap(background.copy(Pixels(kNextRect)), language, kNextUp);
        SaveBitmap(Panel(next, language).copy(Pixels(kNextRect)), language, kNextPressed);
        PanelState start = normal;
        start.startPressed = true;
        SaveBitmap(background.copy(Pixels(kStartRect)), language, kStartUp);
        SaveBitmap(Panel(start, language).copy(Pixels(kStartRect)), language, kStartPressed);
    }

    // Pictures without words: English folder only.
    const Language en = Language::English;
    const QImage background = Panel(normal, en);
    PanelState lit = normal;
    lit.beatLamp = lit.measureLamp = true;
    const QImage lamps = Panel(lit, en);
    SaveBitmap(lamps.copy(Pixels(kMeasureLampRect)), en, kMeasureLampOn);
    SaveBitmap(background.copy(Pixels(kMeasureLampRect)), en, kMeasureLampOff);
    SaveBitmap(background.copy(Pixels(kBeatLampRect)), en, kBeatLampOff);
    SaveBitmap(lamps.copy(Pixels(kBeatLampRect)), en, kBeatLampOn);

    // Glyphs, each drawn in its cell on the display.
    for (int index = 0; index <= 10; ++index) {
        const QImage glyph = Panel(normal, en, [&](QPainter& p) { SignatureGlyph(p, kSignatureCell.topLeft(), index); });
        const int id = index == 0 ? kSignatureZero : index == 10 ? kSignatureSlash : kSignatureOne - 1 + index;
        SaveBitmap(glyph.copy(Pixels(kSignatureCell)), en, id);
    }
    for (int digit = 0; digit <= 9; ++digit) {
        const QImage glyph = Panel(normal, en, [&](QPainter& p) { TempoGlyph(p, kTempoDigit.topLeft(), digit); });
        SaveBitmap(glyph.copy(Pixels(kTempoDigit)), en, kTempoZero + digit);
    }
    for (int kind = 0; kind <= 2; ++kind) {
        const QImage dot = Panel(normal, en, [&](QPainter& p) { RulerDot(p, kRulerDot.topLeft(), kind); });
        SaveBitmap(dot.copy(Pixels(kRulerDot)), en, kRulerStart + kind);
    }
    for (int frame = 0; frame <= kLastProgressFrame; ++frame) {
        const QImage bar = Panel(normal, en, [&](QPainter& p) { ProgressBar(p, frame); });
        SaveBitmap(bar.copy(Pixels(kBarRect)), en, kProgressFirst + frame);
    }
    PanelState muted = normal;
    muted.muted = true;
    SaveBitmap(background.copy(Pixels(kMuteRect)), en, kMuteOff);
    SaveBitmap(Panel(muted, en).copy(Pixels(kMuteRect)), en, kMuteOn);
    PanelState down = normal;
    down.downPressed = true;
    SaveBitmap(background.copy(Pixels(kDownRect)), en, kDownUp);
    SaveBitmap(Panel(down, en).copy(Pixels(kDownRect)), en, kDownPressed);
    PanelState up = normal;
    up.upPressed = true;
    SaveBitmap(background.copy(Pixels(kUpRect)), en, kUpUp);
    SaveBitmap(Panel(up, en).copy(Pixels(kUpRect)), en, kUpPressed);
    PanelState tap = normal;
    tap.metronome = false;
    SaveBitmap(background.copy(Pixels(kLeverSprite)), en, kLeverUp);
    SaveBitmap(Panel(tap, en).copy(Pixels(kLeverSprite)), en, kLeverDown);
}

// A metronome: a wooden pyramid with a pendulum, for the window's icon and
// the desktop's. Drawn on a 32-unit square; small sizes get a bolder rod.
void PaintIcon(QPainter& p, bool small)
{
    QPainterPath body;
    body.moveTo(7, 30);
    body.lineTo(13, 3);
    body.lineTo(19, 3);
    body.lineTo(25, 30);
    body.closeSubpath();
    QLinearGradient wood(7, 0, 25, 0);
    wood.setColorAt(0, QColor(0xf3, 0xa2, 0x4e));
    wood.setColorAt(1, QColor(0x9c, 0x48, 0x0c));
    p.setPen(QPen(QColor(0x3a, 0x1c, 0x05), 1.2));
    p.setBrush(wood);
    p.drawPath(body);
    p.setBrush(QColor(0xf6, 0xe7, 0xcf));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(12.5, 19, 7, 6));
    p.setPen(QPen(QColor(0x22, 0x24, 0x28), small ? 2.2 : 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 24), QPointF(22, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x24, 0x28));
    p.drawEllipse(QPointF(20.4, 10.8), 2.2, 2.2);
}

QImage Icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    PaintIcon(p, size < 32);
    p.end();
    return image;
}

// The icon in the desktop's icon theme: every size it asks for, and the
// drawing itself for any other.
void DesktopIcons()
{
    const QString name = QStringLiteral("com.veltrano.metronome");
    for (int size : {16, 32, 48, 64, 128, 256})
        Save(Icon(size), QStringLiteral("desktop/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(name));
    const QString svgPath = g_out + QStringLiteral("/desktop/icons/hicolor/scalable/apps/") + name + ".svg";
    QDir().mkpath(QFileInfo(svgPath).path());
    QSvgGenerator svg;
    svg.setFileName(svgPath);
    svg.setSize(QSize(32, 32));
    svg.setViewBox(QRect(0, 0, 32, 32));
    svg.setTitle(QStringLiteral("Veltrano Metronome"));
    QPainter p(&svg);
    PaintIcon(p, false);
    p.end();
    ++g_written;
}

// A pointing hand, white with a black outline, index finger up; the tip of
// the finger is at (15, 11).
QImage HandCursor()
{
    QImage image = Canvas(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p;
    Begin(p, image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn with the fingertip at (15, 2.5), then moved onto the hot spot.
    p.translate(15, 11);
    p.scale(0.8, 0.8);
    p.translate(-15, -2.5);
    QPainterPath hand;
    hand.moveTo(13.5, 12.5);
    hand.lineTo(13.5, 4.5);
    hand.cubicTo(13.5, 2.5, 16.5, 2.5, 16.5, 4.5); // the index finger
    hand.lineTo(16.5, 13);
    hand.cubicTo(16.5, 11, 19.5, 11, 19.5, 13);
    hand.lineTo(19.5, 14);
    hand.cubicTo(19.5, 12, 22.5, 12, 22.5, 14);
    hand.lineTo(22.5, 15);
    hand.cubicTo(22.5, 13, 25.5, 13, 25.5, 15);
    hand.lineTo(25.5, 22);
    hand.cubicTo(25.5, 26, 23, 28.5, 19.5, 28.5);
    hand.lineTo(16, 28.5);
    hand.cubicTo(13.5, 28.5, 12.5, 27, 11, 25);
    hand.lineTo(7, 19.5);
    hand.cubicTo(6, 18, 8, 16, 9.5, 17.5);
    hand.lineTo(13.5, 21);
    hand.closeSubpath();
    p.setPen(QPen(Qt::black, 1.1));
    p.setBrush(Qt::white);
    p.drawPath(hand);
    p.setPen(QPen(Qt::black, 0.8));
    p.drawLine(QPointF(16.5, 13), QPointF(16.5, 17));
    p.drawLine(QPointF(19.5, 14), QPointF(19.5, 17.5));
    p.drawLine(QPointF(22.5, 15), QPointF(22.5, 18));
    p.end();
    return image;
}

// A black quarter note and an equals sign on white, 30 x 20.
QImage NoteSign()
{
    QImage image = Canvas(30, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p;
    Begin(p, image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.save();
    p.translate(7, 15.5);
    p.rotate(-22);
    p.drawEllipse(QPointF(0, 0), 3.6, 2.5);
    p.restore();
    p.fillRect(QRectF(9.6, 2, 1.3, 13), Qt::black);
    p.fillRect(QRectF(17, 8, 9, 1.6), Qt::black);
    p.fillRect(QRectF(17, 12, 9, 1.6), Qt::black);
    p.end();
    return image;
}

// The tip dialog's heading: a light bulb and "Did you know...", 150 x 20.
QImage TipHeading(Language language)
{
    QImage image = Canvas(150, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p;
    Begin(p, image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
    p.setBrush(QColor(0xff, 0xe0, 0x50));
    p.drawEllipse(QPointF(8, 7.5), 5, 5.5);
    p.setBrush(QColor(0x90, 0x90, 0x90));
    p.drawRect(QRectF(5.5, 12.5, 5, 4));
    p.setPen(Qt::black);
    p.setFont(CaptionFont(language, 13));
    p.drawText(QRectF(20, 0, 130, 20), Qt::AlignLeft | Qt::AlignVCenter,
               language == Language::Korean ? QStringLiteral("알고 계셨나요...") : QStringLiteral("Did you know..."));
    p.end();
    return image;
}

// The about box: name, version and a view of the panel, 500 x 300.
QImage About(Language language)
{
    QImage image = Canvas(500, 300, QImage::Format_RGB32);
    QPainter p;
    Begin(p, image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x1d, 0x21, 0x27));
    sky.setColorAt(1, QColor(0x0c, 0x0d, 0x10));
    p.fillRect(QRect(0, 0, 500, 300), sky);
    // Concentric arcs, as a pendulum's swing.
    p.setPen(QPen(QColor(0xe0, 0x7a, 0x22, 40), 1.2));
    for (int r = 60; r < 520; r += 22)
        p.drawArc(QRectF(340 - r, 330 - r, 2 * r, 2 * r), 30 * 16, 120 * 16);

    PanelState state;
    state.beatLamp = state.measureLamp = true;
    const QImage panel = Panel(state, language, [](QPainter& q) {
        SignatureGlyph(q, QPointF(148, 102), 4);
        SignatureGlyph(q, QPointF(160, 102), 10);
        SignatureGlyph(q, QPointF(172, 102), 4);
        TempoGlyph(q, QPointF(239, 99), 1);
        TempoGlyph(q, QPointF(253, 99), 2);
        TempoGlyph(q, QPointF(267, 99), 0);
        RulerDot(q, QPointF(148, 127), 0);
        for (int j = 1; j <= 4; ++j)
            RulerDot(q, QPointF(148 + static_cast<int>(j * 30.5), 127), j == 1 ? 2 : 1);
        ProgressBar(q, 12);
    });
    const QRectF target(230, 84, 250, 168);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(target.translated(6, 8), 6, 6);
    p.drawImage(target, panel);

    const Language latin = Language::English;
    p.setPen(QColor(0xe0, 0x7a, 0x22));
    p.setFont(CaptionFont(latin, 15));
    p.drawText(QRectF(28, 40, 300, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VELTRANO"));
    p.setPen(Qt::white);
    p.setFont(CaptionFont(language, language == Language::Korean ? 34 : 36));
    p.drawText(QRectF(26, 62, 330, 48), Qt::AlignLeft | Qt::AlignVCenter,
               language == Language::Korean ? QStringLiteral("메트로놈") : QStringLiteral("Metronome"));
    p.setPen(QColor(0xb8, 0xbd, 0xc4));
    p.setFont(CaptionFont(latin, 16, false));
    p.drawText(QRectF(28, 112, 200, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Version 1.1"));
    p.setFont(CaptionFont(language, 12, false));
    p.setPen(QColor(0x8a, 0x90, 0x98));
    p.drawText(QRectF(28, 150, 190, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               language == Language::Korean ? QStringLiteral("정확한 박자, 간편한 조작.\n연습하는 모든 음악가를 위해.")
                                            : QStringLiteral("Every tick on time.\nFor musicians who practise every day."));
    p.setFont(CaptionFont(latin, 10, false));
    p.setPen(QColor(0x6a, 0x70, 0x78));
    p.drawText(QRectF(28, 262, 200, 16), Qt::AlignLeft | Qt::AlignVCenter,
               language == Language::Korean ? QStringLiteral("클릭하면 닫힙니다") : QStringLiteral("Click to close"));
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <res folder>\n", argv[0]);
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {g_latin, g_korean}) {
        if (!families.contains(family)) {
            std::fprintf(stderr, "drawskin: the font %s is missing (fonts-liberation, fonts-nanum)\n",
                         qPrintable(family));
            return 1;
        }
    }

    for (const int scale : {1, 2, 3}) {
        g_scale = scale;
        Skin();
        Save(HandCursor(), Scaled(QStringLiteral("en/cursors"), QStringLiteral("319")));
        SaveBitmap(NoteSign(), Language::English, 149);
        SaveBitmap(TipHeading(Language::English), Language::English, 333);
        SaveBitmap(TipHeading(Language::Korean), Language::Korean, 333);
        SaveBitmap(About(Language::English), Language::English, 320);
        SaveBitmap(About(Language::Korean), Language::Korean, 320);
    }
    g_scale = 1;
    // The window's icon at every size a title bar or task switcher asks for,
    // on any screen.
    for (const int size : {16, 32, 48, 64, 96})
        Save(Icon(size), QStringLiteral("en/icons/128-%1.png").arg(size));
    DesktopIcons();
    // The hot spot in units: at 2× it is twice as far in pixels.
    QFile hotSpot(g_out + QStringLiteral("/en/cursors/319.json"));
    if (!hotSpot.open(QIODevice::WriteOnly))
        return 1;
    hotSpot.write("{\"hotSpot\": [15, 11]}\n");
    hotSpot.close();
    std::printf("drawskin: %d images written under %s\n", g_written, qPrintable(g_out));
    return 0;
}
