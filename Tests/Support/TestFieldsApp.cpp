// corvane-test-fields: a small application for the desktop tests. A window with a plain text field,
// a password field, a field that ignores writes through the accessibility interface but takes typed
// and pasted text, and a terminal-like field that takes only Control-Shift-V. Or, with "--text", a
// window of rendered English and Chinese lines for reading from the screen.
//
//   corvane-test-fields [--identity NAME] [--text] [--paragraphs N]
//
// It prints "ready" once its window has the keyboard focus and then answers one line per command on
// its input:
//   focus FIELD                  -> ok
//   select FIELD START LENGTH    -> ok            (characters; length 0 puts the caret at START)
//   value FIELD                  -> the field's text as a JSON string
//   changed FIELD                -> when its text last changed: nanoseconds of the monotonic clock
//                                   (std::chrono::steady_clock), 0 when it never did
//   clipboard                    -> a JSON object: each clipboard format -> its data in base64
//   copy JSON                    -> armed, then ok once F12 is pressed: sets the clipboard from such
//                                   an object at that key press, as a user copies (toolkits stamp
//                                   the clipboard with the time of the last event they saw)
//   primary, copy-primary JSON   -> the same for the primary selection (what a user selects)
// --identity sets the class part of the window's WM_CLASS (the application's identifier).
// --paragraphs puts a long document of N paragraphs (one accessible object each) above the fields.

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>

namespace {

// Takes typed and pasted text; a change made any other way (an accessibility write) is undone.
class StubbornField final : public QLineEdit {
public:
    StubbornField() {
        connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (typing_)
                accepted_ = text;
            else if (text != accepted_)
                setText(accepted_);
        });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        typing_ = true;
        QLineEdit::keyPressEvent(event);
        typing_ = false;
    }

private:
    bool typing_ = false;
    QString accepted_;
};

// Like a terminal: read-only to the accessibility interface, pastes only with Control-Shift-V.
class TerminalField final : public QPlainTextEdit {
public:
    TerminalField() { setReadOnly(true); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_V && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
            insertPlainText(QGuiApplication::clipboard()->text());
    }
};

void reply(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Calls `changed` whenever the field's text changes.
void onTextChange(QWidget* field, std::function<void()> changed) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) QObject::connect(line, &QLineEdit::textChanged, changed);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) QObject::connect(plain, &QPlainTextEdit::textChanged, changed);
}

QString textOf(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->toPlainText();
    return {};
}

// In sections of 100 paragraphs, as long documents are.
QWidget* document(int paragraphs) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QVBoxLayout* section = nullptr;
    for (int index = 0; index < paragraphs; ++index) {
        if (index % 100 == 0) {
            auto* sectionWidget = new QWidget;
            section = new QVBoxLayout(sectionWidget);
            layout->addWidget(sectionWidget);
        }
        section->addWidget(new QLabel(QStringLiteral("Paragraph %1 of the long document.").arg(index + 1)));
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    return scroll;
}

QWidget* fieldsWindow(std::map<QString, QWidget*>& fields, int paragraphs) {
    auto* window = new QWidget;
    window->setWindowTitle("Corvane test fields");
    auto* layout = new QFormLayout(window);
    if (paragraphs > 0) layout->addRow("document", document(paragraphs));
    auto add = [&](const QString& name, QWidget* field) {
        field->setAccessibleName(name);
        fields[name] = field;
        layout->addRow(name, field);
    };
    add("plain", new QLineEdit);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    add("password", password);
    add("stubborn", new StubbornField);
    add("terminal", new TerminalField);
    window->resize(500, 300);
    return window;
}

QWidget* textWindow() {
    auto* window = new QWidget;
    window->setWindowTitle("Corvane test text");
    window->setStyleSheet("background: white; color: black;");
    auto* layout = new QVBoxLayout(window);
    for (const char* line : {"Upper line stays unread", "", "", "Meeting notes for Tuesday", "你好世界，今天天气很好"}) {
        auto* label = new QLabel(QString::fromUtf8(line));
        label->setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 28));
        layout->addWidget(label);
    }
    window->resize(800, 500);
    return window;
}

} // namespace

