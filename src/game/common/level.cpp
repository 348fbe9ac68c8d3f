/*
 * Prepares the stage's lookup lists once, when the level is created: four spawn orders built from
 * two ports, and the groups of points for the damage badges. The badge points are either the two
 * lists set in the scene or a generated grid of two rows by eight columns. The instance is
 * published before the lists are filled, so code must not read them until creation has finished.
 */
#include "game/common/level.h"

#include "engine/core/log.h"
#include "engine/scene/fields.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Level, "Level") {
    fields.Field("LeftLedge", &Level::LeftLedge)
        .Field("RightLedge", &Level::RightLedge)
        .Field("BoundaryBottomLeft", &Level::BoundaryBottomLeft)
        .Field("BoundaryUpperRight", &Level::BoundaryUpperRight)
        .Field("Middle", &Level::Middle)
        .Field("spawnPointsPort0", &Level::spawnPointsPort0)
        .Field("spawnPointsPort1", &Level::spawnPointsPort1)
        .Field("autoDamageUIPosition", &Level::autoDamageUIPosition)
        .Field("damageUIPoints", &Level::damageUIPoints)
        .Field("damageUIBottomLeft", &Level::damageUIBottomLeft)
        .Field("damageUIUpperRight", &Level::damageUIUpperRight)
        .Field("damageUITransformPort0", &Level::damageUITransformPort0)
        .Field("damageUITransformPort1", &Level::damageUITransformPort1);
}

void Level::onCreate() {
    PublishInstance(this, false);
    // Padding with empty references keeps the [0] and [1] accesses below within bounds; the padded
    // entries refer to no object.
    if (spawnPointsPort0.size() < 2 || spawnPointsPort1.size() < 2) {
        Log::Error("Level: each port needs at least two spawn points", &object());
        spawnPointsPort0.resize(std::max<size_t>(2, spawnPointsPort0.size()));
        spawnPointsPort1.resize(std::max<size_t>(2, spawnPointsPort1.size()));
    }
    // Entries 0 and 1 are the ports as given. Entries 2 and 3 hold the first two points of port 1
    // and then port 0, each pair swapped.
    spawnTransformListList = {spawnPointsPort0,
                              spawnPointsPort1,
                              {spawnPointsPort1[1], spawnPointsPort1[0]},
                              {spawnPointsPort0[1], spawnPointsPort0[0]}};
    if (!autoDamageUIPosition) {
        damageUITransformListList = {damageUITransformPort0, damageUITransformPort1};
        return;
    }
    GenerateDamageUIPoints();
}

void Level::GenerateDamageUIPoints() {
    if (!damageUIBottomLeft || !damageUIUpperRight || !damageUIPoints) {
        Log::Error("Level: the badge strip needs damageUIPoints, damageUIBottomLeft and damageUIUpperRight", &object());
        return;
    }
    const Vec3 bl = damageUIBottomLeft->position(), ur = damageUIUpperRight->position();
    // Eight columns have seven gaps: from x = -7 to 7 the step is 2, and the last column lands
    // exactly on the right corner. Row 0 takes the upper corner's height, row 1 the lower's.
    const float step = (ur.x - bl.x) / 7.f;
    Object* grid[2][8];
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 8; ++col) {
            Object* p = world().CreateObject("autoDUP" + std::to_string(row) + std::to_string(col), damageUIPoints);
            p->SetPosition(Vec3{bl.x + static_cast<float>(col) * step, row == 0 ? ur.y : bl.y, 0.f});
            grid[row][col] = p;
        }
    // Each pair is {row, column}. A group takes two points per row, four columns apart, with its
    // rows offset by two: group 0 has columns 0 and 4 above, 2 and 6 below. Every grid point
    // belongs to exactly one group, so groups never share a place.
    static constexpr int kGroups[4][4][2] = {{{0, 0}, {0, 4}, {1, 2}, {1, 6}},
                                             {{0, 1}, {0, 5}, {1, 3}, {1, 7}},
                                             {{0, 2}, {0, 6}, {1, 0}, {1, 4}},
                                             {{0, 3}, {0, 7}, {1, 1}, {1, 5}}};
    damageUITransformListList.clear();
    for (const auto& group : kGroups) {
        std::vector<Ref<Object>> points;
        for (const auto& rc : group) points.emplace_back(grid[rc[0]][rc[1]]);
        damageUITransformListList.push_back(std::move(points));
    }
}

}  // namespace tovek::game
