/*
 * Looks up a text size by its role name in one fixed table, and lists that table's names in the
 * same order for messages.
 */
#include "engine/ui/type_scale.h"

namespace tovek::type_scale {

namespace {
struct Named {
    const char* name;
    float px;
};
constexpr Named kSizes[] = {{"caption", kCaption}, {"body", kBody},   {"label", kLabel},    {"heading", kHeading},
                            {"number", kNumber},   {"title", kTitle}, {"display", kDisplay}};
}  // namespace

// The match is exact and case-sensitive; an unknown name returns false and leaves `px` as it was.
bool SizeNamed(std::string_view name, float& px) {
    for (const Named& s : kSizes)
        if (name == s.name) {
            px = s.px;
            return true;
        }
    return false;
}

std::string Names() {
    std::string out;
    for (const Named& s : kSizes) {
        if (!out.empty()) out += ", ";
        out += s.name;
    }
    return out;
}

}  // namespace tovek::type_scale
