/*
 * Turns the state of a running world into JSON text, one object per line, and appends it to a
 * file. WriteStep drives the work: it clears the shared line_ buffer, lets AppendMatch, AppendUi
 * and the free Append helpers add their pieces in a fixed order, then writes and flushes the
 * finished line. Most helpers leave a comma and a space behind, so a record has to end with a
 * hand-written field or with CloseRecord. The UI part is a difference against lastUi_ and the
 * globals appear when the load count changes, so a reader must take the lines in order. The first
 * failed write stays in error_ and stops later ones.
 */
#include "app/trace_writer.h"

#include <cerrno>
#include <cstring>

#include "app/output_file.h"
#include "engine/anim/animator.h"
#include "engine/anim/animator_controller.h"
#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/scene/world.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/arrow_hitbox_manager.h"
#include "game/characters/ken.h"
#include "game/characters/kross.h"
#include "game/common/game_prefs.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"
#include "game/input/touch_controller.h"
#include "game/match/ai_game_controller.h"
#include "game/match/house_advert.h"

namespace tovek::app {

namespace {

// Nine significant digits read a 32-bit float back exactly.
void AppendFloat(std::string& s, const char* key, float v) {
    // The text must fit in 47 characters: six of punctuation and up to 15 of number, as in
    // -1.17549435e-38, leave 26 for the key. A longer key would be cut and spoil the line.
    char buf[48];
    std::snprintf(buf, sizeof buf, "\"%s\": %.9g, ", key, static_cast<double>(v));
    s += buf;
}
// The key's closing quote is part of the value literals.
void AppendBool(std::string& s, const char* key, bool v) {
    s += '"';
    s += key;
    s += v ? "\": true, " : "\": false, ";
}
// A 64-bit number takes up to 20 characters, which leaves 21 for the key in this buffer.
void AppendInt(std::string& s, const char* key, long long v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "\"%s\": %lld, ", key, v);
    s += buf;
}
// Escapes quotes and backslashes in the value. The key is copied as given, so it must be a literal
// that needs no escaping.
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
    // AppendString returns nothing; returning its call just leaves here with the field complete.
    if (o) return AppendString(s, key, o->name());
    s += '"';
    s += key;
    s += "\": null, ";
}
// The fields that a Kross adds to its fighter record. WriteStep calls this before "finished",
// because each of these fields ends with a comma that needs a successor.
void AppendKross(std::string& s, const game::Kross& k) {
    AppendFloat(s, "lastDrawX", k.lastDraw.x);
    AppendFloat(s, "lastDrawY", k.lastDraw.y);
    AppendBool(s, "firstFrameDrawing", k.isFirstFrameDrawing());
    AppendName(s, "arrow", k.currentArrow.Get());
}
/// Every global tree variable, name → value, in declaration order.
void AppendGlobals(std::string& s, bt::BehaviorTreeManager* trees) {
    // Without a tree manager the object stays empty, so the key is still written, as {}.
    Json globals = Json::object();
    if (trees)
        for (const std::string& name : trees->globals().names())
            if (const bt::VarSlot* slot = trees->globals().Find(name)) globals[name] = bt::VarValueToJson(*slot);
    s += "\"globals\": ";
    s += globals.dump();
    s += ", ";
}
/// The CPU's tree on a fighter: whether it runs, its deepest running node and the target it chose.
void AppendTree(std::string& s, Object& o) {
    auto* tree = o.GetComponent<bt::BehaviorTree>();
    // False stands for a missing tree as well as a disabled one. The leaf and the target below are
    // still asked of a disabled tree.
    AppendBool(s, "tree", tree && tree->enabled());
    const bt::Task* leaf = tree ? tree->DeepestRunningTask() : nullptr;
    if (leaf)
        AppendString(s, "treeLeaf", leaf->name());
    else
        s += "\"treeLeaf\": null, ";
    // The variable's type is checked before its object is read; a missing variable or one of
    // another type gives null.
    bt::VarSlot* target = tree ? tree->FindVariable("targetGo") : nullptr;
    AppendName(s, "target", target && target->type == bt::VarType::Object ? target->o.Get() : nullptr);
}
// Starts with a comma because it follows the closing bracket of the fighters array, and ends
// without one so that AppendBadges can do the same.
void AppendArrows(std::string& s, World& world) {
    s += ", \"arrows\": [";
    bool first = true;
    world.ForEachObject([&](Object& o) {
        const auto* a = o.GetComponent<game::ArrowController>();
        if (!a || !a->IsAlive()) return;
        // An arrow that has ended and waits in its shooter's quiver is out of play.
        if (a->keeper && !o.ActiveInHierarchy()) return;
        // The hitbox component is optional here: without it, or without a player set on it, the
        // shooter is null.
        const auto* hitbox = o.GetComponent<game::ArrowHitboxManager>();
        if (!first) s += ", ";
        first = false;
        s += '{';
        AppendString(s, "name", o.name());
        AppendName(s, "shooter",
                   hitbox && hitbox->myPlayerController ? &hitbox->myPlayerController->object() : nullptr);
        const Vec3 pos = o.position();
        AppendFloat(s, "x", pos.x);
        AppendFloat(s, "y", pos.y);
        AppendFloat(s, "vx", a->velocity.x);
        AppendFloat(s, "vy", a->velocity.y);
        AppendFloat(s, "angle", o.roll());
        AppendBool(s, "onSurface", a->isOnSurface);
        // The last field is written by hand so that no comma is left before the closing brace.
        s += "\"active\": ";
        s += o.ActiveInHierarchy() ? "true" : "false";
        s += '}';
    });
    s += ']';
}

