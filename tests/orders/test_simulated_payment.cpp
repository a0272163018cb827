/*
 * Checks that only the payment switch turns on simulatedPayment, and that SimulatedWechatPay on a
 * ManualClock reports itself installed and simulated, launches an empty payment and then emits one
 * payment response with error code 0.
 */
#include "devsim/dev_tools.h"
#include "devsim/sim_wechat_pay.h"
#include "support/await_task.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class TestSimulatedPayment : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyWithItsSwitch()
    {
        QVERIFY(!DevTools::parseOptions({"miravo"}).value().simulatedPayment);
        QVERIFY(!DevTools::parseOptions({"miravo", "--simulated-loudspeaker"}).value().simulatedPayment);
        QVERIFY(DevTools::parseOptions({"miravo", "--simulated-payment"}).value().simulatedPayment);
    }

    void paysTwoSecondsLaterOnTheClock()
    {
        ManualClock clock;
        SimulatedWechatPay sdk(clock);
        QVERIFY(awaitTask(sdk.isInstalled()));
        QVERIFY(sdk.property("simulated").toBool());
        QSignalSpy responses(&sdk, &WechatSdk::responded);
        QCOMPARE(awaitTask(sdk.pay(WechatPayment{})), WechatPayLaunch::launched);
        // Advancing 1999 ms and then 1 ms pins the delay at exactly 2000 ms: nothing is emitted a
        // millisecond early, and one response arrives at the boundary.
        clock.advance(1999ms);
        QCOMPARE(responses.count(), 0);
        clock.advance(1ms);
        QCOMPARE(responses.count(), 1);
        const auto response = responses.first().first().value<WechatResponse>();
        QCOMPARE(response.kind, WechatResponse::Kind::payment);
        QCOMPARE(response.errCode, std::optional<int>(0));
    }
};

QTEST_GUILESS_MAIN(TestSimulatedPayment)
#include "test_simulated_payment.moc"
