/*
 * Saves and restores a window's normal geometry and maximised flag in a key-value store. restore
 * reads the saved values, fits them to the current screens, applies them and then calls track,
 * which keeps m_normal at the window's latest geometry while it has no state. save writes m_normal
 * with the current maximised flag. The object is a child of the window named windowPlacement, so
 * of finds it and it is destroyed with the window.
 */
#include "app/window_placement.h"

#include "shared/services/key_value_store.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

namespace {

// A window must show at least this much on a screen to stay there: enough to grab and move it.
constexpr int kMinVisibleSpan = 48;

qint64 overlapArea(const QRect &a, const QRect &b)
{
    const QRect both = a.intersected(b);
    // The qint64 product keeps large rectangles from overflowing int.
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

QRect fitInside(QRect rect, const QRect &screen, const QSize &minimum)
{
    // Width is held between the minimum (capped at the screen width) and the screen width: minimum
    // 800, screen 1920, saved 3000 gives 1920.
    rect.setWidth(std::clamp(rect.width(), std::min(minimum.width(), screen.width()), screen.width()));
    rect.setHeight(std::clamp(rect.height(), std::min(minimum.height(), screen.height()), screen.height()));
    // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1919, a 1000-wide
    // rect can start at 920 at most.
    rect.moveLeft(std::clamp(rect.left(), screen.left(), screen.right() - rect.width() + 1));
    rect.moveTop(std::clamp(rect.top(), screen.top(), screen.bottom() - rect.height() + 1));
    return rect;
}

} // namespace

std::optional<SavedWindowPlacement> WindowPlacement::read(const KeyValueStore &store)
{
    const std::optional<qint64> x = store.getInt(QLatin1String(kX));
    const std::optional<qint64> y = store.getInt(QLatin1String(kY));
    const std::optional<qint64> width = store.getInt(QLatin1String(kWidth));
    const std::optional<qint64> height = store.getInt(QLatin1String(kHeight));
    // Any missing key means there is nothing to restore.
    if (!x || !y || !width || !height)
        return std::nullopt;
    // Values far outside any desktop are not a place (a damaged or hand-edited file).
    constexpr qint64 limit = 1 << 20;
    for (qint64 v : {*x, *y, *width, *height}) {
        if (v < -limit || v > limit)
            return std::nullopt;
    }
    if (*width <= 0 || *height <= 0)
        return std::nullopt;
    SavedWindowPlacement placement;
    placement.normal = QRect(int(*x), int(*y), int(*width), int(*height));
    // A missing maximised flag reads as not maximised.
    placement.maximized = store.getBool(QLatin1String(kMaximized)).value_or(false);
    return placement;
}

void WindowPlacement::write(KeyValueStore &store, const SavedWindowPlacement &placement)
{
    store.setValue(QLatin1String(kX), placement.normal.x());
    store.setValue(QLatin1String(kY), placement.normal.y());
    store.setValue(QLatin1String(kWidth), placement.normal.width());
    store.setValue(QLatin1String(kHeight), placement.normal.height());
    store.setValue(QLatin1String(kMaximized), placement.maximized);
}

QRect WindowPlacement::fitToScreens(const QRect &saved, const QList<QRect> &screens, const QSize &minimum)
{
    if (screens.isEmpty() || saved.isEmpty())
        return {};
    const QRect *best = nullptr;
    qint64 bestArea = 0;
    for (const QRect &screen : screens) {
        const qint64 area = overlapArea(saved, screen);
        // Strictly greater: on a tie the earlier screen wins, and restore lists the primary screen
        // first.
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    const QRect shown = best ? saved.intersected(*best) : QRect();
    // Less than 48 pixels visible in either direction counts as lost, for example a window with
    // only 20 pixels left on any screen.
    if (!best || shown.width() < kMinVisibleSpan || shown.height() < kMinVisibleSpan) {
        // Gone off every screen: the saved size, centred on the primary screen.
        const QRect &primary = screens.constFirst();
        QRect centred(QPoint(), saved.size());
        centred.moveCenter(primary.center());
        return fitInside(centred, primary, minimum);
    }
    return fitInside(saved, *best, minimum);
}

WindowPlacement::WindowPlacement(QQuickWindow &window, KeyValueStore &store)
    : QObject(&window)
    , m_window(&window)
    , m_store(store)
    , m_normal(window.geometry())
{
    setObjectName(QStringLiteral("windowPlacement"));
}

WindowPlacement *WindowPlacement::restore(QQuickWindow &window, KeyValueStore &store)
{
    auto *placement = new WindowPlacement(window, store);
    if (const std::optional<SavedWindowPlacement> saved = read(store)) {
        QList<QRect> screens;
        if (QScreen *primary = QGuiApplication::primaryScreen())
            screens << primary->availableGeometry();
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen != QGuiApplication::primaryScreen())
                screens << screen->availableGeometry();
        }
        const QRect rect = fitToScreens(saved->normal, screens, window.minimumSize());
        if (!rect.isEmpty()) {
            window.setGeometry(rect);
            // Set directly so a save before any move writes the fitted rectangle.
            placement->m_normal = rect;
        }
        // Maximised after the normal geometry is applied, so un-maximising returns to that
        // rectangle.
        if (saved->maximized)
            window.setWindowStates(Qt::WindowMaximized);
    }
    placement->track();
    return placement;
}

WindowPlacement *WindowPlacement::of(QQuickWindow &window)
{
    return window.findChild<WindowPlacement *>(QStringLiteral("windowPlacement"), Qt::FindDirectChildrenOnly);
}

void WindowPlacement::track()
{
    // The normal geometry is the one seen while the window is neither maximised nor full screen.
    const auto follow = [this] {
        // The old value goes to m_previousNormal so the state handler can undo a maximised size
        // taken for normal.
        if (m_window && m_window->windowStates() == Qt::WindowNoState && m_window->isVisible()
            && m_window->geometry() != m_normal) {
            m_previousNormal = m_normal;
            m_normal = m_window->geometry();
        }
    };
    connect(m_window, &QWindow::xChanged, this, follow);
    connect(m_window, &QWindow::yChanged, this, follow);
    connect(m_window, &QWindow::widthChanged, this, follow);
    connect(m_window, &QWindow::heightChanged, this, follow);
    // Some window systems report the maximised size before the maximised state (others after
    // it): a "normal" geometry that fills most of the screen was the maximised one.
    connect(m_window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // Nothing to fall back to while m_previousNormal is empty, that is before the first
        // tracked change.
        if (state == Qt::WindowNoState || !m_window || !m_window->screen() || m_previousNormal.isEmpty())
            return;
        const QRect screen = m_window->screen()->availableGeometry();
        // Example: on an available area of 1920 by 1040, a normal rect at least 1728 wide and 936
        // tall counts as the maximised size and is replaced.
        if (m_normal.width() * 10 >= screen.width() * 9 && m_normal.height() * 10 >= screen.height() * 9)
            m_normal = m_previousNormal;
    });
}

void WindowPlacement::save()
{
    if (!m_window || m_normal.isEmpty())
        return;
    // testFlag, because maximised may be combined with other states.
    const bool maximized = m_window->windowStates().testFlag(Qt::WindowMaximized);
    write(m_store, {m_normal, maximized});
    // Written and flushed at once, not left to the store's own timing.
    m_store.sync();
}
