#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

class ProviderContainer;
class QQmlEngine;

// Typed keys of the container. A provider is a constant declared next to what it provides
// (`inline const Provider<ApiClient> apiClientProvider{...}`); its address is its identity.
template<typename T>
class Provider {
public:
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer &)>;
    // A provider without factory has no value of its own and must be overridden.
    explicit Provider(const char *name, Factory factory = {}) : m_name(name), m_factory(std::move(factory)) {}
    const char *name() const { return m_name; }
    const Factory &factory() const { return m_factory; }

private:
    const char *m_name;
    Factory m_factory;
};

// Made on `watch`, alive while someone holds the returned handle, made afresh afterwards.
template<typename T>
class AutoDisposeProvider : public Provider<T> {
public:
    using Provider<T>::Provider;
};

// One object per argument. `Arg` needs operator<.
template<typename T, typename Arg>
class ProviderFamily {
public:
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer &, const Arg &)>;
    ProviderFamily(const char *name, Factory factory) : m_name(name), m_factory(std::move(factory)) {}
    const char *name() const { return m_name; }
    const Factory &factory() const { return m_factory; }

private:
    const char *m_name;
    Factory m_factory;
};

// One object per argument, alive while someone holds a handle from `watch`; equal arguments
// share it, and the next watch after the last holder let go makes it afresh.
template<typename T, typename Arg>
class AutoDisposeFamily {
public:
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer &, const Arg &)>;
    AutoDisposeFamily(const char *name, Factory factory) : m_name(name), m_factory(std::move(factory)) {}
    const char *name() const { return m_name; }
    const Factory &factory() const { return m_factory; }

private:
    const char *m_name;
    Factory m_factory;
};

// Raised when a provider that must be overridden is read without its override: a wiring fault.
class ProviderNotOverridden : public std::logic_error {
public:
    explicit ProviderNotOverridden(const char *name)
        : std::logic_error(std::string(name) + " must be overridden in the root ProviderContainer")
    {
    }
};

// The one place where long-lived objects are created and looked up. Objects are made lazily
// on first read and destroyed with the container, in the reverse order of their creation.
class ProviderContainer : public QObject {
    Q_OBJECT
public:
    explicit ProviderContainer(QObject *parent = nullptr) : QObject(parent) {}
    ~ProviderContainer() override;

    template<typename T>
    T &read(const Provider<T> &provider)
    {
        return *handle(provider);
    }

    // A shared handle to a kept-for-the-run object (for holders that must outlive a scope).
    template<typename T>
    std::shared_ptr<T> handle(const Provider<T> &provider)
    {
        const void *key = &provider;
        if (auto it = m_values.find(key); it != m_values.end())
            return std::static_pointer_cast<T>(it->second);
        std::shared_ptr<T> value = create(provider);
        m_values.emplace(key, value);
        m_order.push_back(value);
        return value;
    }

    // The object if it has been made already; never makes it (for work at exit).
    template<typename T>
    std::shared_ptr<T> existing(const Provider<T> &provider) const
    {
        if (auto it = m_values.find(&provider); it != m_values.end())
            return std::static_pointer_cast<T>(it->second);
        return {};
    }

    template<typename T>
    std::shared_ptr<T> watch(const AutoDisposeProvider<T> &provider)
    {
        const void *key = &provider;
        if (auto it = m_weak.find(key); it != m_weak.end()) {
            if (auto alive = it->second.lock())
                return std::static_pointer_cast<T>(alive);
        }
        std::shared_ptr<T> value = create(provider);
        m_weak[key] = value;
        return value;
    }

    template<typename T, typename Arg>
    std::shared_ptr<T> read(const ProviderFamily<T, Arg> &family, const Arg &arg)
    {
        auto &members = familyMembers(family);
        if (auto it = members.find(arg); it != members.end())
            return it->second;
        std::shared_ptr<T> value = family.factory()(*this, arg);
        members.emplace(arg, value);
        return value;
    }

    template<typename T, typename Arg>
    std::shared_ptr<T> watch(const AutoDisposeFamily<T, Arg> &family, const Arg &arg)
    {
        using Members = std::map<Arg, std::weak_ptr<T>>;
        auto &slot = m_families[&family];
        if (!slot)
            slot = std::make_shared<Members>();
        Members &members = *std::static_pointer_cast<Members>(slot);
        if (auto it = members.find(arg); it != members.end()) {
            if (std::shared_ptr<T> alive = it->second.lock())
                return alive;
        }
        std::erase_if(members, [](const auto &member) { return member.second.expired(); });
        std::shared_ptr<T> value = family.factory()(*this, arg);
        members[arg] = value;
        return value;
    }

    // Drops every member of the family; the next read makes them afresh.
    template<typename T, typename Arg>
    void invalidate(const ProviderFamily<T, Arg> &family)
    {
        familyMembers(family).clear();
    }

    template<typename T>
    void overrideWith(const Provider<T> &provider, std::shared_ptr<T> instance)
    {
        m_overrides[&provider] = [instance](ProviderContainer &) -> std::shared_ptr<void> { return instance; };
    }

    template<typename T>
    void overrideWith(const Provider<T> &provider, typename Provider<T>::Factory factory)
    {
        m_overrides[&provider] = [factory](ProviderContainer &c) -> std::shared_ptr<void> { return factory(c); };
    }

    // The container of the engine that runs a QML object.
    static ProviderContainer *of(const QObject *qmlObject);
    // `chosen` when set (a test hands a state its container), else the container of the engine.
    static ProviderContainer *of(const QObject *qmlObject, ProviderContainer *chosen)
    {
        return chosen ? chosen : of(qmlObject);
    }
    // The container attached to an engine (for singletons, which get the engine in `create`).
    static ProviderContainer *fromEngine(QQmlEngine *engine);
    void attachTo(QQmlEngine *engine);

private:
    template<typename T>
    std::shared_ptr<T> create(const Provider<T> &provider)
    {
        if (auto it = m_overrides.find(&provider); it != m_overrides.end())
            return std::static_pointer_cast<T>(it->second(*this));
        if (!provider.factory())
            throw ProviderNotOverridden(provider.name());
        return provider.factory()(*this);
    }

    template<typename T, typename Arg>
    std::map<Arg, std::shared_ptr<T>> &familyMembers(const ProviderFamily<T, Arg> &family)
    {
        using Members = std::map<Arg, std::shared_ptr<T>>;
        auto &slot = m_families[&family];
        if (!slot) {
            auto members = std::make_shared<Members>();
            slot = members;
            m_order.push_back(members);
        }
        return *std::static_pointer_cast<Members>(slot);
    }

    std::unordered_map<const void *, std::function<std::shared_ptr<void>(ProviderContainer &)>> m_overrides;
    std::unordered_map<const void *, std::shared_ptr<void>> m_values;
    std::unordered_map<const void *, std::weak_ptr<void>> m_weak;
    std::unordered_map<const void *, std::shared_ptr<void>> m_families;
    std::vector<std::shared_ptr<void>> m_order;
};