int main(int argc, char** argv) {
    // Qt otherwise puts its widgets on the accessibility bus only once it has read that the bus is
    // switched on; on a loaded machine that read can come to nothing, and the window then never reaches
    // the service however long a test waits. The desktops of the tests always have the bus switched on.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (int at = arguments.indexOf("--identity"); at >= 0 && at + 1 < arguments.size())
        QCoreApplication::setApplicationName(arguments.at(at + 1));

    std::map<QString, QWidget*> fields;
    const int paragraphs = arguments.contains("--paragraphs") ? arguments.value(arguments.indexOf("--paragraphs") + 1).toInt() : 0;
    QWidget* window = arguments.contains("--text") ? textWindow() : fieldsWindow(fields, paragraphs);
    window->show();
    window->activateWindow();
    if (!fields.empty()) fields.at("plain")->setFocus();
    std::map<QWidget*, std::chrono::steady_clock::duration> changedAt;
    for (const auto& [name, field] : fields)
        onTextChange(field, [&changedAt, field] { changedAt[field] = std::chrono::steady_clock::now().time_since_epoch(); });

    QMimeData* pendingCopy = nullptr;
    QClipboard::Mode pendingMode = QClipboard::Clipboard;
    QShortcut copyKey(QKeySequence(Qt::Key_F12), window);
    copyKey.setContext(Qt::ApplicationShortcut);
    QObject::connect(&copyKey, &QShortcut::activated, [&] {
        if (!pendingCopy) return;
        QGuiApplication::clipboard()->setMimeData(std::exchange(pendingCopy, nullptr), pendingMode);
        reply("ok");
    });

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string read;
        if (!std::getline(std::cin, read)) {
            QCoreApplication::quit();
            return;
        }
        const QString line = QString::fromStdString(read);
        const QString command = line.section(' ', 0, 0);
        const QString argument = line.section(' ', 1);
        const QString name = line.section(' ', 1, 1);
        QWidget* field = fields.count(name) ? fields.at(name) : nullptr;
        if (command == "focus" && field) {
            window->activateWindow();
            field->setFocus();
            reply("ok");
        } else if (command == "select" && field) {
            const int start = line.section(' ', 2, 2).toInt();
            const int length = line.section(' ', 3, 3).toInt();
            if (auto* edit = qobject_cast<QLineEdit*>(field)) {
                if (length > 0)
                    edit->setSelection(start, length);
                else
                    edit->setCursorPosition(start);
            }
            reply("ok");
        } else if (command == "value" && field) {
            reply(QJsonDocument(QJsonArray{textOf(field)}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        } else if (command == "changed" && field) {
            const auto at = changedAt.find(field);
            const auto since = at == changedAt.end() ? std::chrono::steady_clock::duration{} : at->second;
            reply(QByteArray::number(static_cast<qint64>(std::chrono::nanoseconds(since).count())));
        } else if (command == "clipboard" || command == "primary") {
            // Qt lists the selection protocol's own targets among another owner's formats.
            static const QStringList selectionProtocol = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"};
            QJsonObject formats;
            const auto mode = command == "primary" ? QClipboard::Selection : QClipboard::Clipboard;
            if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode))
                for (const QString& format : data->formats())
                    if (!selectionProtocol.contains(format)) formats[format] = QString::fromLatin1(data->data(format).toBase64());
            reply(QJsonDocument(formats).toJson(QJsonDocument::Compact));
        } else if (command == "copy" || command == "copy-primary") {
            delete pendingCopy;
            pendingCopy = new QMimeData;
            pendingMode = command == "copy-primary" ? QClipboard::Selection : QClipboard::Clipboard;
            const QJsonObject formats = QJsonDocument::fromJson(argument.toUtf8()).object();
            for (auto format = formats.begin(); format != formats.end(); ++format)
                pendingCopy->setData(format.key(), QByteArray::fromBase64(format.value().toString().toLatin1()));
            reply("armed");
        } else {
            reply("unknown command");
        }
    });

    // Ready once the window has the keyboard focus (there is no window manager to give it), or after a
    // bound, so that a test never waits for ever.
    QTimer waitForFocus;
    int attempts = 0;
    QObject::connect(&waitForFocus, &QTimer::timeout, [&] {
        if (window->isActiveWindow() || ++attempts > 250) {
            waitForFocus.stop();
            window->repaint();
            reply("ready");
            return;
        }
        window->activateWindow();
    });
    waitForFocus.start(20);
    return QApplication::exec();
}
