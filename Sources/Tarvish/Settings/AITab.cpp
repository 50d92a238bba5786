#include "Tarvish/Settings/AITab.h"

#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/ChoiceBox.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/Settings/CleanupServiceApp.h"
#include "Tarvish/Settings/ServicePickerView.h"
#include "Tarvish/Settings/ThirdPartyProviderFields.h"
#include "TarvishCore/Support/Localization.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tarvish {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

constexpr const char* anthropicKeyPage = "https://console.anthropic.com/settings/keys";

} // namespace

AITab::AITab(std::shared_ptr<CleanupServiceApp> app, OpenRouterLogin::Services services, QWidget* parent)
    : QWidget(parent), app_(std::move(app)), services_(std::move(services)), model_(*app_, services_.main) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* section = new FormSection(this);
    page->addWidget(section);
    page->addStretch(1);

    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(18, 14, 18, 16);
    rows->setSpacing(12);
    auto* header = new HelpHeader(
        L10n::tr("整理服务").c_str(),
        L10n::tr("去掉口头禅和改口，补上标点。Key 只存在本机钥匙串；只发送识别出的文字，不发送录音。").c_str(), section);
    header->setFont(systemFont(13, FontWeight::semibold));
    rows->addWidget(header);

    auto* sourceRow = new QWidget(section);
    source_ = new ChoiceBox(sourceRow);
    for (const auto& choice : AITabModel::sources()) source_->addItem(q(choice.label));
    connect(source_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { model_.chooseSource(AITabModel::sources().at(index).value); });
    makeForm(sourceRow)->addRow(makeFormLabel(L10n::tr("来源").c_str()), source_);
    rows->addWidget(sourceRow);

    pickerRow_ = new QWidget(section);
    makeForm(pickerRow_)->addRow(makeFormLabel(L10n::tr("服务商").c_str()), new ServicePickerView(*app_, pickerRow_));
    rows->addWidget(pickerRow_);

    providerRows_ = new QWidget(section);
    rows->addWidget(providerRows_);

    testRow_ = new QWidget(section);
    QBoxLayout* testLine = makeRow(testRow_, 10);
    testButton_ = new QPushButton(testRow_);
    GhostButtonStyle::apply(*testButton_);
    testButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(testButton_, &QPushButton::clicked, this, [this] { model_.test(); });
    testResult_ = makeNote({}, Foreground::secondary(), testRow_);
    testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testLine->addWidget(testButton_);
    testLine->addWidget(testResult_, 1);
    rows->addWidget(testRow_);

    appWatch_ = app_->observeChanges([this] { refresh(); });
    modelWatch_ = model_.observe([this] { refresh(); });
    refresh();
}

AITab::~AITab() = default;

void AITab::rebuildProviderRows() {
    auto* replacement = new QWidget(providerRows_->parentWidget());
    static_cast<QBoxLayout*>(providerRows_->parentWidget()->layout())->replaceWidget(providerRows_, replacement);
    delete providerRows_;
    providerRows_ = replacement;
    vendorFields_ = nullptr;
    claudeModel_ = nullptr;
    claudeKey_.reset();
    proxyURL_ = tokenField_ = nullptr;
    builtFor_ = model_.provider();
    auto* column = new QVBoxLayout(providerRows_);
    column->setContentsMargins(0, 0, 0, 0);
    switch (*builtFor_) {
    case ProviderKind::anthropicKey: column->addWidget(claudeRows()); break;
    case ProviderKind::proxy: column->addWidget(proxyRows()); break;
    case ProviderKind::openAICompatible:
        vendorFields_ = new ThirdPartyProviderFields(app_, services_, [this] { model_.test(); }, providerRows_);
        column->addWidget(vendorFields_);
        break;
    case ProviderKind::offline:
        column->addWidget(makeNote(L10n::tr("直接插入识别原文。").c_str(), Foreground::secondary(), providerRows_));
        break;
    }
}

