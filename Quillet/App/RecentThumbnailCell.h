#pragma once

#include "Quillet/Recents/RecentEntry.h"

#include <QAbstractButton>
#include <QImage>

#include <functional>
#include <optional>

// One saved note in the recents tray: its thumbnail (or a placeholder symbol) over a caption with
// the date it was saved; the tool-tip adds the file name and the number of layers. Clicking opens
// the note; the context menu offers "Open" and "Delete".
class RecentThumbnailCell : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kPictureHeight = 78;

    RecentThumbnailCell(const RecentEntry &entry, std::optional<QImage> thumbnail,
        std::function<void()> onSelect, std::function<void()> onDelete, QWidget *parent = nullptr);

    const RecentEntry &entry() const { return m_entry; }
    bool hasThumbnail() const { return m_thumbnail.has_value(); }
    // The picture once it has been read; the placeholder symbol until then or without one.
    void setThumbnail(std::optional<QImage> thumbnail);
    QString caption() const { return m_caption; }
    bool isHovering() const { return m_hovering; }

    // The cell's context menu, built anew each time; null until shown once.
    QMenu *contextMenu() const { return m_menu; }
    // Builds the context menu without showing it (what a right-click shows).
    QMenu *buildContextMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    RecentEntry m_entry;
    std::optional<QImage> m_thumbnail;
    std::function<void()> m_onSelect;
    std::function<void()> m_onDelete;
    QString m_caption;
    bool m_hovering = false;
    QMenu *m_menu = nullptr;
};
