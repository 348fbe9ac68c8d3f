// What the data files know of a family of classes (components, animation-state hooks): each class
// registers a record under its name, and records chain to their base's record.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovek {

/// The records of one family by name. Registration happens in static initialisers, so the map is a
/// function-local static that exists before the first one runs.
template <class Type>
class TypeRegistry {
  public:
    static bool Add(const Type& type) {
        Map()[type.name] = &type;
        return true;
    }
    static const Type* Find(std::string_view name) {
        auto it = Map().find(name);
        return it == Map().end() ? nullptr : it->second;
    }
    static std::vector<const Type*> All() {
        std::vector<const Type*> out;
        for (const auto& entry : Map()) out.push_back(entry.second);
        return out;
    }

  private:
    static std::map<std::string, const Type*, std::less<>>& Map() {
        static std::map<std::string, const Type*, std::less<>> types;
        return types;
    }
};

/// The first entry named `name` in `list` of the record or of its bases, nearest first.
template <class Type, class Entry>
const Entry* FindInTypeChain(const Type* type, std::vector<Entry> Type::*list, std::string_view name) {
    for (const Type* t = type; t; t = t->base)
        for (const Entry& e : t->*list)
            if (e.name == name) return &e;
    return nullptr;
}

/// True when `type` is `other` or derives from it.
template <class Type>
bool IsInTypeChain(const Type* type, const Type& other) {
    for (const Type* t = type; t; t = t->base)
        if (t == &other) return true;
    return false;
}

}  // namespace tovek