/// A JSON string literal: quotes, backslashes and control characters (the game text's line breaks)
/// escaped.
void AppendJsonString(std::string& s, const std::string& v) {
    s += '"';
    for (char c : v) {
        switch (c) {
            case '"':
                s += "\\\"";
                break;
            case '\\':
                s += "\\\\";
                break;
            case '\n':
                s += "\\n";
                break;
            case '\r':
                s += "\\r";
                break;
            case '\t':
                s += "\\t";
                break;
            default:
                // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 text,
                // would be negative and pass for control characters. With it they are copied
                // unchanged.
                if (static_cast<unsigned char>(c) < 0x20) {
                    // Six characters and the terminator fit: byte 0x1b becomes a backslash
                    // followed by u001b.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    s += buf;
                } else {
                    s += c;
                }
        }
    }
    s += '"';
}

// Produces the same text as AppendName, here for the badge and fighter links between records.
void AppendNameOrNull(std::string& s, const char* key, const Object* o) {
    if (o) {
        AppendString(s, key, o->name());
    } else {
        s += '"';
        s += key;
        s += "\": null, ";
    }
}
// Writes the four channels as one array in the order r, g, b, a. Four numbers of 15 characters and
// the punctuation take 74 of the 159 usable characters, the rest is for the key.
void AppendColor(std::string& s, const char* key, Color c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "\"%s\": [%.9g, %.9g, %.9g, %.9g], ", key, static_cast<double>(c.r),
                  static_cast<double>(c.g), static_cast<double>(c.b), static_cast<double>(c.a));
    s += buf;
}
/// Drops the ", " after a record's last field.
void CloseRecord(std::string& s) {
    // A record ending in "port": 1 and a comma becomes "port": 1 and a brace. A record without
    // fields ends in its opening brace, so nothing is dropped from it.
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, ", ") == 0) s.resize(s.size() - 2);
    s += '}';
}

