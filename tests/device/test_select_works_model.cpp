/*
 * Checks that SelectableWorksModel, when given whole lists through setWorks, updates through row
 * inserts, removes and data changes, never through a model reset. It also checks that ticking a
 * row through SelectWorksPageState reports only that row and the tick role. pickerWorks writes
 * lists as letter strings, and pickerNames reads the names back, so each result can be compared
 * with the string it came from. QAbstractItemModelTester checks that the model's signals stay
 * consistent during each update.
 */
#include "features/device/pages/select_works_page_state.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QTest>

namespace {

// A list written as letters: each letter is a work, its id the letter in lower case and its
// name the letter as written, so "aBc" holds b under another name than "abc".
QList<Work> pickerWorks(const QString &letters)
{
    QList<Work> works;
    for (const QChar letter : letters) {
        Work work;
        work.id = QString(letter.toLower());
        work.status = QStringLiteral("completed");
        TemplateParam param;
        param.dubbingName = QString(letter);
        work.param = param;
        works.append(work);
    }
    return works;
}

// Joins the names of the rows in order, so a model filled from "aBc" reads back as "aBc".
QString pickerNames(const QAbstractItemModel &model)
{
    QString names;
    for (int row = 0; row < model.rowCount(); ++row)
        names += model.index(row, 0).data(SelectableWorksModel::NameRole).toString();
    return names;
}

} // namespace

// The picker's rows follow the shared list row by row: a change of the list touches only the
// rows it concerns, so the delegates of the others stay as they are.
class TestSelectWorksModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // inserted and removed add up the rows over all signals; changed is the sorted ids whose data
    // changed. Trace of "all at once": abcdef becomes xFacy, so x and y are new (2), b, d and e
    // are gone (3), f keeps its id under the name F (changed), and a and c only move. A pure move
    // counts as none of the three.
    void aChangeTouchesOnlyItsRows_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("changed"); // ids whose row changed
        QTest::newRow("unchanged") << "abcd" << "abcd" << 0 << 0 << "";
        QTest::newRow("a new work in front") << "abcd" << "xabcd" << 1 << 0 << "";
        QTest::newRow("a page appended") << "abcd" << "abcdefg" << 3 << 0 << "";
        QTest::newRow("deleted in the middle") << "abcdef" << "abef" << 0 << 2 << "";
        QTest::newRow("deleted apart") << "abcdef" << "bdf" << 0 << 3 << "";
        // b and d keep their ids but get new names, so their rows change in place.
        QTest::newRow("renamed") << "abcd" << "aBcD" << 0 << 0 << "bd";
        QTest::newRow("moved to the front") << "abcd" << "dabc" << 0 << 0 << "";
        QTest::newRow("all at once") << "abcdef" << "xFacy" << 2 << 3 << "f";
        QTest::newRow("emptied") << "abc" << "" << 0 << 3 << "";
        QTest::newRow("filled") << "" << "abc" << 3 << 0 << "";
    }
    void aChangeTouchesOnlyItsRows()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(QString, changed);

        SelectWorksPageState page;
        SelectableWorksModel &model = page.model();
        model.setWorks(pickerWorks(before));
        // Attached after the first fill, so the tester watches only the update under test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Counted from here on, so only the second setWorks is measured.
        int resets = 0;
        int insertedRows = 0;
        int removedRows = 0;
        QSet<QString> changedIds;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) { insertedRows += last - first + 1; });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) { removedRows += last - first + 1; });
        // Ids are read when the signal arrives, from the rows as they stand at that moment.
        connect(&model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
            for (int row = from.row(); row <= to.row(); ++row)
                changedIds.insert(model.index(row).data(SelectableWorksModel::IdRole).toString());
        });

        model.setWorks(pickerWorks(after));
        QCOMPARE(pickerNames(model), after);
        // A reset would rebuild every delegate, so none is allowed.
        QCOMPARE(resets, 0);
        QCOMPARE(insertedRows, inserted);
        QCOMPARE(removedRows, removed);
        QStringList changedSorted = changedIds.values();
        changedSorted.sort();
        QCOMPARE(changedSorted.join(QString()), changed);
    }

    // A tick changes the tick of its own row only.
    void aTickChangesItsRowOnly()
    {
        SelectWorksPageState page;
        page.model().setWorks(pickerWorks(QStringLiteral("abcd")));
        // One entry for each row a dataChanged covers, together with the roles that signal named.
        QList<std::pair<int, QList<int>>> changes;
        connect(&page.model(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    for (int row = from.row(); row <= to.row(); ++row)
                        changes.append({row, roles});
                });
        // Ticks the third row.
        page.toggle(2);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first, 2);
        // Only the tick role is named, so the row's other roles are not reported as changed.
        QCOMPARE(changes.first().second, QList<int>{SelectableWorksModel::TickedRole});
        QVERIFY(page.model().index(2).data(SelectableWorksModel::TickedRole).toBool());
        QVERIFY(!page.model().index(1).data(SelectableWorksModel::TickedRole).toBool());
        QCOMPARE(page.tickedCount(), 1);
    }
};

QTEST_MAIN(TestSelectWorksModel)
#include "test_select_works_model.moc"
