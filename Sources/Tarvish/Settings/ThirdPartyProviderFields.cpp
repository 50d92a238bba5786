/*
 * Shows the rows for the chosen vendor and passes edits on to the model. rebuild() makes one of
 * two sets of widgets: the sign-in row and model picker, or the model, address and key rows, which
 * refresh() then fills. An edit goes from a field to model_, and changes come back through the two
 * subscriptions made in the constructor, which call refresh() or, when the set of widgets no
 * longer fits, rebuild(). modelField_ tells which set exists: it is null while the sign-in rows
 * are shown.
 */
#include "Tarvish/Settings/ThirdPartyProviderFields.h"

#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Settings/CleanupServiceApp.h"
#include "Tarvish/Settings/OpenRouterModelPicker.h"
#include "Tarvish/Settings/OpenRouterSignInRow.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Localization.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace tarvish {

namespace {

using Entries = std::vector<ThirdPartyProviderFieldsModel::MenuEntry>;

// The menu of a row, or its invisible stand-in, or nothing.
void fillMenu(QToolButton& button, ThirdPartyProviderFieldsModel::Trailing trailing, const Entries& entries,
              const std::function<void(const std::string&)>& choose) {
    using Trailing = ThirdPartyProviderFieldsModel::Trailing;
    // Replaced only when the vendor changes, never while one of its entries is being chosen.
    if (button.menu()) button.menu()->deleteLater();
    // deleteLater() waits for the event loop, so the old menu is detached at once. A new one is a
    // child of the button and goes with it.
    button.setMenu(nullptr);
    if (trailing == Trailing::menu) {
        auto* menu = new QMenu(&button);
        for (const auto& entry : entries)
            menu->addAction(QString::fromStdString(entry.label), [choose, written = entry.written] { choose(written); });
        button.setMenu(menu);
    }
    button.setVisible(trailing == Trailing::menu);
    // A stand-in keeps its room only while the other row has a real menu.
    QSizePolicy policy = button.sizePolicy();
    // With alternate addresses but no model list, the hidden model button keeps its width and both
    // text fields end at the same place.
    policy.setRetainSizeWhenHidden(trailing == Trailing::placeholder);
    button.setSizePolicy(policy);
}

} // namespace

// model_ is built from the members, because the parameters have been moved from by then; app_,
// services_ and onSaved_ must therefore stay declared before it.
ThirdPartyProviderFields::ThirdPartyProviderFields(std::shared_ptr<CleanupServiceApp> app,
                                                   OpenRouterLogin::Services services, std::function<void()> onSaved,
                                                   QWidget* parent)
    : QWidget(parent), app_(std::move(app)), services_(std::move(services)), onSaved_(std::move(onSaved)),
      model_(*app_, services_.main, onSaved_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    appWatch_ = app_->observeChanges([this] {
        // Typing in a field changes the settings too, and a rebuild at that moment would delete
        // the field being edited. Only a move between the two sets of widgets needs one.
        if (builtForSignIn_ != model_.showsSignIn()) rebuild();
        else refresh();
    });
    modelWatch_ = model_.observe([this] { refresh(); });
}

ThirdPartyProviderFields::~ThirdPartyProviderFields() = default;

