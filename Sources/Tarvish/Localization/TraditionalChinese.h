#pragma once

#include <QHash>
#include <QString>
#include <QTranslator>

#include <memory>
#include <mutex>

namespace tarvish {

// The Traditional Chinese interface: the catalogue's Chinese source texts converted as they are looked
// up, with Taiwan's characters and phrases (OpenCC's "s2twp"), where the interface's own terms keep
// their meaning. Only the application's own contexts are
// answered; Qt's own texts are left to Qt's catalogues.
class TraditionalChineseTranslator final : public QTranslator {
public:
    // False when the conversion's data cannot be loaded; the translator then answers nothing.
    static std::unique_ptr<TraditionalChineseTranslator> make(QObject* parent = nullptr);
    ~TraditionalChineseTranslator() override;

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    explicit TraditionalChineseTranslator(void* converter, QObject* parent);

    void* converter_; // opencc_t
    mutable std::mutex lock_; // lookups come from any thread
    mutable QHash<QString, QString> converted_;
};

} // namespace tarvish