// Writes three arrays in a row: badges, holders and touch bindings. The flag first is set again
// for each, since it decides whether a separator goes before the next record.
void AppendBadges(std::string& s, World& world) {
    s += ", \"badges\": [";
    bool first = true;
    world.ForEachObject([&](Object& o) {
        auto* ui = o.GetComponent<game::PlayerUI>();
        if (!ui) return;
        if (!first) s += ", ";
        first = false;
        s += '{';
        AppendString(s, "name", o.name());
        AppendInt(s, "port", ui->iPlayerPort);
        AppendInt(s, "iCharacter", ui->iCharacter);
        const game::Player* pc = ui->playerController.Get();
        AppendNameOrNull(s, "fighter", pc ? &pc->object() : nullptr);
        // A badge without an icon object reports the position of its own object instead.
        const Object* icon = ui->spriteRendererObject.Get();
        const Vec3 p = icon ? icon->position() : o.position();
        AppendFloat(s, "x", p.x);
        AppendFloat(s, "y", p.y);
        AppendString(s, "damageText", ui->damageText ? ui->damageText->text : std::string());
        // Having a countdown text is not enough: its object and the parents above it must be
        // active too.
        const bool shown = ui->countDownText && ui->countDownText->object().ActiveInHierarchy();
        AppendBool(s, "countdownShown", shown);
        AppendString(s, "countdownText", ui->countDownText ? ui->countDownText->text : std::string());
        AppendFloat(s, "slider", ui->countDownSlider ? ui->countDownSlider->value : 0.f);
        // CanTouch is asked with the fighter's own isLocalPlayer; a badge without a fighter counts
        // as not touchable.
        AppendBool(s, "touchable", pc && ui->CanTouch(pc->isLocalPlayer));
        AppendColor(s, "iconColor", ui->IconColor());
        // A missing text gives four zeros, so the field has the same shape in every badge record.
        AppendColor(s, "textColor", ui->damageText ? ui->damageText->color : Color{0.f, 0.f, 0.f, 0.f});
        CloseRecord(s);
    });
    s += "], \"holders\": [";
    first = true;
    world.ForEachObject([&](Object& o) {
        auto* h = o.GetComponent<game::PlayerHolder>();
        if (!h) return;
        if (!first) s += ", ";
        first = false;
        s += '{';
        AppendInt(s, "port", h->iPlayerPort);
        AppendInt(s, "numActive", h->NumActivePlayers());
        CloseRecord(s);
    });
    s += "], \"bindings\": [";
    first = true;
    if (const game::TouchController* tc = game::TouchController::Current())
        for (const auto& b : tc->touchGoDict) {
            // The target's name is read through the owner, so an entry without one is left out.
            if (!b.owner) continue;
            if (!first) s += ", ";
            first = false;
            s += '{';
            AppendInt(s, "finger", b.fingerId);
            AppendString(s, "target", b.owner->object().name());
            CloseRecord(s);
        }
    s += ']';
}

// Names from an asset: escaped, and never cut to a buffer's size.
void AppendQuoted(std::string& s, const std::string& v) {
    // Writes just the literal, with neither key nor comma: AppendAnimation uses it for parameter
    // names, which are themselves the keys.
    s += '"';
    for (char c : v) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    s += '"';
}

// The animator's side of a fighter: its state's tag, every parameter, the animation-driven motion
// and the collider offset that the postures move.
void AppendAnimation(std::string& s, const game::Player& p) {
    // Stays empty when there is no animator, no loaded controller, no layer or no matching state.
    std::string tag;
    if (const AnimatorController* c = p.animator ? p.animator->controllerAsset() : nullptr) {
        // Only layer 0 is looked at. The index -1 for a controller without layers keeps the lookup
        // from touching a layer that is not there.
        const int i = c->layers.empty() ? -1 : c->FindState(0, p.animator->CurrentStateFullPath(0));
        if (i >= 0) tag = c->layers[0].states[static_cast<size_t>(i)].tag;
        s += "\"params\": {";
        for (size_t k = 0; k < c->params.size(); ++k) {
            const AnimParam& a = c->params[k];
            // The separator goes before each parameter but the first, so the object closes without
            // a comma to remove.
            if (k) s += ", ";
            AppendQuoted(s, a.name);
            s += ": ";
            char buf[32];
            // Bool and Int have their own forms; any other parameter type is written as a float.
            if (a.type == AnimParamType::Bool)
                std::snprintf(buf, sizeof buf, "%s", p.animator->GetBool(a.hash) ? "true" : "false");
            else if (a.type == AnimParamType::Int)
                std::snprintf(buf, sizeof buf, "%d", p.animator->GetInteger(a.hash));
            else
                std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(p.animator->GetFloat(a.hash)));
            s += buf;
        }
        s += "}, ";
    } else {
        s += "\"params\": {}, ";
    }
    AppendString(s, "tag", tag);
    AppendFloat(s, "animMoveX", p.animationMoveVector.x);
    AppendFloat(s, "animMoveY", p.animationMoveVector.y);
    AppendFloat(s, "colliderOffsetX", p.mainCollider ? p.mainCollider->offset.x : 0.f);
    // Present just on Ken fighters, so a reader must not expect the key in every record.
    if (const auto* ken = dynamic_cast<const game::Ken*>(&p)) AppendFloat(s, "dolphinDecay", ken->dolphinDecay);
}

}  // namespace

