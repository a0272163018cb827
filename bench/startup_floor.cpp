// The floor of the start-up bench: the least a Qt Quick window with controls and Chinese text
// costs on this machine. A window of the application's default size with a label and a button
// of the basic style, in the application's font, that quits on its first frame and prints the
// moment of that frame (monotonic clock) and its peak resident memory as `key=value` lines, and
// the moments of its steps before it (phase_<n>_<step>_ns).
// It links nothing of the application. bench_startup runs it beside the application.

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <ctime>

namespace {

const char kFloorQml[] = R"(
import QtQuick
import QtQuick.Controls.Basic

ApplicationWindow {
    width: 420
    height: 800
    visible: true
    title: "Miravo"

    Column {
        anchors.centerIn: parent
        spacing: 16

        Label {
            text: "米拉沃配音：输入文字，选择主播，一键生成"
            font.pixelSize: 16
        }
        Button {
            text: "开始配音"
        }
    }
}
)";

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    int phases = 0;
    auto phase = [&phases](const char *name) {
        std::printf("phase_%d_%s_ns=%lld\n", phases++, name, monotonicNs());
    };
    phase("main");
    QGuiApplication app(argc, argv);
    phase("QGuiApplication");
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);

    QQmlApplicationEngine engine;
    phase("configured");
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [](QObject *object, const QUrl &) {
        auto *window = qobject_cast<QQuickWindow *>(object);
        if (!window)
            return;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
            static bool once = false;
            if (once)
                return;
            once = true;
            const long long frameNs = monotonicNs();
            std::printf("first_frame_ns=%lld\npeak_rss_kb=%lld\n", frameNs, peakResidentKb());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    engine.loadData(kFloorQml);
    if (engine.rootObjects().isEmpty())
        return 1;
    phase("root_view");
    return QGuiApplication::exec();
}
