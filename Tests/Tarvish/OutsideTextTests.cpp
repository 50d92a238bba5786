// Text from outside the program (transcripts, names, terms, evidence, service errors) through each kind
// of view: a history row, a tooltip, the import review sheet, the dictionary page and the update
// failure window. Whatever it looks like, it is drawn as typed: no tag is obeyed, nothing is loaded, no
// "&" becomes a shortcut. The design system's message box likewise, in every one of its texts.

#include "FakeDictionaryApp.h"
#include "Support/ManualExecutor.h"
#include "Tarvish/DesignSystem/MessageBox.h"
#include "Tarvish/Dictionary/DictionarySheets.h"
#include "Tarvish/Dictionary/DictionaryTab.h"
#include "Tarvish/Dictionary/TermRows.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "Tarvish/MainWindow/HistoryRow.h"
#include "Tarvish/Platform/QtUpdateWindows.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Support/Clock.h"
#include "TestApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace tarvish {
namespace {

const std::vector<std::string> outsideTexts{
    "<b>502 Bad Gateway</b>",
    "<!DOCTYPE html><html><body><h1>502</h1><p>nginx</p></body></html>",
    R"(<img src="file:///etc/hostname" width="3000" height="3000">)",
    "Q&A &amp; <br> &lt;tag&gt;",
    "line one\n<i>line two</i>",
};

// Whether `label` draws its text character for character.
bool drawnAsTyped(const QLabel& label) { return label.textFormat() == Qt::PlainText; }

// The labels of `root` showing exactly `text`; each must be drawn as typed.
int labelsShowing(QWidget& root, const std::string& text) {
    int found = 0;
    for (auto* label : root.findChildren<QLabel*>()) {
        if (label->text() != QString::fromStdString(text)) continue;
        EXPECT_TRUE(drawnAsTyped(*label)) << text;
        ++found;
    }
    return found;
}

// The text a tooltip shows: Qt draws one that looks like markup as markup.
QString tooltipShown(const QString& tooltip) {
    if (!Qt::mightBeRichText(tooltip)) return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

// The text a check box or button draws: "&&" is one "&", a single "&" marks the next letter.
QString buttonShown(QString text) {
    QString shown;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] == '&' && at + 1 < text.size()) ++at;
        shown += text[at];
    }
    return shown;
}

class OutsideText : public ::testing::Test {
protected:
    OutsideText() { testing::testApplication(); }

    testing::ManualExecutor main;
    HistoryPlayer player{systemSoundOutput(), SystemClock::shared(), main};
};

TEST_F(OutsideText, AHistoryRowShowsTranscriptsNamesAndServiceErrorsAsTyped) {
    for (const std::string& text : outsideTexts) {
        HistoryItem item;
        item.id = "A";
        item.createdAt = std::chrono::system_clock::now();
        item.text = text;
        item.rawText = text;
        item.appName = text;
        item.outcome = "raw-error";
        HistoryRowModel::Actions actions;
        actions.rate = [](int) {};
        actions.redo = [text](HistoryRowModel::Reply<RedoResult> done) { done({RedoResult::Failed{text}}); };
        HistoryRowModel::Services services;
        services.later = [](std::chrono::milliseconds, std::function<void()>) {};
        services.log = [](const std::string&) {};
        HistoryRow row(std::make_unique<HistoryRowModel>(item, false, std::move(actions), std::move(services)),
                       std::nullopt, player);
        row.model().setHovering(true); // the rating shows under the pointer
        row.model().thumbsDown();      // opens the raw transcript
        row.model().redo();       // fails with the service's page as its message
        row.resize(700, 300);
        row.grab(); // draws every label
        EXPECT_EQ(labelsShowing(row, text), 3) << "the text, the raw transcript and the failure: " << text;
        for (auto* label : row.findChildren<QLabel*>()) EXPECT_TRUE(drawnAsTyped(*label)) << label->text().toStdString();
        EXPECT_LT(row.sizeHint().width(), 1500) << "nothing resized by the text's own sizes: " << text;
        row.grab(); // and again after the next refresh
    }
}

TEST_F(OutsideText, ALearnedTermsTooltipShowsItsEvidenceAsTyped) {
    for (const std::string& text : outsideTexts) {
        const TermOrigin origin{TermOrigin::Source::edit, std::chrono::system_clock::now(), {text}};
        LearnedRow row(text, origin, [] {});
        EXPECT_TRUE(tooltipShown(row.toolTip()).contains(QString::fromStdString(text))) << row.toolTip().toStdString();
        EXPECT_GE(labelsShowing(row, text), 1);
    }
}

TEST_F(OutsideText, TheReviewSheetShowsTermsWithTheirAmpersands) {
    ImportReview review;
    review.title = "导入";
    for (const std::string& text : outsideTexts) review.items.push_back({text, text, true});
    ImportReviewSheet sheet(review, [](std::vector<std::string>) {});
    ASSERT_EQ(sheet.checkBoxes().size(), outsideTexts.size());
    for (std::size_t index = 0; index < outsideTexts.size(); ++index) {
        const QCheckBox& box = *sheet.checkBoxes()[index];
        EXPECT_EQ(buttonShown(box.text()).toStdString(), outsideTexts[index]);
        EXPECT_TRUE(QKeySequence::mnemonic(box.text()).isEmpty()) << "no shortcut: " << outsideTexts[index];
        EXPECT_EQ(labelsShowing(sheet, outsideTexts[index]), 1) << "the detail";
    }
}

TEST_F(OutsideText, TheDictionaryPageShowsTermsAsTyped) {
    auto app = std::make_shared<testing::FakeDictionaryApp>();
    app->current.dictionary = outsideTexts;
    DictionaryTab page(app, main, TermImports::Sources{}, [](Task) {});
    page.resize(760, 700);
    page.grab();
    for (const std::string& text : outsideTexts) EXPECT_EQ(labelsShowing(page, text), 1) << text;
}

TEST_F(OutsideText, AnUpdateFailureShowsTheServersAnswerAsTyped) {
    for (const std::string& text : outsideTexts) {
        QtUpdateWindows().showError(text);
        QMessageBox* shown = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) shown = box;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->textFormat(), Qt::PlainText);
        EXPECT_TRUE(shown->text().endsWith(QString::fromStdString(text))) << shown->text().toStdString();
        shown->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(OutsideText, AMessageBoxShowsItsTextInformativeTextDetailsAndButtonsAsTyped) {
    for (const std::string& text : outsideTexts) {
        const QString outside = QString::fromStdString(text);
        MessageBox box(QMessageBox::Question, {outside, outside, outside});
        QPushButton* choice = box.addChoice(outside, QMessageBox::AcceptRole);
        box.show();
        EXPECT_EQ(labelsShowing(box, text), 2) << "the text and the informative text: " << text;
        for (auto* label : box.findChildren<QLabel*>()) {
            EXPECT_TRUE(drawnAsTyped(*label)) << label->objectName().toStdString() << ": " << text;
            EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
        }
        auto* details = box.findChild<QTextEdit*>();
        ASSERT_TRUE(details);
        EXPECT_EQ(details->toPlainText(), outside);
        EXPECT_EQ(buttonShown(choice->text()), outside);
        EXPECT_TRUE(QKeySequence::mnemonic(choice->text()).isEmpty()) << "no shortcut: " << text;
    }
}

} // namespace
} // namespace tarvish