// Adds the scene, preferences, match, advert, camera and kept objects to line_. Whatever does not
// exist at the moment is written as null, so the keys are the same on every line. It ends with a
// comma, ready for AppendUi.
void TraceWriter::AppendMatch(World& world) {
    std::string& s = line_;
    AppendString(s, "scene", world.activeScene());
    AppendInt(s, "load", world.sceneLoadCount());
    s += "\"prefs\": ";
    if (const game::GamePrefs* p = game::GamePrefs::gamePrefs()) {
        s += '{';
        AppendInt(s, "maxActChar", p->maxActChar);
        AppendInt(s, "iCpuLevel", p->iCpuLevel);
        AppendInt(s, "won", p->numGamesPlayerWon);
        AppendInt(s, "lost", p->numGamesAIWon);
        // The integers before this left a comma, so the last field is written by hand and closes
        // the object.
        s += "\"isTraining\": ";
        s += p->isTraining ? "true}, " : "false}, ";
    } else {
        s += "null, ";
    }
    s += "\"match\": ";
    if (const game::AIGameController* c = game::AIGameController::gameController()) {
        s += "{\"started\": ";
        s += c->isGameStarted ? "true" : "false";
        s += ", \"over\": ";
        s += c->IsOver() ? "true}, " : "false}, ";
    } else {
        s += "null, ";
    }
    AppendBool(s, "ad", world.FindComponent<game::HouseAdvert>() != nullptr);
    s += "\"camera\": ";
    if (const Camera* cam = Camera::main()) {
        // The viewport rectangle as x, y, width and height.
        char buf[128];
        std::snprintf(buf, sizeof buf, "[%.9g, %.9g, %.9g, %.9g], ", static_cast<double>(cam->rect.x),
                      static_cast<double>(cam->rect.y), static_cast<double>(cam->rect.width),
                      static_cast<double>(cam->rect.height));
        s += buf;
    } else {
        s += "null, ";
    }
    s += "\"persistent\": [";
    bool first = true;
    for (const Object* r : world.roots()) {
        // Looks at the roots alone: children of a kept object are not listed.
        if (!r->persistent() || !r->IsAlive()) continue;
        if (!first) s += ", ";
        first = false;
        AppendJsonString(s, r->name());
    }
    s += "], ";
}

// Builds an entry for each object with a living text or button and writes it when it differs from
// the one last written for that path. A counter going from 9 to 8 appears once; while it stays at
// 8 the "ui" object does not mention it. An element that is destroyed is just no longer mentioned,
// and its entry stays in the map until the next load.
void TraceWriter::AppendUi(World& world) {
    // A new load starts afresh: its first line lists every element.
    if (world.sceneLoadCount() != lastLoad_) {
        lastLoad_ = world.sceneLoadCount();
        lastUi_.clear();
    }
    std::string& s = line_;
    s += "\"ui\": {";
    bool first = true;
    std::string entry;
    world.ForEachObject([&](Object& o) {
        const Text* text = o.GetComponent<Text>();
        const Button* button = o.GetComponent<Button>();
        if ((!text || !text->IsAlive()) && (!button || !button->IsAlive())) return;
        entry = "{\"shown\": ";
        entry += o.ActiveInHierarchy() ? "true" : "false";
        entry += ", \"text\": ";
        // A Text on the object wins over the button's label. Without a Text the check above has
        // made sure there is a button.
        AppendJsonString(entry, text ? text->text : button->label);
        if (button) {
            entry += ", \"interactable\": ";
            entry += button->interactable ? "true" : "false";
        }
        entry += '}';
        const std::string path = o.Path();
        auto it = lastUi_.find(path);
        // The whole entry is compared, so a change of visibility or of interactable is written
        // again together with the unchanged text.
        if (it != lastUi_.end() && it->second == entry) return;
        lastUi_[path] = entry;
        if (!first) s += ", ";
        first = false;
        AppendJsonString(s, path);
        s += ": ";
        s += entry;
    });
    s += "}, ";
}

