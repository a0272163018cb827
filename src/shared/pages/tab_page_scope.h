#pragma once

#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class ProviderContainer;
class Router;

// The owner of a tab page of the shell (home, device, profile) or of the shell itself. A
// tab page lives as long as the shell does, across tab switches, so its work belongs to the
// shell's stay on the root stack within the signed-in session: `scope()` ends when the shell
// leaves the root stack, when the page goes, and at a sign-out, after which the next session's
// scope begins. What a press starts on the page runs within it. A tab page is covered while
// another tab is shown, a page lies on its tab's stack or a root page lies over the shell: it
// navigates only when it is on top (`whenOnTop`), as a root page does.
class TabPageScope : public QObject {
    Q_OBJECT
public:
    // The shell's own scope: on top whenever the shell is on top of the root stack.
    static constexpr int shell = -1;

    explicit TabPageScope(QObject *parent = nullptr);
    ~TabPageScope() override;

    // Binds the scope to the shell's page on the root stack now, for `tab`. Once only.
    void attach(ProviderContainer &container, int tab);

    // The current scope, within the session now signed in; ended once the shell left.
    const WorkScopePtr &scope();
    bool isOnTop() const;
    // Runs `step` now while the page is on top; else once it is on top again, unless `work` (a
    // press's scope within this one) has ended meanwhile.
    void whenOnTop(const WorkScopePtr &work, std::function<void()> step);
    // Completes once the page is on top, within `work`: false when `work` ends first.
    QCoro::Task<bool> onTop(WorkScopePtr work);

private:
    void begin();
    void runWhenOnTop();

    struct Step {
        std::weak_ptr<WorkScope> work;
        std::function<void()> step;
    };
    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    quint64 m_shellKey = 0;
    int m_tab = shell;
    bool m_shown = false;
    WorkScopePtr m_scope = WorkScope::create(QStringLiteral("tab page"));
    std::vector<Step> m_steps;
};
