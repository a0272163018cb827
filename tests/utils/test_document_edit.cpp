/*
 * Checks applyTextAsEdit, which replaces a QTextDocument's text with a corrected version as an
 * undoable edit. The first test edits the document through a cursor when a row asks for it,
 * applies the corrected text, then checks that a single undo restores the expected text, leaves
 * nothing more to undo, and that redo brings the corrected text back. The second test watches
 * contentsChange to confirm that the edit starts where the two texts first differ, not at the
 * start of the document.
 */
#include "utils/document_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// The field's document takes the editor's corrections as edits, so undo and redo treat a typed key
// with its correction, and a pause inserted from the bar, each as one step.
class TestDocumentEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In the backspace row, position 8 in "你好[0.3秒]世界" falls just after "]", so the Backspace
    // deletes only "]". The corrected text then drops the whole mark, and one undo must still
    // restore all of it.
    void undoTakesBackOneStep_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("typedAt");    // -1: no typing, the text is set by other code
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("removeAt");   // a Backspace before this position; -1: none
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<QString>("afterUndo");
        QTest::newRow("pause from the bar: one step")
            << "你好世界" << -1 << QString() << -1 << "你好[0.3秒]世界" << "你好世界";
        QTest::newRow("backspace into a mark removes it whole, undo brings it back")
            << "你好[0.3秒]世界" << -1 << QString() << 8 << "你好世界" << "你好[0.3秒]世界";
        QTest::newRow("a typed key and the rule's change to it are one step")
            << "你好" << 2 << "1" << -1 << "你好１" << "你好";
        QTest::newRow("surrogate pairs stay whole")
            << QString::fromUtf8("a😀b") << -1 << QString() << -1 << QString::fromUtf8("a😁b") << QString::fromUtf8("a😀b");
    }
    void undoTakesBackOneStep()
    {
        QFETCH(QString, start);
        QFETCH(int, typedAt);
        QFETCH(QString, typed);
        QFETCH(int, removeAt);
        QFETCH(QString, corrected);
        QFETCH(QString, afterUndo);
        QTextDocument document;
        document.setPlainText(start);
        // Clearing the stacks keeps setPlainText from counting as a step, so the isUndoAvailable
        // check after one undo sees only what this test did.
        document.clearUndoRedoStacks();
        // True only when the cursor changed the text first; one undo must then remove both that
        // change and the correction.
        const bool userEdit = typedAt >= 0 || removeAt >= 0;
        QTextCursor cursor(&document);
        if (typedAt >= 0) {
            cursor.setPosition(typedAt);
            cursor.insertText(typed);
        } else if (removeAt >= 0) {
            cursor.setPosition(removeAt);
            cursor.deletePreviousChar();
        }
        applyTextAsEdit(document, corrected, userEdit);
        QCOMPARE(document.toPlainText(), corrected);
        document.undo();
        QCOMPARE(document.toPlainText(), afterUndo);
        QVERIFY(!document.isUndoAvailable());
        // Redo must restore the corrected text, not just the keystroke or Backspace that came
        // before it.
        document.redo();
        QCOMPARE(document.toPlainText(), corrected);
    }

    // In "第一段\n第二段" the newline is position 3 and 二段 ends at 6, so "[1秒]" goes in at 7. A report
    // from 7 and an unchanged first block show the untouched prefix was kept.
    void onlyTheDifferingPartIsReplaced()
    {
        QTextDocument document;
        document.setPlainText(QStringLiteral("第一段\n第二段\n第三段"));
        document.documentLayout(); // changes are reported to a laid-out document
        const QTextBlock first = document.firstBlock();
        int changedFrom = -1;
        // Only the last reported position is kept, so the check needs the final change to begin at
        // 7.
        connect(&document, &QTextDocument::contentsChange, this,
                [&](int position, int, int) { changedFrom = position; });
        applyTextAsEdit(document, QStringLiteral("第一段\n第二段[1秒]\n第三段"), false);
        QCOMPARE(changedFrom, 7);
        QCOMPARE(document.firstBlock().text(), first.text());
    }
};

QTEST_MAIN(TestDocumentEdit)
#include "test_document_edit.moc"