void ThirdPartyProviderFields::rebuild() {
    // Takes the old rows' child widgets with it; on the first call rows_ is null and this does
    // nothing.
    delete rows_;
    rows_ = new QWidget(this);
    layout()->addWidget(rows_);
    // These pointed into the deleted rows. The null modelField_ makes refresh() return early,
    // which matters because form_, the menu buttons and the notes keep their old values until
    // buildVendorRows() sets them again.
    modelField_ = addressField_ = nullptr;
    key_.reset();
    modelPicker_ = nullptr;
    builtForSignIn_ = model_.showsSignIn();
    if (*builtForSignIn_) {
        auto* column = new QVBoxLayout(rows_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(new OpenRouterSignInRow(app_, services_, onSaved_, rows_));
        auto* modelRow = new QWidget(rows_);
        modelPicker_ = new OpenRouterModelPicker(*app_, modelRow);
        makeForm(modelRow)->addRow(makeFormLabel(L10n::tr("模型").c_str()), modelPicker_);
        column->addWidget(modelRow);
        return;
    }
    buildVendorRows(*rows_);
    refresh();
}

void ThirdPartyProviderFields::buildVendorRows(QWidget& rows) {
    QFormLayout* form = makeForm(&rows);
    form_ = form;
    // Makes the next refresh() fill the new menu buttons. Going from one vendor to the sign-in and
    // back to the same vendor would otherwise compare as unchanged and leave them without menus.
    menusVendor_.reset();

    auto* modelRow = new QWidget(&rows);
    QBoxLayout* modelLine = makeRow(modelRow);
    modelField_ = new QLineEdit(modelRow);
    modelMenu_ = makeMenuButton(modelRow);
    modelMenu_->setToolTip(L10n::tr("常用模型").c_str());
    modelLine->addWidget(modelField_);
    modelLine->addWidget(modelMenu_);
    // textEdited is emitted for the user's typing but not for setText(), so text written by the
    // program does not return to the model as an edit.
    connect(modelField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setModel(text.toStdString()); });
    form->addRow(makeFormLabel(L10n::tr("模型").c_str()), modelRow);

    auto* addressRow = new QWidget(&rows);
    QBoxLayout* addressLine = makeRow(addressRow);
    addressField_ = new QLineEdit(addressRow);
    addressMenu_ = makeMenuButton(addressRow);
    addressMenu_->setToolTip(L10n::tr("其他地区的官方地址").c_str());
    addressLine->addWidget(addressField_);
    addressLine->addWidget(addressMenu_);
    connect(addressField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setBaseURL(text.toStdString()); });
    form->addRow(makeFormLabel(L10n::tr("服务地址").c_str()), addressRow);

    warning_ = new QWidget(&rows);
    QBoxLayout* warningLine = makeRow(warning_);
    warningLine->addWidget(new SymbolView(Symbol::exclamationTriangleFill, DS::warn(), 13, warning_));
    QLabel* warningText = makeNote(L10n::tr("服务地址必须以 https:// 开头（不支持 http）").c_str(), DS::warn(), warning_);
    warningText->setWordWrap(false);
    warningLine->addWidget(warningText, 1);
    form->addRow(QString(), warning_);

    endpointNote_ = makeNote(L10n::tr("模型也可以填推理接入点 ID（ep-…）。").c_str(), Foreground::secondary(), &rows);
    form->addRow(QString(), endpointNote_);

    key_ = KeyRows::add(*form, QStringLiteral("API key"),
                        {.edited = [this](const std::string& typed) { model_.setKey(typed); },
                         .save = [this] { model_.save(); },
                         .openKeyPage = [this] {
                             if (auto page = model_.keyPage()) services_.browser.open(*page);
                         },
                         .remove = [this] { model_.deleteKey(); }});
}

void ThirdPartyProviderFields::refresh() {
    if (!modelField_) return;
    const TarvishSettings settings = app_->settings();
    showText(*modelField_, settings.llmModel);
    modelField_->setPlaceholderText(QString::fromStdString(model_.modelPlaceholder()));
    // Compared before menusVendor_ is updated, and kept for both menus below; an empty
    // menusVendor_ differs from every vendor.
    const bool vendorChanged = menusVendor_ != settings.llmVendor;
    menusVendor_ = settings.llmVendor;
    if (vendorChanged)
        fillMenu(*modelMenu_, model_.modelTrailing(), model_.modelMenu(), [this](const std::string& id) {
            model_.setModel(id);
        });
    showText(*addressField_, settings.llmBaseURL);
    addressField_->setPlaceholderText(QString::fromStdString(model_.addressPlaceholder()));
    if (vendorChanged)
        fillMenu(*addressMenu_, model_.addressTrailing(), model_.addressMenu(), [this](const std::string& address) {
            model_.setBaseURL(address);
        });
    form_->setRowVisible(warning_, !model_.urlValid());
    form_->setRowVisible(endpointNote_, model_.showsEndpointNote());
    key_->show(model_.key(), model_.keyPlaceholder(), model_.keyStored(), model_.keychain());
    key_->keyPage->setVisible(model_.keyPage().has_value());
}

} // namespace tarvish
