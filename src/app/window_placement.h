#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <optional>

class KeyValueStore;
class QQuickWindow;

// Where the main window opened last: its normal (not maximised) geometry and whether it was
// maximised.
struct SavedWindowPlacement {
    QRect normal;
    bool maximized = false;

    bool operator==(const SavedWindowPlacement &) const = default;
};

// Opens the main window where it was last closed, and keeps its place in the preferences. A
// place on a screen that is gone (or mostly off every screen) moves onto the primary screen,
// shrunk to fit; without a saved place the window keeps the size the view gives it.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kX = "WINDOW_X";
    static constexpr const char *kY = "WINDOW_Y";
    static constexpr const char *kWidth = "WINDOW_WIDTH";
    static constexpr const char *kHeight = "WINDOW_HEIGHT";
    static constexpr const char *kMaximized = "WINDOW_MAXIMIZED";

    static std::optional<SavedWindowPlacement> read(const KeyValueStore &store);
    static void write(KeyValueStore &store, const SavedWindowPlacement &placement);

    // The rect to open `saved` at, given the available geometry of each screen (the primary
    // first) and the window's minimum size: on the screen it overlaps most, moved and shrunk
    // to lie inside it; on the primary screen when it overlaps none by at least a title bar's
    // worth. Empty when there is no screen or nothing sensible was saved.
    static QRect fitToScreens(const QRect &saved, const QList<QRect> &screens, const QSize &minimum);

    // Places `window` (not shown yet) as saved in `store`, then follows its geometry so that
    // `save()` can write the last normal geometry. Belongs to the window.
    static WindowPlacement *restore(QQuickWindow &window, KeyValueStore &store);
    // The placement object of `window`, if `restore` made one.
    static WindowPlacement *of(QQuickWindow &window);

    // Writes where the window is now (its last normal geometry while maximised).
    void save();

private:
    WindowPlacement(QQuickWindow &window, KeyValueStore &store);
    void track();

    QPointer<QQuickWindow> m_window;
    KeyValueStore &m_store;
    QRect m_normal;
    QRect m_previousNormal;
};
