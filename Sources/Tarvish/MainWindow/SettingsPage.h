#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tarvish {

// The title of a page with its subtitle (and an optional small caption above), shown as given.
class PageHeader final : public QWidget {
public:
    PageHeader(const QString& title, const QString& subtitle, const std::optional<QString>& label = std::nullopt,
               QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);

private:
    QLabel* subtitle_;
};

// The frame of every page of the main window: the header, then the content on a rounded card.
class SettingsPage final : public QWidget {
public:
    // Takes ownership of `content`; without content the card stays empty.
    SettingsPage(const QString& title, const QString& subtitle, QWidget* content,
                 const std::optional<QString>& label = std::nullopt, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    PageHeader& header() const { return *header_; }

private:
    PageHeader* header_;
    QWidget* content_;
};

} // namespace tarvish
