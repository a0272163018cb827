#pragma once

#include "shared/core/completer.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

class RoutedPageState;
class WindowCloser;

// How a page with something to lose lets the user go, one rule for every way out: a back
// request, a navigation that would remove the page (the router's leave guard) and the window's
// close. Work that cannot be left is refused or cancelled first; otherwise the page asks, one
// question at a time. A window close that comes while the question is open waits for it, and
// goes through once the page has nothing left to lose: the user left (and what leaving does,
// a save, has ended), the page went, or its work ended meanwhile.
class LeaveQuestion {
public:
    struct Rules {
        // Refuses the leave with a word, or cancels work that may be cancelled: true when it did
        // either. May be empty.
        std::function<bool()> refuseOrCancelWork;
        // Leaving now would lose something, so the window's close asks.
        std::function<bool()> hasSomethingToLose;
        // Asks and does what the answer says; true when the user let the page go. It must not
        // touch the page after the page has gone.
        std::function<QCoro::Task<bool>()> ask;
    };

    LeaveQuestion(RoutedPageState &page, Rules rules);

    // The window is closing: true when the close must wait (refused, or asked about). A page
    // that others cover is asked about too, once they have gone.
    bool interceptWindowClose();
    // A back request or a navigation: the work's rule, else the question. Completes when the
    // question's flow has ended (the one already running, if there is one).
    QCoro::Task<> requestLeave();
    // The page's work ended: a close waiting on the question goes through when nothing is left
    // to lose now.
    void workEnded();
    bool isAsking() const { return m_flow != nullptr; }

private:
    struct Flow {
        bool windowWaits = false;
        std::shared_ptr<Completer<bool>> done = Completer<bool>::create();
    };
    QCoro::Task<> ask(bool windowWaits);

    QPointer<RoutedPageState> m_page;
    Rules m_rules;
    std::shared_ptr<WindowCloser> m_closer;
    std::shared_ptr<Flow> m_flow; // the question under way
    bool m_letGo = false;         // the user chose to leave: the window's close goes through
};
