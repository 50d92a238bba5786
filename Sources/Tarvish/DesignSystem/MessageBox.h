#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

class QPushButton;

namespace tarvish {

// The application's message box. Every one of its texts, the informative and the detailed one
// included, is shown as given: they often carry text from outside the program (a folder's name, a
// server's answer), which must neither become markup nor open links. Its buttons speak the interface's
// language, whatever Qt's own translations say.
class MessageBox final : public QMessageBox {
public:
    struct Texts {
        QString text;
        QString informative = {};
        QString detailed = {};
    };

    MessageBox(Icon icon, const Texts& texts, QWidget* parent = nullptr);

    // A button with `title` as given, "&" included.
    QPushButton* addChoice(const QString& title, ButtonRole role);
    QPushButton* addOk();
    QPushButton* addCancel();

    // The About box: the application's icon over `text`, closed with "好".
    static std::unique_ptr<MessageBox> about(const QString& text, QWidget* parent = nullptr);
    // Opens, beside `parent`, help whose addresses and folders the user copies while following it;
    // it goes when closed.
    static MessageBox& openHelp(const Texts& texts, QWidget* parent);
};

} // namespace tarvish
