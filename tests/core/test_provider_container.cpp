/*
 * Tests ProviderContainer, which builds each provider's value on first read, caches it, and
 * destroys the values when the container goes. Named writes "make" and "drop" events into
 * g_events, cleared before each test, so the tests can check when values are built and destroyed.
 * The checks cover providers that read other providers, overrides with an instance or a factory, a
 * provider with no factory throwing ProviderNotOverridden, auto-dispose providers that live only
 * while watched, and families that keep one value per argument.
 */
#include "shared/core/provider_container.h"

#include <QTest>

namespace {
// The constructor and destructor of each Named append to this list.
QStringList g_events;

struct Named {
    explicit Named(QString n) : name(std::move(n)) { g_events << "make " + name; }
    ~Named() { g_events << "drop " + name; }
    QString name;
};

// The first argument is the provider's name. It appears in the message of ProviderNotOverridden.
const Provider<Named> baseProvider{"baseProvider", [](ProviderContainer &) { return std::make_shared<Named>("base"); }};
const Provider<Named> dependentProvider{"dependentProvider", [](ProviderContainer &c) {
    return std::make_shared<Named>("on " + c.read(baseProvider).name);
}};
// Having no factory, this provider cannot be read until it has been overridden.
const Provider<Named> mustOverrideProvider{"mustOverrideProvider"};
const AutoDisposeProvider<Named> tempProvider{"tempProvider", [](ProviderContainer &) {
    return std::make_shared<Named>("temp");
}};
const ProviderFamily<Named, int> familyProvider{"familyProvider", [](ProviderContainer &, const int &n) {
    return std::make_shared<Named>("member " + QString::number(n));
}};
const AutoDisposeFamily<Named, QString> watchedFamily{"watchedFamily", [](ProviderContainer &, const QString &id) {
    return std::make_shared<Named>("watched " + id);
}};
} // namespace

class TestProviderContainer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { g_events.clear(); }

    void createsOnceOnFirstReadAndDropsNewestFirst()
    {
        {
            ProviderContainer c;
            QVERIFY(g_events.isEmpty());
            // Reading dependentProvider builds baseProvider first, inside its factory. The second
            // read returns the same object.
            Named &a = c.read(dependentProvider);
            Named &b = c.read(dependentProvider);
            QCOMPARE(&a, &b);
            QCOMPARE(a.name, QStringLiteral("on base"));
        }
        // Values are built base first and dropped in reverse order, so the dependent goes before
        // the base it reads.
        QCOMPARE(g_events, (QStringList{"make base", "make on base", "drop on base", "drop base"}));
    }

    void overridesReplaceTheFactory()
    {
        ProviderContainer c;
        // One override supplies a ready instance, and the next supplies a factory that runs in
        // place of the provider's own.
        c.overrideWith(baseProvider, std::make_shared<Named>("given"));
        c.overrideWith(dependentProvider, Provider<Named>::Factory([](ProviderContainer &) {
            return std::make_shared<Named>("made by test");
        }));
        QCOMPARE(c.read(baseProvider).name, QStringLiteral("given"));
        QCOMPARE(c.read(dependentProvider).name, QStringLiteral("made by test"));
    }

    void readingWithoutRequiredOverrideFailsWithTheProviderName()
    {
        ProviderContainer c;
        try {
            // read is expected to throw, so QFAIL runs only if it returns.
            c.read(mustOverrideProvider);
            QFAIL("expected ProviderNotOverridden");
        } catch (const ProviderNotOverridden &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains("mustOverrideProvider must be overridden"));
        }
        // After a failed read, an override can still be given and then read.
        c.overrideWith(mustOverrideProvider, std::make_shared<Named>("now set"));
        QCOMPARE(c.read(mustOverrideProvider).name, QStringLiteral("now set"));
    }

    void autoDisposeLivesWhileWatched()
    {
        ProviderContainer c;
        auto first = c.watch(tempProvider);
        QCOMPARE(c.watch(tempProvider).get(), first.get());
        // The temporary watch from the line above is already gone, so releasing first drops the
        // value at once.
        first.reset();
        QCOMPARE(g_events, (QStringList{"make temp", "drop temp"}));
        // A new watch after the drop builds a fresh value.
        auto second = c.watch(tempProvider);
        QCOMPARE(g_events.count("make temp"), 2);
    }

    void familyKeepsOneMemberPerArgumentUntilInvalidated()
    {
        ProviderContainer c;
        // Keeping one alive means the new member built after invalidate cannot take its address,
        // so the pointer comparison below holds.
        auto one = c.read(familyProvider, 1);
        QCOMPARE(c.read(familyProvider, 1).get(), one.get());
        QCOMPARE(c.read(familyProvider, 2)->name, QStringLiteral("member 2"));
        // invalidate drops the cached members of the family, so the next read for argument 1
        // builds again.
        c.invalidate(familyProvider);
        QVERIFY(c.read(familyProvider, 1).get() != one.get());
    }

    void autoDisposeFamilySharesEqualArgumentsWhileWatched()
    {
        ProviderContainer c;
        auto a = c.watch(watchedFamily, QStringLiteral("a"));
        auto sameA = c.watch(watchedFamily, QStringLiteral("a"));
        auto b = c.watch(watchedFamily, QStringLiteral("b"));
        QCOMPARE(sameA.get(), a.get());
        QVERIFY(b.get() != a.get());
        // sameA still holds the "a" member, so it is not dropped yet.
        a.reset();
        QCOMPARE(g_events.count("drop watched a"), 0); // still watched
        sameA.reset();
        QCOMPARE(g_events.count("drop watched a"), 1);
        auto again = c.watch(watchedFamily, QStringLiteral("a"));
        QCOMPARE(g_events.count("make watched a"), 2);
        QCOMPARE(again->name, QStringLiteral("watched a"));
        // Dropping "a" leaves "b" alone while b still holds it.
        QCOMPARE(g_events.count("drop watched b"), 0);
    }
};

QTEST_GUILESS_MAIN(TestProviderContainer)
#include "test_provider_container.moc"
