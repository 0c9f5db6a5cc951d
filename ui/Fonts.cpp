#include "ui/Fonts.h"

#include <QStringList>

namespace {

constexpr int kPixelSize = 12;

const QString kCjkFace = QStringLiteral("WenQuanYi Micro Hei");

QFont MakeFont(QStringList families)
{
    // Where the CJK face is missing, another CJK face, then whatever the desktop has.
    families << kCjkFace << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("Sans Serif");
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(kPixelSize);
    // Hinting in the vertical only: advances keep their design widths whatever hinting the
    // desktop asks for, so a text measured to fit here fits on every desktop. Full hinting would
    // round each digit of the narrow face up to a whole pixel and cut an eleven-digit number.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

} // namespace

QFont CaptionFont()
{
    return MakeFont({});
}

QFont FigureFont()
{
    // The narrow face has no Chinese glyphs, so the font engine falls back to the CJK face for
    // them, glyph by glyph, and a Chinese text looks the same as in a caption.
    return MakeFont({QStringLiteral("Liberation Sans Narrow")});
}
