#pragma once

#include "Quillet/Recents/RecentEntry.h"

#include <QImage>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class RecentThumbnailCell;

// The saved notes of the menu-bar panel: two columns of thumbnail cells, newest first, in a
// scroll area at most 320 points high; "No captures yet" under a symbol when there are none.
class RecentsTrayView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaximumHeight = 320;
    static constexpr int kColumns = 2;

    explicit RecentsTrayView(QWidget *parent = nullptr);

    std::function<void(const QUuid &)> onSelect;
    std::function<void(const QUuid &)> onDelete;
    // Asked for each cell's picture; answers through `deliver` on this thread, at once or later.
    using ThumbnailDelivery = std::function<void(std::optional<QImage>)>;
    std::function<void(const QUuid &, ThumbnailDelivery deliver)> thumbnailLoader;

    // Rebuilds the grid; the cells show their pictures as thumbnailLoader delivers them.
    void setEntries(const QList<RecentEntry> &entries);
    const QList<RecentEntry> &entries() const { return m_entries; }

    // Null while the placeholder shows.
    QScrollArea *scrollArea() const { return m_scrollArea; }
    QWidget *placeholder() const { return m_placeholder; }
    QList<RecentThumbnailCell *> cells() const;

private:
    QList<RecentEntry> m_entries;
    QWidget *m_placeholder = nullptr;
    QScrollArea *m_scrollArea = nullptr;
};
