#pragma once

#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/ViewColor.h"

#include <QString>
#include <QWidget>

#include <initializer_list>

class QAbstractButton;
class QHBoxLayout;
class QLayout;

namespace tarvish {

// A text in a colour of the palette, recoloured when the scheme changes.
class ToneLabel final : public PlainLabel {
public:
    ToneLabel(const QString& text, ViewColor color, const QFont& font, QWidget* parent = nullptr);
};

// The settings' form rows: a label on the leading side and controls on the trailing side.
namespace FormRows {

// A title with an optional subtitle under it, in the secondary colour.
QWidget* label(const QString& title, const QString& subtitle = {}, QWidget* leading = nullptr);
// A row of `label` and `controls`, centred vertically.
QWidget* row(QWidget* label, std::initializer_list<QWidget*> controls);
// A button of a row; `prominent` is the filled primary action.
QAbstractButton* button(const QString& title, bool prominent = false, bool destructive = false);
// A problem line: the warning symbol and the text, in orange.
QWidget* problem(const QString& text);
// Empties a layout of rebuilt rows. The widgets go later: a button whose click led here may still be
// in its handler.
void clear(QLayout& layout);

} // namespace FormRows

} // namespace tarvish
