/*
 * Turns pixel sizes into desktop fonts and lays out text whose digits share one width. systemFont
 * converts through the screen's resolution, because Qt scales point sizes by it. tabularWidth and
 * drawTabular advance character by character with the same cell widths, so a measured width
 * matches what is drawn; a change to one must be made in the other.
 */
#include "Tarvish/DesignSystem/Fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRectF>
#include <QScreen>

namespace tarvish {

namespace {

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    }
    // Reached only by a value outside the enumeration.
    return QFont::Normal;
}

double logicalDpi() {
    // The cast tells whether a GUI application exists; without one, or without a screen, 96 dots
    // per inch is assumed.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                                         : nullptr;
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

bool isDigit(QChar character) { return character >= u'0' && character <= u'9'; }

double digitWidth(const QFontMetricsF& metrics) {
    double widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

} // namespace

QFont systemFont(double size, FontWeight weight, FontDesign design) {
    QFont font = QFontDatabase::systemFont(design == FontDesign::monospaced ? QFontDatabase::FixedFont
                                                                            : QFontDatabase::GeneralFont);
    // Point sizes follow the screen's font resolution; the layout is in pixels, so convert.
    font.setPointSizeF(size * 72.0 / logicalDpi());
    font.setWeight(qtWeight(weight));
    return font;
}

QFont calloutFont() { return systemFont(12); }

double tabularWidth(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    const double digit = digitWidth(metrics);
    double width = 0;
    // Each character is measured alone, so kerning between neighbours plays no part.
    for (QChar character : text) width += isDigit(character) ? digit : metrics.horizontalAdvance(character);
    return width;
}

void drawTabular(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const double digit = digitWidth(metrics);
    const double width = tabularWidth(painter.font(), text);
    double x = box.left();
    if (alignment & Qt::AlignRight) x = box.right() - width;
    // Tested last, so centring wins if both flags are set; with neither, the text starts at the
    // left edge.
    if (alignment & Qt::AlignHCenter) x = box.center().x() - width / 2;
    // The text is centred vertically whatever the alignment says: with ascent 12, descent 4 and a
    // centre at 20, the baseline is 24 and the text spans 12 to 28.
    const double baseline = box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    for (QChar character : text) {
        const double advance = metrics.horizontalAdvance(character);
        const double cell = isDigit(character) ? digit : advance;
        // A narrow digit is centred in its cell: 6 wide in a cell of 8, it moves right by 1. Other
        // characters fill their cell and do not shift.
        painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(character));
        x += cell;
    }
}

} // namespace tarvish
