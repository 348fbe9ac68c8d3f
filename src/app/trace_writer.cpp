#include "app/trace_writer.h"

#include <cerrno>
#include <cstring>

#include "engine/anim/animator.h"
#include "engine/scene/world.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/arrow_hitbox_manager.h"
#include "game/characters/kross.h"
#include "game/fighter/player.h"

namespace tovek::app {

namespace {

// Nine significant digits read a 32-bit float back exactly.
void AppendFloat(std::string& s, const char* key, float v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "\"%s\": %.9g, ", key, static_cast<double>(v));
    s += buf;
}
void AppendBool(std::string& s, const char* key, bool v) {
    s += '"';
    s += key;
    s += v ? "\": true, " : "\": false, ";
}
void AppendInt(std::string& s, const char* key, long long v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "\"%s\": %lld, ", key, v);
    s += buf;
}
void AppendString(std::string& s, const char* key, const std::string& v) {
    s += '"';
    s += key;
    s += "\": \"";
    for (char c : v) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    s += "\", ";
}
/// The object's name, or null when there is none.
void AppendName(std::string& s, const char* key, const Object* o) {
    if (o) return AppendString(s, key, o->name());
    s += '"';
    s += key;
    s += "\": null, ";
}
void AppendKross(std::string& s, const game::Kross& k) {
    AppendFloat(s, "lastDrawX", k.lastDraw.x);
    AppendFloat(s, "lastDrawY", k.lastDraw.y);
    AppendBool(s, "firstFrameDrawing", k.isFirstFrameDrawing());
    AppendName(s, "arrow", k.currentArrow.Get());
}
void AppendArrows(std::string& s, World& world) {
    s += ", \"arrows\": [";
    bool first = true;
    world.ForEachObject([&](Object& o) {
        const auto* a = o.GetComponent<game::ArrowController>();
        if (!a || !a->IsAlive()) return;
        const auto* hitbox = o.GetComponent<game::ArrowHitboxManager>();
        if (!first) s += ", ";
        first = false;
        s += '{';
        AppendString(s, "name", o.name());
        AppendName(s, "shooter", hitbox && hitbox->myPlayerController ? &hitbox->myPlayerController->object() : nullptr);
        const Vec3 pos = o.position();
        AppendFloat(s, "x", pos.x);
        AppendFloat(s, "y", pos.y);
        AppendFloat(s, "vx", a->velocity.x);
        AppendFloat(s, "vy", a->velocity.y);
        AppendFloat(s, "angle", o.roll());
        AppendBool(s, "onSurface", a->isOnSurface);
        s += "\"active\": ";
        s += o.ActiveInHierarchy() ? "true" : "false";
        s += '}';
    });
    s += ']';
}

}  // namespace

TraceWriter::~TraceWriter() {
    if (file_) std::fclose(file_);
}

bool TraceWriter::Open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write trace " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void TraceWriter::WriteStep(World& world) {
    if (!file_) return;
    std::string& s = line_;
    s.clear();
    s += '{';
    AppendInt(s, "step", world.clock().StepCount());
    AppendInt(s, "frame", world.clock().FrameCount());
    AppendFloat(s, "time", world.clock().Now());
    s += "\"fighters\": [";
    bool first = true;
    world.ForEachObject([&](Object& o) {
        for (const auto& c : o.components()) {
            auto* p = dynamic_cast<game::Player*>(c.get());
            if (!p || !p->IsAlive()) continue;
            if (!first) s += ", ";
            first = false;
            s += '{';
            AppendString(s, "name", o.name());
            AppendString(s, "character", p->CharacterName());
            AppendInt(s, "port", p->iPlayerPort);
            AppendBool(s, "human", p->isLocalPlayer);
            AppendBool(s, "active", o.ActiveInHierarchy());
            const Vec3 pos = o.position();
            AppendFloat(s, "x", pos.x);
            AppendFloat(s, "y", pos.y);
            AppendFloat(s, "vx", p->velocity.x);
            AppendFloat(s, "vy", p->velocity.y);
            AppendBool(s, "grounded", p->grounded());
            AppendBool(s, "facingRight", p->IsLookingRignt());
            AppendBool(s, "canMove", p->canMove());
            AppendBool(s, "hitLag", p->duringHitLag());
            AppendBool(s, "attackLag", p->duringAttackLag());
            AppendBool(s, "attacking", p->isAttacking());
            AppendFloat(s, "damage", p->cumulativeDamage);
            AppendInt(s, "jumpsLeft", p->numPossibleDoubleJump());
            AppendBool(s, "fastFall", p->hasFastFallen);
            AppendFloat(s, "impactX", p->currentImpact().impactVelocity.x);
            AppendFloat(s, "impactY", p->currentImpact().impactVelocity.y);
            AppendString(s, "state", p->animator ? p->animator->CurrentStateFullPath(0) : std::string());
            if (const auto* k = dynamic_cast<const game::Kross*>(p)) AppendKross(s, *k);
            s += "\"finished\": ";
            s += p->isFinished ? "true" : "false";
            s += '}';
        }
    });
    s += ']';
    AppendArrows(s, world);
    s += "}\n";
    std::fwrite(s.data(), 1, s.size(), file_);
    // Every line is complete on disk, so a trace of a run that crashes still reads back.
    std::fflush(file_);
}

}  // namespace tovek::app
