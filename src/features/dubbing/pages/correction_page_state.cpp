/*
 * Holds the state of the polyphone correction page. This covers the editor text cut into Words
 * runs, the HTML the view shows, and conversions between text positions and runs. It also covers
 * the reading menu for one POLYPHONE run. setArgs builds the runs. openMenu, pick and closeMenu
 * change the menu and one run's marker, and finish closes the page with the joined runs. A back
 * interceptor registered in onAttached closes an open menu first; it is removed on leaving and on
 * destruction.
 */
#include "features/dubbing/pages/correction_page_state.h"

#include "features/dubbing/models/polyphone_dict.h"
#include "shared/core/router.h"

#include <algorithm>

// Lays out one cell per reading, with 1-pixel gaps, centred over the chip and shifted to stay a
// margin inside the window. When even that does not fit, the cells shrink to fill the window minus
// both margins. Example with cellWidth 60, margin 8, 3 readings and a window 400 wide: width =
// 182. A chip centre of 30 gives left = clamp(-61, 8, 210) = 8 and tipX = 22.
CorrectionPageState::MenuGeometry CorrectionPageState::menuGeometry(int readings, const QRectF &chip, double windowWidth)
{
    MenuGeometry g;
    // At least one cell, so a reading count of zero never divides by zero below.
    const int n = std::max(1, readings);
    double width = cellWidth * n + (n - 1);
    const double cx = chip.left() + chip.width() / 2;
    double left;
    if (windowWidth < width + 2 * margin) {
        // Never narrower than n, so the cell width computed next stays positive even in a tiny
        // window.
        width = std::max(double(n), windowWidth - 2 * margin);
        g.cellWidth = (width - (n - 1)) / n;
        left = margin;
    } else {
        // This branch runs only when width + 2 * margin fits the window, so the clamp bounds are
        // in order.
        left = std::clamp(cx - width / 2, margin, windowWidth - width - margin);
    }
    const double height = rowHeight + pointerHeight;
    double top;
    // The menu goes above the chip when it fits there with room to spare, pointing down at the
    // chip. Otherwise it goes below the chip, pointing up.
    if (chip.top() - height > margin) {
        top = chip.top() - height;
        g.pointsUp = false;
    } else {
        top = chip.top() + chip.height();
        g.pointsUp = true;
    }
    g.rect = QRectF(left, top, width, height);
    // tipX is measured from the menu's left edge and kept within the menu. The pointer therefore
    // stays on the menu even when the menu was shifted away from the chip.
    g.tipX = std::clamp(cx - left, 0.0, width);
    return g;
}

CorrectionPageState::CorrectionPageState(QObject *parent) : RoutedPageState(parent) {}

CorrectionPageState::~CorrectionPageState()
{
    // Removing the interceptor here means its lambda, which captures this, is no longer registered
    // once the object is gone.
    stopIntercepting();
}

void CorrectionPageState::onAttached()
{
    // With the reading menu open, a back request (Esc among them) closes the menu, not the page.
    m_backInterceptor = router()->addBackInterceptor(this, [this](BackKey) {
        // Returning false leaves the back request to other handlers. The menu is closed only while
        // this page is on top.
        if (!menuOpen() || !isOnTop())
            return false;
        closeMenu();
        return true;
    });
}

void CorrectionPageState::onLeft()
{
    stopIntercepting();
}

void CorrectionPageState::stopIntercepting()
{
    // An id of 0 means none is registered. The id is reset in every case, so a second call does
    // nothing.
    if (router() && m_backInterceptor)
        router()->removeBackInterceptor(m_backInterceptor);
    m_backInterceptor = 0;
}

void CorrectionPageState::setArgs(const QVariantMap &args)
{
    m_args = args;
    // New arguments replace every run, including markers picked so far.
    m_runs = Words::fromString(args.value(QStringLiteral("text")).toString());
    Q_EMIT argsChanged();
    Q_EMIT runsChanged();
}

