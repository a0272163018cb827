/*
 * Keeps one process-wide logger. It formats warnings and errors as tagged, time-stamped lines and
 * hands them to a replaceable sink, or to stderr when none is set. Console lines and reports of
 * output failures go to a separate console sink.
 */
#include "utils/logger.h"

#include <cstdio>

namespace {
AppLogger g_logger;

void printToStderr(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
}
} // namespace

AppLogger &appLog()
{
    return g_logger;
}

QString AppLogger::levelTag(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace: return QStringLiteral("[T]");
    case LogLevel::Debug: return QStringLiteral("[D]");
    case LogLevel::Info: return QStringLiteral("[I]");
    case LogLevel::Warning: return QStringLiteral("[W]");
    case LogLevel::Error: return QStringLiteral("[E]");
    case LogLevel::Fatal: return QStringLiteral("[F]");
    }
    // Reached only for a value outside the listed levels.
    return QStringLiteral("[?]");
}

QStringList AppLogger::format(LogLevel level, const QString &message, const QString *error, const QTime &time)
{
    const QString tag = levelTag(level);
    const QString stamp = time.toString(QStringLiteral("HH:mm:ss.zzz"));
    // A warning at 09:05:03.042 gives "[W] 09:05:03.042 text"; with an error, a second line "[W]
    // 09:05:03.042 Error: …" follows.
    QStringList lines{tag + u' ' + stamp + u' ' + message};
    if (error)
        lines << tag + u' ' + stamp + QStringLiteral(" Error: ") + *error;
    return lines;
}

void AppLogger::write(LogLevel level, const QString &message, const QString *error)
{
    // Levels ordered below Warning are dropped before any time is read or text formatted.
    if (level < LogLevel::Warning)
        return;
    const QTime now = m_time ? m_time() : QTime::currentTime();
    for (const QString &line : format(level, message, error, now)) {
        // Logging never fails its caller: an error of the output is told on the console instead.
        try {
            if (m_sink)
                m_sink(line);
            else
                printToStderr(line);
        } catch (...) {
            // Each line is tried on its own, so one failing line does not stop the lines after it.
            reportOutputFailure(std::current_exception());
        }
    }
}

void AppLogger::reportOutputFailure(const std::exception_ptr &error)
{
    const QString text = QStringLiteral("[Logger] writing a line failed: ") + exceptionText(error);
    try {
        if (m_consoleSink)
            m_consoleSink(text);
        else
            printToStderr(text);
    } catch (...) {
        // If the console sink throws as well, the report goes to stderr.
        printToStderr(text);
    }
}

// Console lines skip level filtering and the main sink; a failure of the console sink is reported
// straight to stderr.
void AppLogger::console(const QString &tag, const QString &message)
{
    const QString line = tag + QStringLiteral(": ") + message;
    try {
        if (m_consoleSink)
            m_consoleSink(line);
        else
            printToStderr(line);
    } catch (...) {
        printToStderr(QStringLiteral("[Logger] writing a line failed: ") + exceptionText(std::current_exception()));
    }
}

void AppLogger::setSink(Sink sink)
{
    m_sink = std::move(sink);
}

void AppLogger::setConsoleSink(Sink sink)
{
    m_consoleSink = std::move(sink);
}

void AppLogger::setTimeSource(TimeSource source)
{
    m_time = std::move(source);
}

// Rethrows to learn the type: a std::exception gives its what() text read as UTF-8, anything else
// gives "unknown error".
QString exceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