// Closes the file when it is still open at the end of the writer's life. A failure at this point
// is not reported; call Close to hear of it.
TraceWriter::~TraceWriter() {
    if (file_) std::fclose(file_);
}

bool TraceWriter::Open(const std::string& path, std::string& error) {
    // Kept for the messages of WriteStep and Close.
    path_ = path;
    // Mode "w" empties a file that already exists.
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write trace " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool TraceWriter::Close(std::string& error) {
    CloseOutput(file_, "trace", path_, error_);
    // The result is read from error_, which may already hold the message of a failed WriteStep, so
    // a trace that broke off halfway is not reported as complete.
    error = error_;
    return error_.empty();
}

bool TraceWriter::WriteStep(World& world) {
    // Also false when no file is open; error_ is then left empty.
    if (!file_ || !error_.empty()) return false;
    std::string& s = line_;
    s.clear();
    s += '{';
    AppendInt(s, "step", world.clock().StepCount());
    AppendInt(s, "frame", world.clock().FrameCount());
    AppendFloat(s, "time", world.clock().Now());
    const game::AIGameController* gc = game::AIGameController::gameController();
    AppendBool(s, "gameStarted", gc && gc->isGameStarted);
    bt::BehaviorTreeManager* trees = world.FindModule<bt::BehaviorTreeManager>();
    AppendInt(s, "treeTicks", trees ? trees->ticks() : 0);
    // lastSceneLoad_ starts at -1, so the first line carries the globals too. AppendUi keeps its
    // own count for the same purpose.
    if (world.sceneLoadCount() != lastSceneLoad_) {
        lastSceneLoad_ = world.sceneLoadCount();
        AppendGlobals(s, trees);
    }
    // Both calls end with a comma and a space, so the "fighters" key can follow directly. The
    // arrays after it bring their own leading comma instead.
    AppendMatch(world);
    AppendUi(world);
    s += "\"fighters\": [";
    bool first = true;
    world.ForEachObject([&](Object& o) {
        // Every component is tried instead of asking for one Player, so each living Player on the
        // object gets its own record and dead ones are passed over.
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
            // Before the animator's first evaluation this is the state it is about to enter.
            AppendString(s, "state", p->animator ? p->animator->CurrentStateFullPath(0) : std::string());
            AppendInt(s, "iCharacter", p->iCharacter);
            if (p->playerHolder)
                AppendInt(s, "holderPort", p->playerHolder->iPlayerPort);
            else
                s += "\"holderPort\": null, ";
            AppendNameOrNull(s, "badge", p->playerUI ? &p->playerUI->object() : nullptr);
            const auto* executer = o.GetComponent<game::AIActionExecuter>();
            AppendBool(s, "executer", executer && executer->enabled());
            // A negative pendingAction means that none is waiting. A disabled executer still shows
            // its waiting action.
            if (executer && executer->pendingAction >= 0)
                AppendString(s, "cpuAction", game::AIActionNameText(executer->pendingAction));
            else
                s += "\"cpuAction\": null, ";
            AppendTree(s, o);
            AppendAnimation(s, *p);
            if (const auto* k = dynamic_cast<const game::Kross*>(p)) AppendKross(s, *k);
            s += "\"finished\": ";
            s += p->isFinished ? "true" : "false";
            s += '}';
        }
    });
    s += ']';
    AppendArrows(s, world);
    AppendBadges(s, world);
    s += "}\n";
    // Every line is complete on disk, so a trace of a run that crashes still reads back.
    errno = 0;
    // errno was cleared so that an old value is not blamed for this failure; if the library sets
    // none, EIO stands in. Filling error_ makes each later call return false.
    if (std::fwrite(s.data(), 1, s.size(), file_) != s.size() || std::fflush(file_) != 0) {
        error_ = "cannot write trace " + path_ + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace tovek::app
