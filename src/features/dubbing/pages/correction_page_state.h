#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/dubbing/models/words.h"
#include "shared/core/provider_container.h"

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QVariantMap>

// The polyphone correction page: the text with every character of the polyphone table as a chip,
// a menu of a chip's readings, and the corrected text popped with "完成". The view lays the text
// out once (rich text of escaped runs) and asks which run a position falls in.
class CorrectionPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(QString html READ html NOTIFY runsChanged)
    // The POLYPHONE runs, one chip each; a pick changes only their markers, never this list.
    Q_PROPERTY(QList<int> chipRuns READ chipRuns NOTIFY argsChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuChanged)
    Q_PROPERTY(QStringList menuReadings READ menuReadings NOTIFY menuChanged)
    Q_PROPERTY(QRectF menuRect READ menuRect NOTIFY menuChanged)
    Q_PROPERTY(double menuTipX READ menuTipX NOTIFY menuChanged)
    Q_PROPERTY(bool menuPointsUp READ menuPointsUp NOTIFY menuChanged)
    Q_PROPERTY(double menuCellWidth READ menuCellWidth NOTIFY menuChanged)
public:
    static constexpr double cellWidth = 72;
    static constexpr double rowHeight = 42;
    static constexpr double pointerHeight = 8;
    static constexpr double margin = 8;

    struct MenuGeometry {
        QRectF rect; // row and pointer, in window coordinates
        double tipX = 0; // from the menu's left edge
        bool pointsUp = false;
        double cellWidth = CorrectionPageState::cellWidth;

        friend bool operator==(const MenuGeometry &, const MenuGeometry &) = default;
    };
    // Where a menu of `readings` entries goes for a chip at `chip` in a window `windowWidth` wide.
    // A window narrower than the menu plus the margins shrinks the cells equally to fit.
    static MenuGeometry menuGeometry(int readings, const QRectF &chip, double windowWidth);

    explicit CorrectionPageState(QObject *parent = nullptr);
    ~CorrectionPageState() override;

    QVariantMap args() const { return m_args; }
    // "text": the editor text.
    void setArgs(const QVariantMap &args);

    const QList<Words> &runs() const { return m_runs; }
    QString html() const;
    QList<int> chipRuns() const;
    // The POLYPHONE run that holds the character at `position` of the laid-out text, else -1.
    Q_INVOKABLE int runAt(int position) const;
    Q_INVOKABLE int runStart(int run) const;
    Q_INVOKABLE int runEnd(int run) const;

    // Opens the menu of a chip (closing any other).
    Q_INVOKABLE void openMenu(int run, const QRectF &chip, double windowWidth);
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void pick(int reading);
    Q_INVOKABLE void finish();
    QString correctedText() const;

    bool menuOpen() const { return m_menuRun >= 0; }
    QStringList menuReadings() const { return m_menuReadings; }
    QRectF menuRect() const { return m_menu.rect; }
    double menuTipX() const { return m_menu.tipX; }
    bool menuPointsUp() const { return m_menu.pointsUp; }
    double menuCellWidth() const { return m_menu.cellWidth; }

Q_SIGNALS:
    void argsChanged();
    void runsChanged();
    void menuChanged();

protected:
    void onAttached() override;
    void onLeft() override;

private:
    void stopIntercepting();

    int m_backInterceptor = 0;
    QVariantMap m_args;
    QList<Words> m_runs;
    int m_menuRun = -1;
    QStringList m_menuReadings;
    MenuGeometry m_menu;
};
