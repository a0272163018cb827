/*
 * Formats and logs the root window's logical and physical size for debugging.
 */
#include "root_view_state.h"

#include "utils/logger.h"

#include <cmath>

void RootViewState::logScreen(qreal width, qreal height, qreal devicePixelRatio) const
{
    appLog().d(screenLine(QSizeF(width, height), devicePixelRatio));
}

QString RootViewState::screenLine(QSizeF logical, qreal devicePixelRatio)
{
    // Physical pixels are truncated, not rounded: 411.5 at dpr 2.625 is 1080.1875, giving 1080.
    // Logical sizes are printed rounded, with no decimals.
    const auto physical = [devicePixelRatio](qreal size) { return qint64(std::trunc(size * devicePixelRatio)); };
    return QStringLiteral("[Screen] logical: %1x%2dp  physical: %3x%4px  dpr: %5")
        .arg(QString::number(logical.width(), 'f', 0), QString::number(logical.height(), 'f', 0))
        .arg(physical(logical.width()))
        .arg(physical(logical.height()))
        .arg(QString::number(devicePixelRatio, 'f', 2));
}
