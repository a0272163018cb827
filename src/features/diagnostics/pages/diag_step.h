#pragma once

#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <type_traits>

struct BluetoothException;
class UdiskError;

// A failure's text in a test bench's log.
QString diagErrorText(const UdiskError &error);
QString diagErrorText(const BluetoothException &error);

// The log lines of one step of a test bench; an empty one is not written.
struct DiagStepLines {
    QString notReady; // the page is not ready for the step
    QString started;  // the call goes out
    QString failed;   // the failure's text follows it
};

// The shape every step of the two test benches shares: the ready check and its line, the line
// that announces the step, the call within `scope` (the page's, or the page's share of a link)
// and the failure's line. Gives the call's result, failed or not, while the scope lasts; none
// when the step did not run or the scope ended meanwhile (the page went, the link it belonged to
// ended), so the caller stops there, touches nothing and says nothing. `scope` must end when the
// page goes. `Page` has addLog(QString); `call` returns a task of a Result. Keep the task in a
// named local before awaiting it.
template<typename Page, typename Call>
auto runDiagStep(Page *page, WorkScopePtr scope, bool ready, DiagStepLines lines, Call call)
    -> QCoro::Task<std::optional<typename std::invoke_result_t<Call &>::value_type>>
{
    if (!ready) {
        if (!lines.notReady.isEmpty())
            page->addLog(lines.notReady);
        co_return std::nullopt;
    }
    if (!lines.started.isEmpty())
        page->addLog(lines.started);
    auto calling = call();
    auto result = co_await within(scope, std::move(calling));
    if (!result)
        co_return std::nullopt;
    if (!result->isOk() && !lines.failed.isEmpty())
        page->addLog(lines.failed + diagErrorText(result->error()));
    co_return result;
}
