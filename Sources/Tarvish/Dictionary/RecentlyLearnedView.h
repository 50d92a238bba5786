#pragma once

#include <QWidget>

#include <functional>

namespace tarvish {

class RecentlyLearned;

// The learned terms under their header; nothing at all while there are none. The page builds it anew
// on every change; `redraw` asks for that after the list was expanded or collapsed.
class RecentlyLearnedView final : public QWidget {
public:
    RecentlyLearnedView(RecentlyLearned& section, std::function<void()> redraw, QWidget* parent = nullptr);
};

} // namespace tarvish
