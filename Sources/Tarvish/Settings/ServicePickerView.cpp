/*
 * Fills a combo box from the picker rows and keeps it in step with the settings in both
 * directions. A row's index is the link: items, icons and choices all rely on rows() giving the
 * same order on each call.
 */
#include "Tarvish/Settings/ServicePickerView.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/Settings/CleanupServiceApp.h"
#include "Tarvish/Settings/ServiceBadge.h"
#include "Tarvish/Settings/ServicePickerModel.h"
#include "TarvishCore/Storage/TarvishSettings.h"

namespace tarvish {

ServicePickerView::ServicePickerView(CleanupServiceApp& app, QWidget* parent) : ChoiceBox(parent), app_(app) {
    setIconSize({ServiceBadge::size, ServiceBadge::size});
    for (const auto& row : ServicePicker::rows()) addItem(QString::fromStdString(row.title));
    fillIcons();
    refresh();
    // activated fires on a user's choice, not on setCurrentIndex, so refresh never writes the
    // settings back.
    connect(this, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { ServicePicker::choose(app_, ServicePicker::rows().at(index).service); });
    // The ink is painted into the pixmaps, so a new appearance needs new icons.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { fillIcons(); });
    // Also shows changes of the service that were made elsewhere.
    appWatch_ = app_.observeChanges([this] { refresh(); });
}

void ServicePickerView::refresh() {
    const auto rows = ServicePicker::rows();
    const auto current = ServicePicker::current(app_.settings());
    for (int index = 0; index < static_cast<int>(rows.size()); ++index)
        if (rows[index].service == current) setCurrentIndex(index);
}

void ServicePickerView::fillIcons() {
    const QColor ink = palette().color(QPalette::Text);
    const qreal ratio = devicePixelRatioF();
    const auto rows = ServicePicker::rows();
    for (int index = 0; index < static_cast<int>(rows.size()); ++index)
        setItemIcon(index, ServiceBadge::icon(rows[index].badge, rows[index].badgeIsTemplate, ink, ratio));
}

} // namespace tarvish