QString CorrectionPageState::html() const
{
    // Every piece of the user's text is escaped: the view renders rich text only for the chips.
    QString out = QStringLiteral("<div style=\"white-space: pre-wrap\">");
    for (const Words &run : m_runs) {
        // Text and marker are escaped before newlines become <br>, so the inserted tags stay
        // markup while the user's own angle brackets do not.
        const QString escaped = run.toString().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (run.type != WordsType::POLYPHONE) {
            out += escaped;
        } else if (run.marker.isEmpty()) {
            out += QStringLiteral("<span style=\"color:#E5484D\">") + escaped + QStringLiteral("</span>");
        } else {
            out += QStringLiteral("<span style=\"color:#E5484D; background-color:#33E5484D\">") + escaped
                + QStringLiteral("</span>");
        }
    }
    return out + QStringLiteral("</div>");
}

QList<int> CorrectionPageState::chipRuns() const
{
    QList<int> out;
    for (int i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].type == WordsType::POLYPHONE)
            out.append(i);
    }
    return out;
}

int CorrectionPageState::runStart(int run) const
{
    // The offset in the joined text is the sum of the toString lengths of all earlier runs. A run
    // index past the end gives the total length.
    int at = 0;
    for (int i = 0; i < run && i < m_runs.size(); ++i)
        at += int(m_runs[i].toString().size());
    return at;
}

int CorrectionPageState::runEnd(int run) const
{
    if (run < 0 || run >= m_runs.size())
        return -1;
    return runStart(run) + int(m_runs[run].toString().size());
}

int CorrectionPageState::runAt(int position) const
{
    int at = 0;
    for (int i = 0; i < m_runs.size(); ++i) {
        const int end = at + int(m_runs[i].toString().size());
        // Runs are half-open, so a position at a run's end belongs to the next run. The result is
        // the run index only for a POLYPHONE run; other runs and positions outside the text give
        // -1.
        if (position >= at && position < end)
            return m_runs[i].type == WordsType::POLYPHONE ? i : -1;
        at = end;
    }
    return -1;
}

void CorrectionPageState::openMenu(int run, const QRectF &chip, double windowWidth)
{
    if (run < 0 || run >= m_runs.size() || m_runs[run].type != WordsType::POLYPHONE || m_runs[run].text.isEmpty())
        return;
    // Readings are looked up by the run's one character. A character without readings leaves the
    // menu as it was.
    const QStringList readings = Dict::readings(m_runs[run].text.front());
    if (readings.isEmpty())
        return;
    m_menuRun = run;
    m_menuReadings = readings;
    m_menu = menuGeometry(int(readings.size()), chip, windowWidth);
    Q_EMIT menuChanged();
}

void CorrectionPageState::closeMenu()
{
    // Closing a menu that isn't open emits nothing, so finish() can call this unconditionally.
    if (m_menuRun < 0)
        return;
    m_menuRun = -1;
    m_menuReadings.clear();
    Q_EMIT menuChanged();
}

void CorrectionPageState::pick(int reading)
{
    if (m_menuRun < 0 || reading < 0 || reading >= m_menuReadings.size())
        return;
    // The run index and the chosen reading are copied before closeMenu() clears m_menuRun and
    // m_menuReadings.
    const int run = m_menuRun;
    const QString chosen = m_menuReadings[reading];
    closeMenu();
    // Any earlier marker is replaced. Because toString joins text and marker, html() and
    // correctedText() reflect the pick.
    m_runs[run].marker = QStringLiteral("[=") + chosen + QStringLiteral("]");
    Q_EMIT runsChanged();
}

QString CorrectionPageState::correctedText() const
{
    QString out;
    for (const Words &run : m_runs)
        out += run.toString();
    return out;
}

void CorrectionPageState::finish()
{
    closeMenu();
    // The menu is closed first, then the page is closed with the joined text of all runs.
    close(correctedText());
}
