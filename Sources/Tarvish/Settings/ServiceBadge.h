#pragma once

#include "TarvishCore/Rewrite/LLMVendor.h"

#include <QColor>
#include <QPixmap>

#include <string>

namespace tarvish {

// The 16-pixel marks of the cleanup services, drawn by the application itself. A template mark is
// drawn in `ink`, the colour of the text beside it; the others keep their own colours. A name without
// a mark of its own gives a plain ring, never an empty space.
namespace ServiceBadge {

inline constexpr int size = 16;

QPixmap icon(const std::string& name, bool isTemplate, const QColor& ink, qreal devicePixelRatio = 1);
QPixmap image(LLMVendor vendor, const QColor& ink, qreal devicePixelRatio = 1);

} // namespace ServiceBadge

} // namespace tarvish
