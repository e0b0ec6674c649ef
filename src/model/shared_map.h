#pragma once
// An ordered map whose copies share one table until one of them writes (copy on write).
//
// Face records carry a map per code point (advances, counts, glyph metrics) and are copied for
// every run that asks for a face: a copy costs a reference count, not a table that grows with the
// document. Reading goes through const iterators; every write detaches a table other copies still
// share. Copies are as thread-safe as the std::map they replace: a table is written only while
// no other copy names it.

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

namespace olvan::common {

template <typename Key, typename Value>
class SharedMap {
public:
    using Map = std::map<Key, Value>;
    using key_type = Key;
    using mapped_type = Value;
    using value_type = typename Map::value_type;
    using const_iterator = typename Map::const_iterator;
    using iterator = const_iterator;
    using size_type = typename Map::size_type;

    SharedMap() = default;
    SharedMap(std::initializer_list<value_type> values) : table_(std::make_shared<Map>(values)) {}
    SharedMap& operator=(std::initializer_list<value_type> values) {
        table_ = std::make_shared<Map>(values);
        return *this;
    }
    SharedMap(const SharedMap&) = default;
    SharedMap(SharedMap&&) noexcept = default;
    SharedMap& operator=(const SharedMap&) = default;
    SharedMap& operator=(SharedMap&&) noexcept = default;

    // Reading.
    const Map& map() const { return table_ ? *table_ : empty_map(); }
    operator const Map&() const { return map(); }  // NOLINT: reads as the map it shares
    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    const_iterator find(const Key& key) const { return map().find(key); }
    size_type count(const Key& key) const { return map().count(key); }
    bool contains(const Key& key) const { return map().contains(key); }
    const Value& at(const Key& key) const { return map().at(key); }
    size_type size() const { return table_ ? table_->size() : 0; }
    bool empty() const { return !table_ || table_->empty(); }

    // Writing: the table is this copy's own from here on.
    Map& edit() {
        if (!table_) {
            table_ = std::make_shared<Map>();
        } else if (table_.use_count() > 1) {
            table_ = std::make_shared<Map>(*table_);
        }
        return *table_;
    }
    Value& operator[](const Key& key) { return edit()[key]; }
    template <typename... Args>
    std::pair<const_iterator, bool> emplace(Args&&... args) {
        return edit().emplace(std::forward<Args>(args)...);
    }
    template <typename... Args>
    std::pair<const_iterator, bool> try_emplace(const Key& key, Args&&... args) {
        return edit().try_emplace(key, std::forward<Args>(args)...);
    }
    template <typename... Args>
    const_iterator emplace_hint(const_iterator hint, Args&&... args) {
        // A hint into a table shared before this write points into the table left to the others.
        const bool owned = table_ && table_.use_count() == 1;
        Map& own = edit();
        if (!owned) return own.emplace(std::forward<Args>(args)...).first;
        return own.emplace_hint(hint, std::forward<Args>(args)...);
    }
    size_type erase(const Key& key) { return empty() ? 0 : edit().erase(key); }
    void clear() { table_.reset(); }

private:
    static const Map& empty_map() {
        static const Map none;
        return none;
    }
    std::shared_ptr<Map> table_;
};

}  // namespace olvan::common
