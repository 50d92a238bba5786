#pragma once

#include <QFont>

class QPainter;
class QRectF;
class QString;

namespace tarvish {

enum class FontWeight { regular, medium, semibold, bold, heavy };
enum class FontDesign { standard, monospaced };

// The desktop's interface font at `size` device-independent pixels (the sizes the views are laid
// out in), whatever the screen's font resolution.
QFont systemFont(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::standard);

// The font of explanations under headings.
QFont calloutFont();

// Texts of counting numbers draw every digit in the width of the widest one, so they do not jitter.
double tabularWidth(const QFont& font, const QString& text);
void drawTabular(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text);

} // namespace tarvish
