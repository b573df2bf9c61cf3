#pragma once

// The observers of a model's fields: each hears the field a write changed. Main thread only.

#include <cstdint>
#include <functional>
#include <map>

namespace rf {

template <typename Field>
class ObserverList final {
public:
    using Observer = std::function<void(Field)>;
    using ID = std::uint64_t;

    ID add(Observer observer) {
        const ID id = nextID_++;
        observers_.emplace(id, std::move(observer));
        return id;
    }

    void remove(ID id) { observers_.erase(id); }

    void notify(Field which) const {
        // A copy: an observer may add or remove observers.
        const auto observers = observers_;
        for (const auto& [id, observer] : observers) observer(which);
    }

    // Writes `value` into `field` and tells the observers, unless nothing changes.
    template <typename T>
    void assign(T& field, T value, Field which) const {
        if (field == value) return;
        field = std::move(value);
        notify(which);
    }

private:
    std::map<ID, Observer> observers_;
    ID nextID_ = 1;
};

}  // namespace rf
