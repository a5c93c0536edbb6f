#pragma once

// Where everything is on the panel, in pixels of its background, and the
// numbers of its bitmaps. The panel draws and hit-tests with it; the artwork
// generator draws the background to it and cuts the sprites with it.

#include <QRect>

namespace panel_layout {

// (left, top, right, bottom), right and bottom excluded.
constexpr QRect Ltrb(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

constexpr int kWidth = 309;
constexpr int kHeight = 208;

// The sprites' places.
constexpr QRect kLeverSprite = Ltrb(21, 63, 46, 158);
constexpr QRect kModeSwitchRect = Ltrb(21, 63, 46, 153); // the lever's top 90 rows reach the panel
constexpr QRect kMuteRect = Ltrb(21, 158, 46, 198);
constexpr QRect kBeatLampRect = Ltrb(228, 37, 262, 63);
constexpr QRect kMeasureLampRect = Ltrb(262, 37, 298, 63);
constexpr QRect kNextRect = Ltrb(133, 158, 155, 198);
constexpr QRect kDownRect = Ltrb(179, 158, 202, 198);
constexpr QRect kUpRect = Ltrb(202, 158, 228, 198);
constexpr QRect kStartRect = Ltrb(228, 158, 298, 198);

// The display: the signature's cells (beats, slash, unit; a two-digit
// signature takes a fourth), the tempo's three digits, the beat ruler and the
// progress bar under it.
constexpr QRect kSignatureRect = Ltrb(148, 102, 196, 121);
constexpr QRect kSignatureCell = Ltrb(148, 102, 160, 121);
constexpr QRect kTempoRect = Ltrb(239, 99, 281, 125);
constexpr QRect kTempoDigit = Ltrb(239, 99, 253, 125); // the hundreds; tens and units follow
constexpr QRect kBlankBeforeTempo = Ltrb(225, 99, 239, 125);
constexpr QRect kRulerRect = Ltrb(148, 127, 276, 134);
constexpr int kRulerSpan = 122; // from the start mark to the last beat's dot
constexpr QRect kRulerDot = Ltrb(200, 127, 205, 134); // where the generator draws a dot to cut it
constexpr QRect kBarRect = Ltrb(148, 134, 276, 140);
constexpr int kLastProgressFrame = 32;

// The clickable regions.
constexpr QRect kMuteBox = Ltrb(27, 172, 39, 184);
constexpr QRect kNextButton = Ltrb(135, 166, 151, 181);
constexpr QRect kDownButton = Ltrb(181, 166, 197, 181);
constexpr QRect kUpButton = Ltrb(207, 166, 223, 181);
constexpr QRect kStartButton = Ltrb(256, 162, 291, 194);
constexpr QRect kLever = Ltrb(24, 82, 42, 138);
constexpr QRect kMetronomeLabel = Ltrb(54, 85, 117, 98);
constexpr QRect kTapLabel = Ltrb(54, 107, 76, 119);
constexpr QRect kMuteLabel = Ltrb(44, 174, 67, 183);

// Bitmap numbers in the resource modules.
enum Bitmap : unsigned {
    kBackground = 148,
    kMeasureLampOn = 154,
    kMeasureLampOff = 155,
    kBeatLampOff = 156,
    kBeatLampOn = 157,
    kSignatureZero = 158,
    kSignatureOne = 169, // to nine: 169..177
    kSignatureSlash = 178,
    kTempoZero = 199, // to nine: 199..208
    kProgressFirst = 270, // to kProgressFirst + kLastProgressFrame
    kRulerStart = 303,
    kRulerDotUnlit = 304,
    kRulerDotLit = 305,
    kMuteOff = 306,
    kMuteOn = 307,
    kNextUp = 308,
    kNextPressed = 309,
    kDownUp = 310,
    kDownPressed = 311,
    kUpUp = 312,
    kUpPressed = 313,
    kStartUp = 314,
    kStartPressed = 315,
    kLeverUp = 316,
    kLeverDown = 317,
};

} // namespace panel_layout