QWidget* AITab::claudeRows() {
    auto* rows = new QWidget(providerRows_);
    QFormLayout* form = makeForm(rows);
    claudeModel_ = new ChoiceBox(rows);
    for (const auto& choice : AITabModel::claudeModels()) claudeModel_->addItem(q(choice.label));
    connect(claudeModel_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { model_.setClaudeModel(AITabModel::claudeModels().at(index).value); });
    form->addRow(makeFormLabel(L10n::tr("模型").c_str()), claudeModel_);

    claudeKey_ = KeyRows::add(*form, L10n::tr("API key（sk-ant-…）").c_str(),
                              {.edited = [this](const std::string& typed) { model_.setKey(typed); },
                               .save = [this] { model_.saveKey(); },
                               .openKeyPage = [this] { services_.browser.open(anthropicKeyPage); },
                               .remove = [this] { model_.deleteKey(); }});
    return rows;
}

QWidget* AITab::proxyRows() {
    auto* rows = new QWidget(providerRows_);
    QFormLayout* form = makeForm(rows);
    proxyURL_ = new QLineEdit(rows);
    connect(proxyURL_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setProxyURL(text.toStdString()); });
    form->addRow(makeFormLabel(L10n::tr("服务地址（https://…）").c_str()), proxyURL_);
    tokenField_ = new QLineEdit(rows);
    tokenField_->setEchoMode(QLineEdit::Password);
    connect(tokenField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setToken(text.toStdString()); });
    form->addRow(makeFormLabel(L10n::tr("访问令牌").c_str()), tokenField_);
    tokenProblem_ = makeNote({}, DS::warn(), rows);
    form->addRow(QString(), tokenProblem_);
    auto* buttons = new QWidget(rows);
    QBoxLayout* line = makeRow(buttons);
    saveToken_ = new QPushButton(L10n::tr("保存令牌").c_str(), buttons);
    GlowButtonStyle::apply(*saveToken_);
    connect(saveToken_, &QPushButton::clicked, this, [this] { model_.saveToken(); });
    line->addWidget(saveToken_);
    line->addStretch(1);
    form->addRow(QString(), buttons);
    return rows;
}

void AITab::refresh() {
    const auto& sources = AITabModel::sources();
    for (int index = 0; index < static_cast<int>(sources.size()); ++index)
        if (sources[index].value == model_.source()) source_->setCurrentIndex(index);
    pickerRow_->setVisible(model_.showsServicePicker());
    if (builtFor_ != model_.provider()) rebuildProviderRows();

    if (claudeModel_) {
        const auto& models = AITabModel::claudeModels();
        for (int index = 0; index < static_cast<int>(models.size()); ++index)
            if (models[index].value == model_.claudeModel()) claudeModel_->setCurrentIndex(index);
        claudeKey_->show(model_.key(), model_.keyPlaceholder(), model_.keyStored(), model_.keychain());
    }
    if (proxyURL_) {
        showText(*proxyURL_, model_.proxyURL());
        showText(*tokenField_, model_.token());
        tokenField_->setPlaceholderText(q(model_.tokenPlaceholder()));
        const KeychainSave& keychain = model_.keychain();
        saveToken_->setText(q(keychain.pending() ? L10n::tr("保存中…") : L10n::tr("保存令牌")));
        saveToken_->setEnabled(!model_.token().empty() && !keychain.pending());
        const auto problem = model_.tokenProblem() ? model_.tokenProblem() : keychain.problem();
        tokenProblem_->setText(q(problem.value_or("")));
        static_cast<QFormLayout*>(tokenProblem_->parentWidget()->layout())->setRowVisible(tokenProblem_, problem.has_value());
    }

    testRow_->setVisible(model_.showsTest());
    testButton_->setText(q(model_.testButtonTitle()));
    testButton_->setEnabled(model_.canTest());
    testResult_->setVisible(model_.testResult().has_value());
    testResult_->setText(q(model_.testResult().value_or("")));
}

} // namespace tarvish
