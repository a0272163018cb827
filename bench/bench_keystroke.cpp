// One keystroke in a 5,000-character text with marks, as the editor handles it outside the scene
// graph: the input formatter (mark rules and the length cut), the billing length and the relayout of
// the edited paragraph in a text document as wide as the editor. Prints the 95th percentile.
#include "features/dubbing/widgets/dubbing_input_formatter.h"
#include "utils/string_utils.h"
#include "utils/text_controller.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>

#include <algorithm>
#include <vector>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString sentence = QStringLiteral("欢迎光临本店，今日全场八折[0.5秒]会员重[=zhong4]磅优惠，先到先得。\n");
    QString text;
    while (text.size() < 5000)
        text += sentence;
    text.truncate(5000);

    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Noto Sans CJK SC"), 16));
    document.setTextWidth(736);
    document.setPlainText(text);
    document.size(); // first full layout

    TextEditingValue value{text, 2500, 2500};
    std::vector<double> micros;
    const QString typed = QStringLiteral("好");
    for (int i = 0; i < 400; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int at = value.selectionEnd;
        TextEditingValue next{value.text.left(at) + typed + value.text.mid(at), at + 1, at + 1};
        value = DubbingInputFormatter::apply(value, next);
        const int billed = StringUtils::getDubbingLengthSync(value.text);
        QTextCursor cursor(&document);
        cursor.setPosition(at);
        cursor.insertText(typed);
        document.documentLayout()->blockBoundingRect(cursor.block()); // relayout of the paragraph
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        Q_UNUSED(billed);
    }
    std::sort(micros.begin(), micros.end());
    QTextStream(stdout) << "keystroke in 5,000 characters with marks: median " << micros[micros.size() / 2] / 1000.0
                        << " ms, p95 " << micros[micros.size() * 95 / 100] / 1000.0 << " ms\n";
    return 0;
}
